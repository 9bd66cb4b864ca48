// Compiling the manuscript: the page gives the book as Markdown (the writer's
// file itself, or the converters' source with its metadata) and the path the
// writer chose; the host writes the Markdown as it is, and has pandoc make a
// DOCX or an EPUB from the source, or a PDF through pandoc and WeasyPrint, in
// the standard manuscript format. Converters run as child processes with an
// argument vector of fixed words and file names (the writer's text goes only
// into files), in a private temporary folder removed afterwards, killed when
// they run past a bound. The chosen file is written whole or not at all.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace app::compile {

enum class Format { pdf, docx, epub, markdown };

// The format a name ("pdf", "docx", "epub", "markdown") stands for.
std::optional<Format> formatFromName(std::string_view name);

// One compile as the page asks for it.
struct Job {
  Format format = Format::markdown;
  std::string path;    // the file to write, as the save dialog gave it
  std::string source;  // the Markdown
  nlohmann::json metadata = nlohmann::json::object();  // the converters' title, author, lang
  std::string header;  // the running header's words before the page number
};

struct Settings {
  // Where the converters are looked for, as PATH lists folders.
  std::string searchPath;
  // A converter still running after this long is killed.
  int timeoutMs = 120000;
  // Where the private temporary folder is made.
  std::string tempRoot;
};

// A program the compile runs: its name (found on the search path) and the
// Debian package that brings it.
struct Program {
  std::string_view name;
  std::string_view package;
};

// The programs `format` needs, in the order they run: zip (the reference
// document) and pandoc for a DOCX, pandoc for an EPUB, pandoc and weasyprint
// for a PDF, none for Markdown.
std::vector<Program> programsFor(Format format);

// pandoc's arguments for `format` (not for Markdown), argv[0] included, on
// the files the compile writes in its folder: source.md, metadata.json, the
// style files, and out.<extension>.
std::vector<std::string> converterArguments(Format format);

// The full path of `name` on `searchPath`, or nothing.
std::optional<std::string> findProgram(std::string_view name, const std::string& searchPath);

// Runs `argv` (argv[0] a full path) in folder `dir`, which is also its
// TMPDIR, with nothing on its standard input and output; kills it (and what it started) once it has
// run `timeoutMs`. Gives the error text when it could not start, was killed or ended with a status
// other than 0; the first lines of its standard error are in the text.
util::Status runProgram(const std::vector<std::string>& argv, const std::string& dir,
                        int timeoutMs);

// Writes `bytes` to `path` through a temporary file beside it, renamed over
// it only once written whole.
util::Status writeWhole(const std::string& path, const std::string& bytes);

// Compiles `job`: success once its file is written. The errors are the texts
// of texts.h (a converter missing, failed or hung, a folder that cannot be
// written); on an error nothing is written at the chosen path.
util::Status compileManuscript(const Job& job, const Settings& settings);

}  // namespace app::compile
