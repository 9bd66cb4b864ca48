// Compiling the manuscript: the converters' arguments and style files, the
// child processes that run them within a bound, and the chosen file written
// whole (see compile.h).
#include "main/compile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "texts/texts.h"
#include "util/os_error.h"

namespace app::compile {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These hold bare program names: findProgram turns each into a full path, and the second word
// reaches the user when the program is missing.
constexpr Program kPandoc{"pandoc", "pandoc"};
constexpr Program kWeasyPrint{"weasyprint", "weasyprint"};
constexpr Program kZip{"zip", "zip"};

// How much of a converter's standard error is kept, and how many of its
// lines reach the message.
constexpr std::size_t kErrorBytes = 64 * 1024;
constexpr int kErrorLines = 3;

// Each format's name (as the page gives it), label (as messages name it)
// and file extension.
struct FormatNames {
  Format format;
  std::string_view name;
  std::string_view label;
  std::string_view extension;
};
// namesOf falls back on the last row by its index, 3, so a row added or moved here needs that
// index checked too. The name and the extension can differ: "markdown" is what the page sends,
// "md" is the ending.
constexpr FormatNames kFormats[] = {
    {Format::pdf, "pdf", "PDF", "pdf"},
    {Format::docx, "docx", "DOCX", "docx"},
    {Format::epub, "epub", "EPUB", "epub"},
    {Format::markdown, "markdown", "Markdown", "md"},
};

// Searches the table by value rather than by position, so the order of the enumerators does not
// matter. A value without a row gets the Markdown names.
const FormatNames& namesOf(Format format) {
  for (const FormatNames& names : kFormats) {
    if (names.format == format) return names;
  }
  return kFormats[3];
}

std::string_view label(Format format) { return namesOf(format).label; }
std::string_view extension(Format format) { return namesOf(format).extension; }

// The standard manuscript format on paper: US Letter, one-inch margins, 12 pt
// Courier (or the fonts drawn to its measure), double spaced, paragraphs
// indented half an inch, each chapter on a new page a third of the way down,
// "#" centred between scenes, the running header "Surname / SHORT TITLE /
// page" at the top right of every page but the title page. The header's
// words come from the source's runhead line.
constexpr std::string_view kPdfStyle = R"css(@page {
  size: letter;
  margin: 1in;
  @top-right { content: string(runhead) " / " counter(page); font: 12pt "Courier New", Courier, "Liberation Mono", "Nimbus Mono PS", monospace; }
}
@page :first { @top-right { content: none; } }
html, body { margin: 0; padding: 0; max-width: none; background: none; color: black; }
body { font: 12pt/2 "Courier New", Courier, "Liberation Mono", "Nimbus Mono PS", monospace; hyphens: none; }
.runhead { string-set: runhead content(); height: 0; margin: 0; overflow: hidden; font-size: 0; }
#title-block-header { margin: 0; padding-top: 3in; text-align: center; }
#title-block-header h1, #title-block-header p { font-size: 12pt; font-weight: normal; margin: 0; }
.wordcount p { text-align: center; text-indent: 0; }
h1 { break-before: page; padding-top: 2in; text-align: center; font-size: 12pt; font-weight: normal; margin: 0 0 2em; }
h2, h3, h4, h5, h6 { font-size: 12pt; margin: 0; }
p { margin: 0; text-indent: 0.5in; orphans: 2; widows: 2; }
div[data-custom-style="Scene Break"] p { text-align: center; text-indent: 0; }
blockquote { margin: 0 0 0 0.5in; }
)css";

// An e-book keeps the reader's own fonts: only the breaks and headings.
constexpr std::string_view kEpubStyle = R"css(p { margin: 0; text-indent: 1.5em; }
h1 { text-align: center; margin: 2em 0 1em; }
div[data-custom-style="Scene Break"] p { text-align: center; text-indent: 0; margin: 1em 0; }
)css";

// The reference document pandoc takes a DOCX's styles, page and header
// from: the standard manuscript format as above, in Word's terms. "{}" is
// the running header's words (XML text).
struct DocxFile {
  // The path inside the DOCX archive, which is also the path below the "reference" folder where
  // writeStyles puts the file before zipping.
  std::string_view name;
  std::string_view text;
};
// The words filled in end in " / ", and xml:space="preserve" keeps that last space before the page
// number. The 2 is only the field's stored result, which Word replaces with the real page. A line
// of 240 is single spacing, so the header does not take the double spacing of the defaults.
constexpr std::string_view kDocxHeader =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:jc w:val="right"/><w:spacing w:line="240" w:lineRule="auto"/></w:pPr><w:r><w:t xml:space="preserve">{}</w:t></w:r><w:fldSimple w:instr=" PAGE "><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p></w:hdr>
)";
constexpr DocxFile kDocxFiles[] = {
    {"[Content_Types].xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/></Types>
)"},
    {"_rels/.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>
)"},
    {"word/_rels/document.xml.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/></Relationships>
)"},
    {"word/document.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body><w:p/><w:sectPr><w:headerReference w:type="default" r:id="rId2"/><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/><w:titlePg/></w:sectPr></w:body></w:document>
)"},
    {"word/styles.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:cs="Courier New" w:eastAsia="Courier New"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:before="0" w:after="0" w:line="480" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="BodyText"><w:name w:val="Body Text"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:firstLine="720"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="FirstParagraph"><w:name w:val="First Paragraph"/><w:basedOn w:val="BodyText"/><w:next w:val="BodyText"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="Compact"><w:name w:val="Compact"/><w:basedOn w:val="BodyText"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="BodyText"/><w:qFormat/><w:pPr><w:spacing w:before="4320"/><w:jc w:val="center"/></w:pPr><w:rPr><w:caps/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Author"><w:name w:val="Author"/><w:basedOn w:val="Normal"/><w:next w:val="BodyText"/><w:qFormat/><w:pPr><w:jc w:val="center"/></w:pPr></w:style>
<w:style w:type="paragraph" w:customStyle="1" w:styleId="WordCount"><w:name w:val="Word Count"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:jc w:val="center"/></w:pPr></w:style>
<w:style w:type="paragraph" w:customStyle="1" w:styleId="SceneBreak"><w:name w:val="Scene Break"/><w:basedOn w:val="Normal"/><w:next w:val="BodyText"/><w:qFormat/><w:pPr><w:jc w:val="center"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:pageBreakBefore/><w:spacing w:before="2880" w:after="480"/><w:jc w:val="center"/><w:outlineLvl w:val="0"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="BlockText"><w:name w:val="Block Text"/><w:basedOn w:val="BodyText"/><w:next w:val="BodyText"/><w:qFormat/><w:pPr><w:ind w:left="720" w:firstLine="0"/></w:pPr></w:style>
</w:styles>
)"},
};

// Escapes in a single pass, so the "&" of an entity just written is not escaped again: "A & B <C"
// becomes "A &amp; B &lt;C&gt;" if it ends in ">". Quotes stay as they are, so the result fits
// element text but not an attribute value.
std::string xmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Makes the missing parent folders first, which the nested DOCX parts such as word/_rels need. The
// file is written in place, which is enough inside the private work folder; the user's file goes
// through writeWhole.
util::Status writeFile(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // The outcome is not looked at here: if the folder could not be made, opening the file below
  // fails and is reported.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, so that one check covers opening, writing and the final flush. EIO stands
  // in when errno holds nothing.
  if (!out) return util::osError(errno ? errno : EIO);
  return util::success();
}

// The first lines of a converter's standard error, as one line.
std::string firstLines(const std::string& errors) {
  std::string out;
  int lines = 0;
  std::size_t from = 0;
  // Blank lines are skipped without being counted: "a\n\nb\nc\nd" gives "a; b; c". Text without a
  // final newline still counts as a line, since its end is then taken as the end of the string.
  while (from < errors.size() && lines < kErrorLines) {
    std::size_t end = errors.find('\n', from);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(from, end - from);
    from = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    // The bound is in bytes and applies to each line, so the whole message stays near three times
    // 300 bytes.
    if (line.size() > 300) line = line.substr(0, 300) + "\u2026";
    out += (out.empty() ? "" : "; ") + line;
    ++lines;
  }
  return out;
}

// The private folder of one compile, removed with everything in it.
class WorkFolder {
 public:
  // mkdtemp replaces the six X's in the string itself, so the pattern becomes the real path. On
  // failure the path stays empty, which is how the caller tells, and errno is saved before another
  // call can change it.
  explicit WorkFolder(const std::string& root) {
    std::string pattern = (fs::path(root) / "ideaweave-compile-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      path_ = pattern;  // mode 0700
    else
      error_ = errno;
  }
  // The error_code form of remove_all reports a failed removal without throwing, which a
  // destructor must not do. An empty path means that no folder was made.
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Not copyable, because two owners would each remove the same folder, the first while the second
  // still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::string path_;
  int error_ = 0;
};

// The files beside the source that the converter of `format` reads.
util::Status writeStyles(const Job& job, const std::string& dir, const Settings& settings) {
  // The file names here must match those in converterArguments, which pandoc resolves against the
  // work folder.
  if (job.format == Format::pdf) return writeFile(fs::path(dir) / "pdf.css", kPdfStyle);
  if (job.format == Format::epub) return writeFile(fs::path(dir) / "epub.css", kEpubStyle);
  if (job.format != Format::docx) return util::success();
  const fs::path tree = fs::path(dir) / "reference";
  for (const DocxFile& file : kDocxFiles) {
    if (auto written = writeFile(tree / file.name, file.text); !written.ok()) return written;
  }
  // The separator belongs to the words, not to the template: "Smith / TITLE" gives "Smith / TITLE
  // / 2" on page two, and an empty header leaves the page number alone.
  const std::string header = job.header.empty() ? "" : xmlText(job.header) + " / ";
  if (auto written = writeFile(tree / "word/header1.xml", texts::fill(kDocxHeader, {header}));
      !written.ok()) {
    return written;
  }
  // Dereferenced below without a check, because compileManuscript has already looked for every
  // program of programsFor, zip among them for a DOCX.
  const std::optional<std::string> zip = findProgram(kZip.name, settings.searchPath);
  // zip runs inside the tree, so the archive's entries start at [Content_Types].xml as the format
  // needs, not at "reference/". The archive goes one level up, beside source.md, where
  // --reference-doc looks for it and where zip does not pack it into itself.
  return runProgram({*zip, "-q", "-X", "-r", "../reference.docx", "."}, tree.string(),
                    settings.timeoutMs);
}

// The folder a path's file goes in.
std::string folderOf(const std::string& path) {
  // A bare "book.pdf" has an empty parent, which stat would refuse, so the current folder is named
  // as ".".
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

// The match is exact, case included: "pdf" is known, "PDF" is not and gives nullopt.
std::optional<Format> formatFromName(std::string_view name) {
  for (const FormatNames& names : kFormats) {
    if (names.name == name) return names.format;
  }
  return std::nullopt;
}

// The order decides which missing program the user hears of first. A DOCX needs zip before pandoc
// runs, to build the reference document.
std::vector<Program> programsFor(Format format) {
  switch (format) {
    case Format::pdf:
      return {kPandoc, kWeasyPrint};
    case Format::docx:
      return {kZip, kPandoc};
    case Format::epub:
      return {kPandoc};
    case Format::markdown:
      break;
  }
  return {};
}

std::vector<std::string> converterArguments(Format format) {
  // The first element only holds a place: compileManuscript puts the full path there, since execve
  // does no search. The other file names are relative to the work folder, which the child enters
  // before it runs.
  std::vector<std::string> argv = {"pandoc", "--from=commonmark+fenced_divs",
                                   "--metadata-file=metadata.json"};
  switch (format) {
    case Format::pdf:
      argv.insert(argv.end(),
                  {"--to=html5", "--standalone", "--css=pdf.css", "--pdf-engine=weasyprint"});
      break;
    case Format::docx:
      argv.insert(argv.end(), {"--to=docx", "--reference-doc=reference.docx"});
      break;
    case Format::epub:
      // One file per chapter; the navigation document comes with EPUB 3.
      argv.insert(argv.end(), {"--to=epub3", "--epub-chapter-level=1", "--css=epub.css"});
      break;
    case Format::markdown:
      // Markdown has no converter. compileManuscript writes it out before coming here, so it does
      // not index this empty list.
      return {};
  }
  argv.push_back("--output=out." + std::string(extension(format)));
  argv.push_back("source.md");
  return argv;
}

// Takes the first executable regular file in the order of the path. "/usr/bin:/bin" is read as 0
// to 8, then 9 to 13, and the loop ends when from becomes 14. An empty path makes one pass with an
// empty folder and finds nothing.
std::optional<std::string> findProgram(std::string_view name, const std::string& searchPath) {
  std::size_t from = 0;
  while (from <= searchPath.size()) {
    std::size_t end = searchPath.find(':', from);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = searchPath.substr(from, end - from);
    from = end + 1;
    if (folder.empty() || folder.front() != '/') continue;  // only folders named whole
    const std::string candidate = folder + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs one program in `dir` and waits for it, at most about `timeoutMs` for reading its errors and
// for its end together. argv[0] must be a full path; an empty argv throws from at().
util::Status runProgram(const std::vector<std::string>& argv, const std::string& dir,
                        int timeoutMs) {
  const std::string name = fs::path(argv.at(0)).filename().string();
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the call. execve takes non-const
  // pointers but does not change the text, hence the cast.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program's own temporary files go in the compile's folder too, so
  // that they go with it even when the program is killed.
  std::vector<std::string> environment;
  // An inherited TMPDIR is left out before the new one is added, so that the child does not find
  // two entries and perhaps take the first.
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).substr(0, 7) != "TMPDIR=") environment.emplace_back(*e);
  }
  environment.push_back("TMPDIR=" + dir);
  // Taken only once `environment` is complete: adding a string can move the others and leave
  // earlier pointers dangling.
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int pipeFds[2];
  // With O_CLOEXEC, a program started meanwhile by another thread does not keep the write end open
  // past its exec. The copy that dup2 makes as the child's standard error does not carry the flag,
  // so it survives.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return util::Error{texts::fill(texts::kConverterNotStarted, {name, util::osError(errno).text})};
  }
  // What the child may do before exec: calls that are safe after a fork.
  const pid_t pid = ::fork();
  // The arrays were built before the fork because memory must not be allocated here: another
  // thread may have held the allocator's lock. The child leads a process group of its own, so that
  // programs it starts can be killed with it.
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    // Exit code 127 also stands for an execve that failed, so the parent reports either as a
    // converter that failed with 127, not as one not started.
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // Saved before close can overwrite it. The parent then gives up its write end, without which the
  // read below would not see the end of the output.
  const int forkError = errno;
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return util::Error{
        texts::fill(texts::kConverterNotStarted, {name, util::osError(forkError).text})};
  }
  ::setpgid(pid, pid);  // also from here, so that the kill below reaches it either way

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Never negative, because poll takes a negative timeout as waiting for ever: with a bound of
  // 1000 ms and 1200 gone, it gives 0, not -200.
  const auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  std::string errors;
  bool open = true;
  // Reading goes on past kErrorBytes, with the surplus dropped, because a program whose pipe is
  // full would block on its next message. The size is tested before appending, so the text can
  // pass the limit by less than one buffer.
  while (open && left() > 0) {
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    // Zero means that the bound ran out; the wait below then finds no time left and the program is
    // killed unless it has just ended.
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      open = false;
    else if (errors.size() < kErrorBytes)
      errors.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  pid_t ended = 0;
  // The standard error closes as the program ends; a program that closed it
  // early is still given the rest of the bound.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && left() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running at the deadline. The negative pid kills the whole group, the plain one the child
  // itself, and the blocking waitpid collects it so that no zombie stays. The message gives the
  // bound in seconds rounded up: 1500 ms reads as 2.
  if (ended == 0) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return util::Error{
        texts::fill(texts::kConverterHung, {name, std::to_string((timeoutMs + 999) / 1000)})};
  }
  // Asked first, because an exit code means something only for a program that ended by itself.
  if (WIFSIGNALED(status)) {
    return util::Error{
        texts::fill(texts::kConverterKilled, {name, std::to_string(WTERMSIG(status))})};
  }
  const int code = WEXITSTATUS(status);
  if (code == 0) return util::success();
  return util::Error{
      texts::fill(texts::kConverterFailed, {name, std::to_string(code), firstLines(errors)})};
}

// Writes a temporary file beside the target and renames it over it, so that a reader finds the old
// file or the new one and a failure leaves the old one in place. The same folder keeps both on one
// file system, which rename requires.
util::Status writeWhole(const std::string& path, const std::string& bytes) {
  const auto refused = [&](int code) {
    return util::Error{texts::fill(texts::kCompileNotWritten, {path, util::osError(code).text})};
  };
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return refused(errno);
  std::size_t done = 0;
  int error = 0;
  // write may take fewer bytes than asked, so it goes on from `done`. A return of zero becomes
  // EIO, which keeps the loop from running without progress.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Readable as any file the writer saves (mkstemp gives the owner alone).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Each step runs only while there is no error, and the first error is the one reported; close
  // runs regardless. With a umask of 022 the mode is 0666 & ~022 = 0644. The rename comes last,
  // once the content and mode are in place.
  if (!error && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return refused(error);
  }
  return util::success();
}

// Checks what can be checked cheaply, the target folder and the programs, before any slow work,
// then converts in a private folder and copies the result out. The file at job.path is not touched
// until the converter has succeeded.
util::Status compileManuscript(const Job& job, const Settings& settings) {
  const std::string folder = folderOf(job.path);
  struct stat st {};
  // The conditions are tried in order and errno is read right after the call that set it; 0 means
  // that the folder exists and can be written to.
  const int unwritable = ::stat(folder.c_str(), &st) != 0      ? errno
                         : !S_ISDIR(st.st_mode)                ? ENOTDIR
                         : ::access(folder.c_str(), W_OK) != 0 ? errno
                                                               : 0;
  if (unwritable) {
    return util::Error{
        texts::fill(texts::kCompileNotWritten, {job.path, util::osError(unwritable).text})};
  }
  if (job.format == Format::markdown) return writeWhole(job.path, job.source);
  for (const Program& program : programsFor(job.format)) {
    if (!findProgram(program.name, settings.searchPath)) {
      return util::Error{texts::fill(texts::kConverterMissing, {program.name, label(job.format),
                                                                program.package, program.package})};
    }
  }
  // Lives until the function returns, by any path, so the output must be read before then.
  WorkFolder work(settings.tempRoot);
  if (work.path().empty()) {
    return util::Error{texts::fill(texts::kNoCompileFolder, {util::osError(work.error()).text})};
  }
  const fs::path dir = work.path();
  const auto fileError = [](const util::Status& s) {
    return util::Error{texts::fill(texts::kNoCompileFolder, {s.error()})};
  };
  if (auto s = writeFile(dir / "source.md", job.source); !s.ok()) return fileError(s);
  if (auto s = writeFile(dir / "metadata.json", job.metadata.dump()); !s.ok()) return fileError(s);
  // Passed on without fileError, because for a DOCX it may be runProgram's own message about zip,
  // which already names the program.
  if (auto s = writeStyles(job, dir.string(), settings); !s.ok()) return s;
  std::vector<std::string> argv = converterArguments(job.format);
  argv[0] = *findProgram(kPandoc.name, settings.searchPath);
  if (auto ran = runProgram(argv, dir.string(), settings.timeoutMs); !ran.ok()) return ran;
  // The same name that converterArguments gives to --output.
  const fs::path out = dir / ("out." + std::string(extension(job.format)));
  std::ifstream in(out, std::ios::binary);
  // A converter can report success and still leave no file, so this is an error of its own.
  if (!in) return util::Error{texts::fill(texts::kConverterNoOutput, {kPandoc.name})};
  // The extra parentheses keep this from being read as the declaration of a function. The bytes
  // are copied rather than the file renamed, since the temporary folder may be on another file
  // system than the target.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return writeWhole(job.path, bytes);
}

}  // namespace app::compile
