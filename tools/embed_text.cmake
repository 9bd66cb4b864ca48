# Build step: writes a C++ source that defines one string constant holding a
# text file exactly as it stands.
#   cmake -DINPUT=<file> -DOUTPUT=<out.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_text.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "namespace ${NAMESPACE} {\n"
  "extern const char ${SYMBOL}[];\n"
  "const char ${SYMBOL}[] = R\"embedded(${text})embedded\";\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
