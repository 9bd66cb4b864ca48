// The notebook's text cut into parts between its records.
#include "main/notebook_parts.h"

#include <utility>

namespace app {

std::optional<NotebookParts> NotebookParts::cut(std::string text, std::string id, std::size_t partSize) {
  auto indexed = NotebookText::index(std::move(text), std::move(id));
  if (!indexed.ok()) return std::nullopt;
  NotebookParts parts(std::move(indexed).value());
  const auto& members = parts.text_.members();
  parts.cutUp_.assign(members.size(), false);
  for (std::size_t m = 0; m < members.size(); ++m) {
    const NotebookText::Member& member = members[m];
    // A set without records stays in the head as stored, since no later part would carry anything
    // for it.
    if (!member.isSet || member.records.empty()) continue;
    parts.cutUp_[m] = true;
    std::size_t from = 0;
    std::size_t size = 0;
    for (std::size_t r = 0; r < member.records.size(); ++r) {
      // The 2 covers the colon and the comma written with each record.
      size += member.records[r].key.size() + member.records[r].size + 2;
      // A run closes once it reaches the size, so it can overshoot by part of a record, and no
      // record is split. With partSize 100 and records counting 60, 60 and 30, the runs are [0, 2)
      // and [2, 3). The last record closes its run whatever the size, so no run spans two sets.
      if (size >= partSize || r + 1 == member.records.size()) {
        parts.runs_.push_back({m, from, r + 1});
        from = r + 1;
        size = 0;
      }
    }
  }
  return parts;
}

std::string NotebookParts::part(std::size_t n) const {
  const std::string& text = text_.text();
  const auto& members = text_.members();
  // Keys are held as JSON text, quotes included, and values are copied straight from the stored
  // text, so nothing needs escaping.
  const auto copy = [&](std::string& out, const NotebookText::Piece& piece) {
    out.append(piece.key);
    out += ':';
    out.append(text, piece.at, piece.size);
  };
  std::string out;
  if (n == 0) {
    out = "{\"parts\":" + std::to_string(count()) + ",\"notebook\":{";
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (m > 0) out += ',';
      if (cutUp_[m]) {
        out.append(members[m].piece.key);
        out += ":{}";
      } else {
        copy(out, members[m].piece);
      }
    }
    out += "}}";
    return out;
  }
  // Part 0 is the head, so part n is run n - 1; at() throws when n is not below count().
  const Run& run = runs_.at(n - 1);
  const NotebookText::Member& member = members[run.member];
  std::size_t size = 0;
  for (std::size_t r = run.from; r < run.to; ++r) size += member.records[r].key.size() + member.records[r].size + 2;
  // The fixed text around the set's name and records takes 21 characters, so 24 spares a
  // reallocation.
  out.reserve(size + member.piece.key.size() + 24);
  out += "{\"set\":";
  out += member.piece.key;
  out += ",\"records\":{";
  for (std::size_t r = run.from; r < run.to; ++r) {
    if (r > run.from) out += ',';
    copy(out, member.records[r]);
  }
  out += "}}";
  return out;
}

}  // namespace app
