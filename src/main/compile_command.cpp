// The compile command: its arguments read, then the compile run on a thread
// of its own, which replies.
#include "main/compile_command.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "main/arguments.h"
#include "main/compile.h"
#include "texts/texts.h"

namespace app {

void compileManuscriptCommand(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply) {
  constexpr std::string_view command = "compile_manuscript";
  auto format = stringArg(args, command, "format");
  if (!format.ok()) return reply(shell::Reply::reject(format.error()));
  const std::optional<compile::Format> chosen = compile::formatFromName(format.value());
  if (!chosen) {
    return reply(shell::Reply::reject(texts::fill(texts::kUnknownFormat, {format.value()})));
  }
  auto path = stringArg(args, command, "path");
  if (!path.ok()) return reply(shell::Reply::reject(path.error()));
  auto source = stringArg(args, command, "source");
  if (!source.ok()) return reply(shell::Reply::reject(source.error()));
  auto header = optionalStringArg(args, command, "header");
  if (!header.ok()) return reply(shell::Reply::reject(header.error()));

  // The path comes from the page: it must be one the user chose for this.
  const std::string where(path.value());
  if (!c.chosenFiles || !c.chosenFiles->take(where)) {
    return reply(shell::Reply::reject(texts::fill(texts::kPathNotChosen, {where})));
  }

  compile::Job job;
  job.format = *chosen;
  job.path = std::string(path.value());
  job.source = std::string(source.value());
  job.header = std::string(header.value().value_or(""));
  // Only the members the converters know, each as text.
  if (args.contains("metadata") && args["metadata"].is_object()) {
    for (const char* name : {"title", "author", "lang"}) {
      const auto& value = args["metadata"].value(name, nlohmann::json());
      if (value.is_string()) job.metadata[name] = value;
    }
  }
  compile::Settings settings;
  const char* searchPath = std::getenv("PATH");
  settings.searchPath = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  std::error_code ec;
  settings.tempRoot = std::filesystem::temp_directory_path(ec).string();
  if (ec) settings.tempRoot = "/tmp";
  auto run = [job = std::move(job), settings = std::move(settings)]() -> nlohmann::json {
    const util::Status done = compile::compileManuscript(job, settings);
    if (!done.ok()) return {{"ok", false}, {"error", done.error()}};
    return {{"ok", true}, {"path", job.path}};
  };
  if (!c.aside || !c.tell) {
    const nlohmann::json outcome = run();
    if (!outcome["ok"]) return reply(shell::Reply::reject(outcome["error"].get<std::string>()));
    return reply(shell::Reply::resolve({{"path", outcome["path"]}}));
  }
  // A converter may take a minute over a long book: the page's later calls
  // (its saves) are answered meanwhile, and the outcome comes as an event.
  reply(shell::Reply::resolve({{"started", true}}));
  c.aside([run = std::move(run), tell = c.tell] { tell("compiled", run()); });
}

}  // namespace app
