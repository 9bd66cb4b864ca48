// The stored notebook handed to the page in parts: a large notebook's text
// as one answer takes the page's thread for a long while (its bytes, the
// string made of them, the parse, all at once), and keys typed meanwhile
// wait behind it. Read once from the store, the text is cut between the
// records of `pages` and `trash` into parts of about a megabyte, each a JSON
// text of its own that the page parses and lets go before it asks for the
// next. Every part comes from that one read, so no write between two parts
// can mix two notebooks. Plain C++: no GTK, no store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "main/notebook_text.h"

namespace app {

// About how much of the notebook's text one part carries.
inline constexpr std::size_t kPartSize = 1 << 20;  // bytes

class NotebookParts {
 public:
  // The parts of `text`, a notebook's stored text (identified by `id` once
  // it is taken), of about `partSize` bytes of records each. Nothing when the text cannot be cut (it is not a compact
  // JSON object of distinct members: the page then reads it whole, and the
  // whole read says what is wrong with it).
  static std::optional<NotebookParts> cut(std::string text, std::string id,
                                          std::size_t partSize = kPartSize);

  // How many parts there are, the head included.
  std::size_t count() const { return 1 + runs_.size(); }

  // The JSON text of part `n` (below count()). Part 0, the head:
  //   {"parts":N,"notebook":{...}}: the notebook with each record set cut
  //   into parts as an empty object, every other member as stored, in order.
  // Each part after it: {"set":K,"records":{...}}: the next records of the
  //   set named K, as stored, in order.
  // Merging the records into the head's notebook part by part, as a parse
  // fills an object (of a repeated name the last value, at the place of the
  // first), gives what a parse of the whole text gives.
  std::string part(std::size_t n) const;

  // The text, indexed: what the host holds once the page has read it all.
  NotebookText take() && { return std::move(text_); }

 private:
  // Records [from, to) of member `member`.
  struct Run {
    std::size_t member;
    std::size_t from;
    std::size_t to;
  };
  explicit NotebookParts(NotebookText text) : text_(std::move(text)) {}

  NotebookText text_;
  std::vector<bool> cutUp_;  // by member: whether its records come in parts
  std::vector<Run> runs_;
};

// A read of the notebook in parts under way: the parts of the text read at
// its start, until the page has asked for the last.
struct NotebookRead {
  std::optional<NotebookParts> parts;
  // How many of them the page was given.
  std::size_t given = 0;
};

}  // namespace app
