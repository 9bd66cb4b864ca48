// Compiling the manuscript without a display: the converters' argument
// vectors, the programs each format needs, and every error text whole, with
// stand-in converters (small scripts) that fail, hang or are missing; after
// a failure nothing is at the chosen path and the private folder is gone.
#include "main/compile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "main/commands.h"
#include "main_thread.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::compile::Format;

// Runs the manuscript compiler against shell scripts standing in for the converters and checks the
// chosen file, the error text and what is left on disk. `program` puts a script into `bin`, `job`
// describes a small manuscript, and `settings` makes `bin` the search path and `temp` the place
// for private folders, so converters installed on the machine play no part unless a test links one
// in. Results go to `out`, apart from both. The last two tests reach the compiler through the
// command handler, where the path must also have been chosen by the user.
class CompileTest : public ::testing::Test {
 protected:
  // A converter on the search path that runs `script` (sh).
  void program(const std::string& name, const std::string& script) {
    const std::string path = bin / name;
    writeFile(path, "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0755);
  }
  app::compile::Job job(Format format, const std::string& path) {
    app::compile::Job j;
    j.format = format;
    j.path = path;
    j.source = "# One\n\nWords.\n";
    j.metadata = {{"title", "Road"}, {"author", "Ann Lee"}};
    // The ampersand and angle brackets are there to show that the header is escaped when it goes
    // into the XML of the reference document.
    j.header = "Lee / ROAD & <CO>";
    return j;
  }
  // The default of 20000 ms is ample for these scripts; only the cases that hang pass a shorter
  // time.
  app::compile::Settings settings(int timeoutMs = 20000) {
    return {bin.path(), timeoutMs, temp.path()};
  }
  bool tempEmpty() const { return fs::is_empty(temp.path()); }

  TempDir bin, temp, out;
};

// The arguments depend on the format alone, so the title, the author and the chosen path cannot
// reach the command line. They travel in files with fixed names, which are relative and so require
// the converter to run inside the private folder.
TEST_F(CompileTest, EachFormatHasItsArgumentVectorOfFixedWords) {
  const std::vector<std::string> common = {"pandoc", "--from=commonmark+fenced_divs",
                                           "--metadata-file=metadata.json"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> v = common;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  EXPECT_EQ(app::compile::converterArguments(Format::pdf),
            with({"--to=html5", "--standalone", "--css=pdf.css", "--pdf-engine=weasyprint",
                  "--output=out.pdf", "source.md"}));
  EXPECT_EQ(
      app::compile::converterArguments(Format::docx),
      with({"--to=docx", "--reference-doc=reference.docx", "--output=out.docx", "source.md"}));
  EXPECT_EQ(app::compile::converterArguments(Format::epub),
            with({"--to=epub3", "--epub-chapter-level=1", "--css=epub.css", "--output=out.epub",
                  "source.md"}));
  // Markdown is written without a converter, so there is neither an argument vector nor, below, a
  // program to look for.
  EXPECT_TRUE(app::compile::converterArguments(Format::markdown).empty());

  // Keeps the order of the programs, because the first one missing is the one the user is told
  // about.
  const auto names = [](Format f) {
    std::vector<std::string> v;
    for (const auto& p : app::compile::programsFor(f)) v.emplace_back(p.name);
    return v;
  };
  EXPECT_EQ(names(Format::pdf), (std::vector<std::string>{"pandoc", "weasyprint"}));
  EXPECT_EQ(names(Format::docx), (std::vector<std::string>{"zip", "pandoc"}));
  EXPECT_EQ(names(Format::epub), (std::vector<std::string>{"pandoc"}));
  EXPECT_TRUE(names(Format::markdown).empty());
}

TEST_F(CompileTest, AMissingConverterSaysWhichPackageToInstallAndMarkdownStillWorks) {
  const std::string path = out / "book.docx";
  // `bin` is still empty, so zip and pandoc are both missing; zip comes first for DOCX and is the
  // only one named.
  auto done = app::compile::compileManuscript(job(Format::docx, path), settings());
  // A success is turned into an empty string, so an unexpected one shows up as a text mismatch and
  // `error()` is read only from a failure.
  EXPECT_EQ(done.ok() ? "" : done.error(),
            "zip is not installed, so the manuscript cannot be compiled to DOCX. Install the zip "
            "package (sudo apt install zip); Markdown needs nothing more.");
  // With pandoc present the search gets as far as weasyprint. The script's success does not
  // matter, since a missing program is reported first.
  program("pandoc", "exit 0");
  done = app::compile::compileManuscript(job(Format::pdf, out / "book.pdf"), settings());
  EXPECT_EQ(done.ok() ? "" : done.error(),
            "weasyprint is not installed, so the manuscript cannot be compiled to PDF. Install the "
            "weasyprint package (sudo apt install weasyprint); Markdown needs nothing more.");
  fs::remove(bin / "pandoc");
  done = app::compile::compileManuscript(job(Format::epub, out / "book.epub"), settings());
  EXPECT_EQ(done.ok() ? "" : done.error(),
            "pandoc is not installed, so the manuscript cannot be compiled to EPUB. Install the "
            "pandoc package (sudo apt install pandoc); Markdown needs nothing more.");
  EXPECT_TRUE(fs::is_empty(out.path()));

  done = app::compile::compileManuscript(job(Format::markdown, out / "book.md"), settings());
  ASSERT_TRUE(done.ok()) << done.error();
  // Markdown is the source byte for byte, with no title, author or header added.
  EXPECT_EQ(readFile(out / "book.md"), "# One\n\nWords.\n");
  EXPECT_TRUE(tempEmpty());
}

TEST_F(CompileTest, TheConverterGetsItsFilesAndTheChosenFileGetsItsOutput) {
  // DOCX needs a working zip, and `bin` is the whole search path, so the system's own is linked
  // in.
  fs::create_symlink("/usr/bin/zip", bin / "zip");
  // Writes its input and the reference document's header as its output.
  program("pandoc",
          "test -f reference.docx || exit 9\n"
          "unzip -p reference.docx word/header1.xml > out.docx\n"
          "cat metadata.json source.md >> out.docx\n"
          "printf 'tmp=%s' \"$TMPDIR\" >> out.docx");
  const std::string path = out / "book.docx";
  // An existing file at the chosen path does not stop the compile; the new output takes its place.
  writeFile(path, "an older book");
  auto done = app::compile::compileManuscript(job(Format::docx, path), settings());
  ASSERT_TRUE(done.ok()) << done.error();
  const std::string written = readFile(path);
  // "&" has become "&amp;" and "<CO>" has become "&lt;CO&gt;", and the header ends in " / " just
  // before the closing tag.
  EXPECT_NE(written.find("Lee / ROAD &amp; &lt;CO&gt; / </w:t>"), std::string::npos) << written;
  // The keys come out sorted, author before title, although the job lists the title first. The
  // metadata file has no final newline, so the source follows directly after the brace.
  EXPECT_NE(written.find(R"({"author":"Ann Lee","title":"Road"}# One)"), std::string::npos);
  // Its own temporary files went in the private folder, now gone.
  EXPECT_NE(written.find("tmp=" + temp.path() + "/ideaweave-compile-"), std::string::npos)
      << written;
  EXPECT_TRUE(tempEmpty());
}

TEST_F(CompileTest, AFailingOrHangingConverterIsReportedAndLeavesNothingBehind) {
  struct Case {
    std::string script;
    int timeoutMs;
    std::string error;
  };
  // From the error output, blank lines are dropped, trailing spaces are cut and at most three
  // lines are kept: "  second  " retains its two leading spaces, which after "; " makes three, and
  // "fourth" is left out. An exit status of 0 without an output file is still a failure. The last
  // two rows hang in different ways: one waits for a background child, the other closes its error
  // output first, so the end of that stream must not be taken for the end of the program.
  const Case cases[] = {
      {"printf 'first\\n\\n  second  \\nthird\\nfourth\\n' >&2; exit 3", 20000,
       "pandoc could not compile the manuscript (exit status 3): first;   second; third"},
      {"exit 0", 20000, "pandoc ended without writing the manuscript"},
      {"kill -SEGV $$", 20000, "pandoc was stopped by signal 11"},
      {"sleep 60 & wait", 1000, "pandoc did not finish within 1 seconds and was stopped"},
      {"exec 2>&-; sleep 60", 1000, "pandoc did not finish within 1 seconds and was stopped"},
  };
  for (const Case& c : cases) {
    program("pandoc", c.script);
    const std::string path = out / "book.epub";
    auto done = app::compile::compileManuscript(job(Format::epub, path), settings(c.timeoutMs));
    EXPECT_EQ(done.ok() ? "" : done.error(), c.error) << c.script;
    EXPECT_FALSE(fs::exists(path)) << c.script;
    EXPECT_TRUE(tempEmpty()) << c.script;
  }
}

TEST_F(CompileTest, AFolderThatCannotBeWrittenIsRefusedBeforeAnythingRuns) {
  // If this script ran, the error would be that pandoc ended without writing the manuscript; the
  // texts below therefore show that the folder is checked first.
  program("pandoc", "touch ran; exit 0");
  writeFile(out / "file", "x");
  // Uses an ordinary file as if it were a folder, which the system reports as error 20; the
  // missing folder further down gives error 2.
  const std::string intoFile = out / "file/book.epub";
  auto done = app::compile::compileManuscript(job(Format::epub, intoFile), settings());
  EXPECT_EQ(done.ok() ? "" : done.error(), "the manuscript could not be written to " + intoFile +
                                               ": Not a directory (os error 20)");
  const std::string missing = out / "gone/book.md";
  done = app::compile::compileManuscript(job(Format::markdown, missing), settings());
  EXPECT_EQ(done.ok() ? "" : done.error(), "the manuscript could not be written to " + missing +
                                               ": No such file or directory (os error 2)");
  EXPECT_TRUE(tempEmpty());
}

TEST_F(CompileTest, TheCommandRefusesAnUnknownFormatAndMissingArguments) {
  TempDir data;
  auto opened = store::setup(data.path(), "io.lumora.Test");
  ASSERT_TRUE(opened.ok()) << opened.error();
  const struct {
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {{{"format", "rtf"}, {"path", "/tmp/x"}, {"source", ""}}, "unknown manuscript format rtf"},
      {{{"path", "/tmp/x"}, {"source", ""}},
       "invalid args `format` for command `compile_manuscript`: command compile_manuscript missing "
       "required "
       "key format"},
      {{{"format", "pdf"}, {"source", ""}},
       "invalid args `path` for command `compile_manuscript`: command compile_manuscript missing "
       "required "
       "key path"},
      {{{"format", "pdf"}, {"path", 5}, {"source", ""}},
       "invalid args `path` for command `compile_manuscript`: invalid type: integer `5`, expected "
       "a "
       "string"},
      // Well formed, but the page named a place the user never chose.
      {{{"format", "markdown"}, {"path", "/tmp/x.md"}, {"source", "# Book"}},
       "/tmp/x.md was not chosen in the save dialog; the manuscript is written only where you choose"},
  };
  for (const auto& c : cases) {
    // Only the state is passed, so no file counts as chosen. The first row's path was not chosen
    // either, yet it gets the format error, which shows that the format is checked before the
    // choice.
    const shell::Reply reply = app::handleCommand(*opened.value(), "compile_manuscript", c.args);
    EXPECT_FALSE(reply.ok) << c.args.dump();
    EXPECT_EQ(reply.value, c.error) << c.args.dump();
  }
}

TEST_F(CompileTest, TheCommandWritesOnlyWhereTheUserChoseAndOnlyOnce) {
  TempDir data;
  auto opened = store::setup(data.path(), "io.lumora.Test");
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string chosen = (std::filesystem::path(data.path()) / "book.md").string();
  shell::ChosenFiles files;
  files.add(chosen);
  app::Context context{*opened.value()};
  context.chosenFiles = &files;
  const nlohmann::json args = {{"format", "markdown"}, {"path", chosen}, {"source", "# Book"}};
  // The reply may come from another thread once the work is done; the future waits for it, so the
  // file can be checked straight afterwards.
  std::promise<shell::Reply> first;
  app::handleCommand(context, "compile_manuscript", args, [&](shell::Reply r) { first.set_value(std::move(r)); });
  const shell::Reply written = first.get_future().get();
  EXPECT_TRUE(written.ok) << written.value.dump();
  EXPECT_TRUE(std::filesystem::exists(chosen));
  // The choice is spent: a second write to the same place needs the dialog again.
  shell::Reply again = shell::Reply::resolve(nullptr);
  // There is no waiting here: the refusal has to arrive before the handler returns. `again` starts
  // as a success, so a callback that is not called fails the test.
  app::handleCommand(context, "compile_manuscript", args, [&](shell::Reply r) { again = std::move(r); });
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, chosen + " was not chosen in the save dialog; the manuscript is written only where you choose");
}

}  // namespace
