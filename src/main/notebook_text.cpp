// The notebook's text and its patches: a scanner that checks one JSON value
// and whether it is canonical without building it, the index of a text's
// members and records, and the splice.
#include "main/notebook_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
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

// The array index a name's JSON text spells (digits without a leading zero,
// below 2^32 - 1), which a parse puts before the other names, in order; -1
// for any other name.
long long arrayIndex(std::string_view key) {
  if (key.size() < 3) return -1;
  const std::string_view digits = key.substr(1, key.size() - 2);
  if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit)) return -1;
  if (digits.size() > 1 && digits[0] == '0') return -1;
  const unsigned long long value = std::stoull(std::string(digits));
  return value < 4294967295ull ? static_cast<long long>(value) : -1;
}

// Follows the names of one object: whether they come in the order a parse
// gives them (array indices first, rising, then the others).
class NameOrder {
 public:
  bool add(std::string_view key) {
    const long long index = arrayIndex(key);
    if (index < 0) {
      others_ = true;
    } else if (others_ || index <= last_) {
      ordered_ = false;
    } else {
      last_ = index;
    }
    return ordered_;
  }
  bool ordered() const { return ordered_; }

 private:
  long long last_ = -1;
  bool others_ = false;
  bool ordered_ = true;
};

// Whether `text`, a JSON number, is written as JSON.stringify writes the
// double it parses to: the shortest digits that give it back, laid out as
// Number.prototype.toString lays them out.
bool canonicalNumber(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  if (value == 0) return text == "0";
  char buffer[64];
  const auto made = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(made.ptr - buffer));
  const std::size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  if (e > 1) digits += sci.substr(2, e - 2);
  const int n = std::stoi(std::string(sci.substr(e + 1))) + 1;  // where the point goes
  const int k = static_cast<int>(digits.size());
  std::string js = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    js += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    js += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    js += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    js += digits.substr(0, 1);
    if (k > 1) js += "." + digits.substr(1);
    js += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
  }
  return js == text;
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
          // short escape, and for lone surrogates (a pair it writes as the
          // character itself).
          const bool high = code >= 0xd800 && code <= 0xdbff;
          const bool low = code >= 0xdc00 && code <= 0xdfff;
          const bool control = code < 0x20 && code != 0x08 && code != 0x09 && code != 0x0a &&
                               code != 0x0c && code != 0x0d;
          if (!control && !high && !low) canonical = false;
          if (high && t_.substr(i + 5, 3) == "\\ud" && i + 8 < t_.size() &&
              (t_[i + 8] == 'c' || t_[i + 8] == 'd' || t_[i + 8] == 'e' || t_[i + 8] == 'f')) {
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
    NameOrder order;
    std::size_t i = space(at + 1, canonical);
    if (i < t_.size() && t_[i] == '}') return i + 1;
    for (;;) {
      const std::size_t keyEnd = string(i, canonical);
      if (keyEnd == kNone) return kNone;
      const std::string_view key = t_.substr(i, keyEnd - i);
      if (!order.add(key) || !names.insert(key).second) canonical = false;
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

  std::size_t number(std::size_t at, bool& canonical) {
    std::size_t i = at;
    if (i < t_.size() && t_[i] == '-') ++i;
    if (i >= t_.size() || !isDigit(t_[i])) return kNone;
    if (t_[i] == '0') {
      ++i;
    } else {
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    if (i < t_.size() && t_[i] == '.') {
      if (++i >= t_.size() || !isDigit(t_[i])) return kNone;
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
      if (++i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (i >= t_.size() || !isDigit(t_[i])) return kNone;
      while (i < t_.size() && isDigit(t_[i])) ++i;
    }
    if (canonical && !canonicalNumber(t_.substr(at, i - at))) canonical = false;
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
  NameOrder order;
  ordered = true;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '}') return records;
  for (;;) {
    bool canonical = true;
    const std::size_t keyEnd = scan.string(i, canonical);
    if (keyEnd == kNone || keyEnd >= text.size() || text[keyEnd] != ':') return std::nullopt;
    const std::string_view key = text.substr(i, keyEnd - i);
    if (!names.insert(key).second) return std::nullopt;
    ordered = order.add(key);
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

// The text a patch makes, as the pieces it is made of, in order: ranges of
// the text it is made from, kept, and texts of the patch (which lasts as long
// as the plan). Made in a new buffer, or in the old text's own when every
// range kept comes in the order it had there and the new text fits its room.
class NotebookText::Output {
 public:
  explicit Output(std::string_view old) : old_(old) {}

  void keep(std::size_t at, std::size_t size) {
    if (size == 0) return;
    inOrder_ = inOrder_ && at >= keptUpTo_;
    keptUpTo_ = at + size;
    pieces_.push_back({true, at, size, nullptr});
    last_ = old_[at + size - 1];
    size_ += size;
  }
  void append(std::string_view text) {
    if (text.empty()) return;
    pieces_.push_back({false, 0, text.size(), text.data()});
    last_ = text.back();
    size_ += text.size();
  }
  Output& operator+=(char c) {
    append(std::string_view(&kMarks[markOf(c)], 1));
    return *this;
  }
  std::size_t size() const { return size_; }
  char last() const { return last_; }

  std::string made() const {
    std::string out;
    out.reserve(size_ + size_ / 8);
    for (const Piece& p : pieces_) out.append(p.kept ? old_.data() + p.at : p.text, p.size);
    return out;
  }

  // Makes the text in `text`, the one it is made from, when it can be:
  // the ranges kept move where they go (those moving towards the start
  // first, from the start; then those moving towards the end, from the end,
  // so that none is written over before it has moved), then the patch's
  // texts are written between them.
  bool makeIn(std::string& text) const {
    if (!inOrder_ || text.data() != old_.data() || size_ > text.capacity()) return false;
    if (size_ > text.size()) text.resize(size_);
    char* buffer = text.data();
    std::vector<std::size_t> to(pieces_.size());
    for (std::size_t i = 0, at = 0; i < pieces_.size(); at += pieces_[i].size, ++i) to[i] = at;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].kept && to[i] < pieces_[i].at) std::memmove(buffer + to[i], buffer + pieces_[i].at, pieces_[i].size);
    }
    for (std::size_t i = pieces_.size(); i-- > 0;) {
      if (pieces_[i].kept && to[i] > pieces_[i].at) std::memmove(buffer + to[i], buffer + pieces_[i].at, pieces_[i].size);
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (!pieces_[i].kept) std::memcpy(buffer + to[i], pieces_[i].text, pieces_[i].size);
    }
    text.resize(size_);
    return true;
  }

 private:
  struct Piece {
    bool kept;
    std::size_t at;
    std::size_t size;
    const char* text;
  };
  static constexpr char kMarks[] = {'{', '}', ',', ':'};
  static std::size_t markOf(char c) {
    switch (c) {
      case '{': return 0;
      case '}': return 1;
      case ',': return 2;
      default: return 3;
    }
  }

  std::string_view old_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  std::size_t keptUpTo_ = 0;
  bool inOrder_ = true;
  char last_ = '\0';
};

struct NotebookText::Plan {
  explicit Plan(std::string_view old) : out(old) {}
  Output out;
  std::vector<Member> members;
};

util::Result<NotebookText::Plan> NotebookText::plan(const nlohmann::json& patch) const {
  if (!patch.is_object() || !patch.contains("members") || !patch["members"].is_array()) {
    return refused("it lists no members");
  }
  Plan next(text_);
  Output& out = next.out;
  std::unordered_set<std::string_view> seen;
  const auto copy = [&](const Piece& piece) { out.keep(piece.at, piece.size); };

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
      // Indexed in the value itself, then moved where it sits.
      const std::size_t at = member.piece.at;
      member.piece.at = 0;
      indexSet(*value, member);
      member.piece.at = at;
      for (Piece& record : member.records) record.at += at;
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
      NameOrder order;
      bool allCanonical = true;
      out += '{';
      const auto record = [&](std::string_view k) -> bool {
        if (!written.insert(k).second) return false;
        if (out.last() != '{') out += ',';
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
        order.add(k);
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
      member.ordered = order.ordered();
      member.piece.canonical = allCanonical && order.ordered();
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
    next.members.push_back(std::move(member));
  }
  out += '}';
  return next;
}

util::Status NotebookText::applyInPlace(const nlohmann::json& patch, std::string id) {
  auto planned = plan(patch);
  if (!planned.ok()) return util::Error{planned.error()};
  Plan& next = planned.value();
  if (!next.out.makeIn(text_)) text_ = next.out.made();
  id_ = std::move(id);
  members_ = std::move(next.members);
  return util::success();
}

}  // namespace app
