// The notebook's preview: a reader that walks the JSON text token by token and
// steps over values without building them, which at 20 MB takes a few tens of
// milliseconds where building the document would take ten times as long; only
// the few records asked for are built.
#include "main/preview.h"

#include <cstring>
#include <unordered_map>
#include <utility>

namespace app {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Whether only white space is left.
  bool atEnd() {
    space();
    return at_ == text_.size();
  }

  // Takes `c` after white space, if it is there.
  bool take(char c) {
    space();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool next(char c) {
    space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // A string, decoded.
  std::optional<std::string> string() {
    space();
    const std::optional<std::string_view> token = stringToken();
    if (!token) return std::nullopt;
    if (token->find('\\') == std::string_view::npos) {
      return std::string(token->substr(1, token->size() - 2));
    }
    const nlohmann::json decoded = nlohmann::json::parse(*token, nullptr, false);
    if (!decoded.is_string()) return std::nullopt;
    return decoded.get<std::string>();
  }

  // Steps over one value; gives its text.
  std::optional<std::string_view> value() {
    space();
    const std::size_t start = at_;
    if (at_ == text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') {
      if (!stringToken()) return std::nullopt;
    } else if (c == '{' || c == '[') {
      if (!container()) return std::nullopt;
    } else {
      while (at_ < text_.size() && !std::strchr(",:{}[]\" \t\r\n", text_[at_])) ++at_;
      if (at_ == start) return std::nullopt;
    }
    return text_.substr(start, at_ - start);
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // A string token with its quotes, from the opening quote at `at_`. Most of
  // a notebook is inside strings: the closing quote is looked for with
  // memchr, and a quote after an odd number of backslashes is escaped.
  std::optional<std::string_view> stringToken() {
    if (at_ == text_.size() || text_[at_] != '"') return std::nullopt;
    const std::size_t start = at_;
    std::size_t from = at_ + 1;
    for (;;) {
      const void* quote = std::memchr(text_.data() + from, '"', text_.size() - from);
      if (!quote) return std::nullopt;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
      std::size_t slashes = 0;
      while (end - slashes > start + 1 && text_[end - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) {
        at_ = end + 1;
        return text_.substr(start, at_ - start);
      }
      from = end + 1;
    }
  }

  // An object or an array, counted by depth without a stack of its own, so
  // any nesting is safe.
  bool container() {
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!stringToken()) return false;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        ++at_;
        return true;
      }
      ++at_;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads the members of an object, calling member(name) with the reader at
// each value, which it must take. False when the text is no such object.
template <class Member>
bool members(Reader& in, Member&& member) {
  if (!in.take('{')) return false;
  if (in.take('}')) return true;
  do {
    std::optional<std::string> name = in.string();
    if (!name || !in.take(':') || !member(std::move(*name))) return false;
  } while (in.take(','));
  return in.take('}');
}

}  // namespace

std::optional<Preview> previewNotebook(std::string_view text, const std::vector<std::string>& wanted) {
  Reader in(text);
  std::vector<std::string> ids;
  std::vector<std::string_view> records;
  std::unordered_map<std::string, std::size_t> place;  // of each id in `ids`
  bool hasPages = false;
  const bool read = members(in, [&](std::string name) {
    if (name != "pages") return in.value().has_value();
    if (!in.next('{')) return false;
    // A later member "pages" replaces an earlier one.
    hasPages = true;
    ids.clear();
    records.clear();
    place.clear();
    return members(in, [&](std::string id) {
      const std::optional<std::string_view> record = in.value();
      if (!record) return false;
      auto [at, added] = place.try_emplace(id, ids.size());
      if (added) {
        ids.push_back(std::move(id));
        records.push_back(*record);
      } else {
        records[at->second] = *record;
      }
      return true;
    });
  });
  if (!read || !in.atEnd() || !hasPages) return std::nullopt;

  Preview preview;
  for (const std::string& id : wanted) {
    const auto at = place.find(id);
    if (at == place.end() || at->second == ids.size()) continue;
    preview.records.emplace_back(id, records[at->second]);
    at->second = ids.size();  // taken: a repeated id is listed once
  }
  preview.ids = std::move(ids);
  return preview;
}

nlohmann::json previewValue(std::string_view text, const std::vector<std::string>& wanted) {
  using nlohmann::json;
  if (text.size() < kPreviewFrom) return nullptr;
  std::optional<Preview> found = previewNotebook(text, wanted);
  if (!found) return nullptr;
  json pages = json::object();
  for (const auto& [id, record] : found->records) {
    json parsed = json::parse(record, nullptr, false);
    if (parsed.is_discarded()) return nullptr;
    pages[id] = std::move(parsed);
  }
  return {{"ids", std::move(found->ids)}, {"pages", std::move(pages)}};
}

}  // namespace app
