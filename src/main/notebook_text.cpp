// The notebook's text and its patches: a scanner that checks one JSON value
// and whether it is canonical without building it, the index of a text's
// members and records, and the splice.
#include "main/notebook_text.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "texts/texts.h"

namespace app {
namespace {

using util::Error;

constexpr std::size_t kNone = std::string_view::npos;
// Deeper values are refused rather than followed further down the stack.
constexpr int kDeepest = 500;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name's JSON text that a parse puts before the others: digits only.
bool digitsOnly(std::string_view key) {
  if (key.size() < 3) return false;
  return std::all_of(key.begin() + 1, key.end() - 1, isDigit);
}

// Checks JSON text value by value; each scan gives where the value ends, or
// kNone when it is no JSON, and clears `canonical` when JSON.stringify would
// write it otherwise.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::size_t value(std::size_t at, bool& canonical, int depth = 0) {
    if (at >= t_.size()) return kNone;
    switch (t_[at]) {
      case '{': return object(at, canonical, depth);
      case '[': return array(at, canonical, depth);
      case '"': return string(at, canonical);
      case 't': return literal(at, "true");
      case 'f': return literal(at, "false");
      case 'n': return literal(at, "null");
      default: return number(at, canonical);
    }
  }

  std::size_t string(std::size_t at, bool& canonical) {
    if (at >= t_.size() || t_[at] != '"') return kNone;
    for (std::size_t i = at + 1; i < t_.size(); ++i) {
      const auto c = static_cast<unsigned char>(t_[i]);
      if (c == '"') return i + 1;
      if (c < 0x20) return kNone;
      if (c != '\\') continue;
      if (++i >= t_.size()) return kNone;
      switch (t_[i]) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case '/': canonical = false; break;
        case 'u': {
          if (i + 4 >= t_.size()) return kNone;
          int code = 0;
          for (std::size_t k = i + 1; k <= i + 4; ++k) {
            const int h = hexValue(t_[k]);
            if (h < 0) return kNone;
            if (t_[k] >= 'A' && t_[k] <= 'F') canonical = false;
            code = code * 16 + h;
          }
          // JSON.stringify writes \u only for control characters without a
          // short escape (and lone surrogates, which are left to whole saves).
          if (code >= 0x20 || code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c ||
              code == 0x0d) {
            canonical = false;
          }
          i += 4;
          break;
        }
        default: return kNone;
      }
    }
    return kNone;
  }

  // White space from `at` on: allowed, never canonical.
  std::size_t space(std::size_t at, bool& canonical) {
    while (at < t_.size() && isSpace(t_[at])) {
      canonical = false;
      ++at;
    }
    return at;
  }

 private:
  std::size_t object(std::size_t at, bool& canonical, int depth) {
    if (depth >= kDeepest) return kNone;
    std::unordered_set<std::string_view> names;
    std::size_t i = space(at + 1, canonical);
    if (i < t_.size() && t_[i] == '}') return i + 1;
    for (;;) {
      const std::size_t keyEnd = string(i, canonical);
      if (keyEnd == kNone) return kNone;
      const std::string_view key = t_.substr(i, keyEnd - i);
      if (digitsOnly(key) || !names.insert(key).second) canonical = false;
      i = space(keyEnd, canonical);
      if (i >= t_.size() || t_[i] != ':') return kNone;
      i = value(space(i + 1, canonical), canonical, depth + 1);
      if (i == kNone) return kNone;
      i = space(i, canonical);
      if (i >= t_.size()) return kNone;
      if (t_[i] == '}') return i + 1;
      if (t_[i] != ',') return kNone;
      i = space(i + 1, canonical);
    }
  }

  std::size_t array(std::size_t at, bool& canonical, int depth) {
    if (depth >= kDeepest) return kNone;
    std::size_t i = space(at + 1, canonical);
    if (i < t_.size() && t_[i] == ']') return i + 1;
    for (;;) {
      i = value(i, canonical, depth + 1);
      if (i == kNone) return kNone;
      i = space(i, canonical);
      if (i >= t_.size()) return kNone;
      if (t_[i] == ']') return i + 1;
      if (t_[i] != ',') return kNone;
      i = space(i + 1, canonical);
    }
  }

  std::size_t literal(std::size_t at, std::string_view word) {
    return t_.substr(at, word.size()) == word ? at + word.size() : kNone;
  }

  // Canonical: an integer of at most 15 digits, which every double holds
  // exactly and JSON.stringify writes as it is; "-0" is written "0".
  std::size_t number(std::size_t at, bool& canonical) {
    std::size_t i = at;
    if (i < t_.size() && t_[i] == '-') ++i;
    const std::size_t first = i;
    if (i >= t_.size() || !isDigit(t_[i])) return kNone;
    if (t_[i] == '0') {
      ++i;
    } else {
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    const std::size_t digits = i - first;
    if (digits > 15 || t_.substr(at, i - at) == "-0") canonical = false;
    if (i < t_.size() && t_[i] == '.') {
      canonical = false;
      if (++i >= t_.size() || !isDigit(t_[i])) return kNone;
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
      canonical = false;
      if (++i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (i >= t_.size() || !isDigit(t_[i])) return kNone;
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    return i;
  }

  std::string_view t_;
};

// Whether `text` is exactly one JSON value; `canonical` as the scan found it.
bool oneValue(std::string_view text, bool& canonical) {
  canonical = true;
  Scanner scan(text);
  return scan.value(0, canonical) == text.size();
}

// Whether `key` is a name's JSON text as JSON.stringify writes it.
bool isKeyText(std::string_view key) {
  bool canonical = true;
  Scanner scan(key);
  return scan.string(0, canonical) == key.size() && canonical;
}

bool isRecordSet(std::string_view key) {
  for (std::string_view name : kRecordSets) {
    if (key.size() == name.size() + 2 && key.substr(1, name.size()) == name) return true;
  }
  return false;
}

// The records of the object that starts at `at` in `text`, written without
// white space between them and with distinct names; nothing otherwise.
std::optional<std::vector<NotebookText::Piece>> recordsAt(std::string_view text, std::size_t at,
                                                         bool& ordered) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  Scanner scan(text);
  std::vector<NotebookText::Piece> records;
  std::unordered_set<std::string_view> names;
  ordered = true;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '}') return records;
  for (;;) {
    bool canonical = true;
    const std::size_t keyEnd = scan.string(i, canonical);
    if (keyEnd == kNone || keyEnd >= text.size() || text[keyEnd] != ':') return std::nullopt;
    const std::string_view key = text.substr(i, keyEnd - i);
    if (!names.insert(key).second) return std::nullopt;
    if (digitsOnly(key)) ordered = false;
    const std::size_t end = scan.value(keyEnd + 1, canonical);
    if (end == kNone || end >= text.size()) return std::nullopt;
    records.push_back({std::string(key), keyEnd + 1, end - keyEnd - 1, canonical});
    if (text[end] == '}') return records;
    if (text[end] != ',') return std::nullopt;
    i = end + 1;
  }
}

// A member's value at `at`: a record set is indexed where it is one.
void indexSet(std::string_view text, NotebookText::Member& member) {
  if (!isRecordSet(member.piece.key)) return;
  bool ordered = true;
  auto records = recordsAt(text, member.piece.at, ordered);
  if (!records) return;
  member.isSet = true;
  member.ordered = ordered;
  member.records = std::move(*records);
  for (std::size_t i = 0; i < member.records.size(); ++i) member.byKey.emplace(member.records[i].key, i);
}

Error refused(std::string_view why) { return Error{texts::fill(texts::kPatchRefused, {why})}; }

// A JSON string of the patch, as a view into it; nothing when it is none.
std::optional<std::string_view> textIn(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

}  // namespace

bool isCanonicalJson(std::string_view text) {
  bool canonical = true;
  return oneValue(text, canonical) && canonical;
}

util::Result<NotebookText> NotebookText::index(std::string text, std::string id) {
  NotebookText indexed;
  indexed.id_ = std::move(id);
  const std::string_view t = text;
  if (t.empty() || t[0] != '{') return refused("the stored text is no compact JSON object");
  Scanner scan(t);
  std::unordered_set<std::string_view> names;
  std::size_t i = 1;
  if (i < t.size() && t[i] == '}') {
    i++;
  } else {
    for (;;) {
      bool canonical = true;
      const std::size_t keyEnd = scan.string(i, canonical);
      if (keyEnd == kNone || keyEnd >= t.size() || t[keyEnd] != ':') {
        return refused("the stored text is no compact JSON object");
      }
      const std::string_view key = t.substr(i, keyEnd - i);
      if (!names.insert(key).second) return refused("the stored text repeats a member");
      const std::size_t end = scan.value(keyEnd + 1, canonical);
      if (end == kNone || end >= t.size()) return refused("the stored text is no compact JSON object");
      Member member;
      member.piece = {std::string(key), keyEnd + 1, end - keyEnd - 1, canonical};
      indexSet(t, member);
      indexed.members_.push_back(std::move(member));
      i = end + 1;
      if (t[end] == '}') break;
      if (t[end] != ',') return refused("the stored text is no compact JSON object");
    }
  }
  if (i != t.size()) return refused("the stored text is no compact JSON object");
  indexed.text_ = std::move(text);
  return indexed;
}

util::Result<NotebookText> NotebookText::apply(const nlohmann::json& patch, std::string id) const {
  if (!patch.is_object() || !patch.contains("members") || !patch["members"].is_array()) {
    return refused("it lists no members");
  }
  NotebookText next;
  next.id_ = std::move(id);
  std::string& out = next.text_;
  out.reserve(text_.size() + text_.size() / 8);
  std::unordered_set<std::string_view> seen;
  const auto copy = [&](const Piece& piece) { out.append(text_, piece.at, piece.size); };

  out += '{';
  for (const nlohmann::json& m : patch["members"]) {
    const auto key = m.is_object() && m.contains("key") ? textIn(m["key"]) : std::nullopt;
    if (!key || !isKeyText(*key) || !seen.insert(*key).second) return refused("a member's name is not as JSON writes it, or repeated");
    const auto here = std::find_if(members_.begin(), members_.end(),
                                   [&](const Member& old) { return old.piece.key == *key; });
    if (out.size() > 1) out += ',';
    out.append(*key);
    out += ':';
    Member member;
    member.piece.key = std::string(*key);
    member.piece.at = out.size();
    if (m.contains("value")) {
      const auto value = textIn(m["value"]);
      bool canonical = true;
      if (!value || !oneValue(*value, canonical)) return refused("a member's value is no JSON");
      out.append(*value);
      member.piece.canonical = canonical;
      member.piece.size = value->size();
      indexSet(out, member);
    } else if (m.contains("records")) {
      const nlohmann::json& r = m["records"];
      if (here == members_.end() || !here->isSet || !r.is_object()) return refused("it changes records of a set the text does not hold");
      // What is put, by name; each name once.
      std::unordered_map<std::string_view, std::string_view> put;
      std::vector<std::string_view> putOrder;
      if (r.contains("put")) {
        if (!r["put"].is_array()) return refused("its records put are no list");
        for (const nlohmann::json& entry : r["put"]) {
          if (!entry.is_array() || entry.size() != 2) return refused("a record put is no pair");
          const auto k = textIn(entry[0]);
          const auto v = textIn(entry[1]);
          bool canonical = true;
          if (!k || !isKeyText(*k) || !v || !oneValue(*v, canonical)) return refused("a record put is no JSON");
          if (!put.emplace(*k, *v).second) return refused("it puts a record twice");
          putOrder.push_back(*k);
        }
      }
      std::unordered_set<std::string_view> written;
      bool ordered = true;
      bool allCanonical = true;
      out += '{';
      const auto record = [&](std::string_view k) -> bool {
        if (!written.insert(k).second) return false;
        if (out.back() != '{') out += ',';
        out.append(k);
        out += ':';
        Piece piece{std::string(k), out.size(), 0, true};
        if (auto p = put.find(k); p != put.end()) {
          out.append(p->second);
          bool canonical = true;
          oneValue(p->second, canonical);
          piece.canonical = canonical;
        } else {
          const auto old = here->byKey.find(std::string(k));
          if (old == here->byKey.end() || !here->records[old->second].canonical) return false;
          copy(here->records[old->second]);
        }
        piece.size = out.size() - piece.at;
        if (digitsOnly(k)) ordered = false;
        allCanonical = allCanonical && piece.canonical;
        member.byKey.emplace(piece.key, member.records.size());
        member.records.push_back(std::move(piece));
        return true;
      };
      if (r.contains("order")) {
        if (!r["order"].is_array()) return refused("its order is no list");
        for (const nlohmann::json& entry : r["order"]) {
          const auto k = textIn(entry);
          if (!k || !record(*k)) return refused("its order names a record twice, or one the text lacks or holds in another form");
        }
        if (std::any_of(putOrder.begin(), putOrder.end(), [&](std::string_view k) { return !written.count(k); })) {
          return refused("it puts a record its order leaves out");
        }
      } else {
        if (!here->ordered) return refused("the records' order is needed");
        std::unordered_set<std::string_view> drop;
        if (r.contains("drop")) {
          if (!r["drop"].is_array()) return refused("its records dropped are no list");
          for (const nlohmann::json& entry : r["drop"]) {
            const auto k = textIn(entry);
            if (!k || !here->byKey.count(std::string(*k))) return refused("it drops a record the text lacks");
            drop.insert(*k);
          }
        }
        for (const Piece& old : here->records) {
          if (!drop.count(old.key) && !record(old.key)) return refused("it keeps a record the text holds in another form");
        }
        for (std::string_view k : putOrder) {
          if (!written.count(k) && !record(k)) return refused("it puts a record twice");
        }
      }
      out += '}';
      member.isSet = true;
      member.ordered = ordered;
      member.piece.canonical = allCanonical;
      member.piece.size = out.size() - member.piece.at;
    } else {
      if (here == members_.end() || !here->piece.canonical) return refused("it keeps a member the text lacks or holds in another form");
      copy(here->piece);
      member.piece.canonical = true;
      member.piece.size = here->piece.size;
      if (here->isSet) {
        member.isSet = true;
        member.ordered = here->ordered;
        member.byKey = here->byKey;
        member.records = here->records;
        for (Piece& piece : member.records) piece.at = piece.at - here->piece.at + member.piece.at;
      }
    }
    next.members_.push_back(std::move(member));
  }
  out += '}';
  return next;
}

}  // namespace app
