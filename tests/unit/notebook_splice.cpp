// The host's splice of save patches (main/notebook_text.h) on a line
// protocol, so that the page's own patches can be checked against it
// (tests/unit/page/patches.test.mjs). Each line of standard input is "W"
// followed by a whole text, which becomes the text held, or "P" followed by a
// patch, applied to the text held; each is answered with one line: "=" and
// the text now held, or "!" and why nothing changed. JSON text holds no raw
// line feed, so lines frame it.
#include <iostream>
#include <optional>
#include <string>

#include "main/notebook_text.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::optional<app::NotebookText> held;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const std::string body = line.substr(1);
    util::Result<app::NotebookText> next = util::Error{"no text is held"};
    if (line[0] == 'W') {
      next = app::NotebookText::index(body, "whole");
    } else if (line[0] == 'P' && held) {
      // Made where the text held is, as a save makes it.
      util::Status applied = held->applyInPlace(nlohmann::json::parse(body, nullptr, false), "patched");
      if (applied.ok()) {
        std::cout << '=' << held->text() << '\n' << std::flush;
        continue;
      }
      next = util::Error{applied.error()};
    }
    if (next.ok()) {
      held = std::move(next).value();
      std::cout << '=' << held->text() << '\n';
    } else {
      if (line[0] == 'W') held.reset();
      std::cout << '!' << next.error() << '\n';
    }
    std::cout.flush();
  }
}
