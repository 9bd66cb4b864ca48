// The front-end document, made and embedded at build time by tools/embed_document
// from web/. Generated; the definitions live in the build folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::embedded {

extern const std::uint8_t kDocumentBrotli[];  // the document, Brotli-compressed
extern const std::size_t kDocumentBrotliSize;
extern const std::size_t kDocumentSize;       // its size once decompressed
extern const char kScriptDigest[];            // "'sha256-<base64>'" of the inline script

}  // namespace app::embedded
