// The notebook's stored text as the host keeps it between saves, with where
// each top-level member and each record of `pages` and `trash` sits in it, and
// the splice that makes the next text from a save's patch: the page sends only
// the records that changed, and the text made is byte for byte the one its
// whole save (JSON.stringify of the notebook) would have sent.
//
// A piece of the text can be kept by a patch only when it is written as
// JSON.stringify writes the value it parses to ("canonical"): no white space,
// strings escaped only where JSON.stringify escapes, numbers in the digits
// and layout Number's toString gives them, no repeated member names, and
// names that are array indices first and rising (where a parse puts them).
// Anything else (a text written by another program, say) is still indexed, but a patch that keeps it is refused, and
// the page then saves the notebook whole. Plain C++: no GTK, no store.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace app {

// The members of the notebook whose value is a set of records, indexed one
// record at a time.
inline constexpr std::string_view kRecordSets[] = {"pages", "trash"};

class NotebookText {
 public:
  // One `"name":value` of an object: the name's JSON text, as written, and
  // where the value sits in the text.
  struct Piece {
    std::string key;
    std::size_t at = 0;
    std::size_t size = 0;
    bool canonical = false;
  };
  // A top-level member; a record set has its records too.
  struct Member {
    Piece piece;
    bool isSet = false;
    // The records in their order, and where each name is among them.
    std::vector<Piece> records;
    std::unordered_map<std::string, std::size_t> byKey;
    // The records are in the order a parse gives them (array indices first,
    // rising), so that a patch may leave the order as it is.
    bool ordered = true;
  };

  // Indexes `text` as the text identified by `id`. Fails with the reason when
  // it is not a JSON object of distinct members written without white space
  // between them (nothing could be kept of it).
  static util::Result<NotebookText> index(std::string text, std::string id);

  // Makes this text the one a save's patch makes of it, identified by `id`
  // from then on; fails with the reason, and this text stays as it was, when
  // the patch does not fit it or keeps a piece of it that is not canonical.
  // The patch, a JSON value:
  //   {"members": [M, ...]}: every top-level member of the new text, in order;
  //   M = {"key": K}: the member K (a name's JSON text) kept as it is;
  //       {"key": K, "value": text}: its value's JSON text;
  //       {"key": K, "records": R}: a record set made from the one here:
  //   R = {"put": [[K, text], ...], "drop": [K, ...], "order": [K, ...]}, all
  //       optional. With "order", the records are those named, in that order,
  //       each the text put for it or else the one here. Without, they are
  //       the ones here in their order, less those dropped, each replaced by
  //       the one put for it, then the others put, in the order put.
  // A save holds one notebook's text, never two, where it can: when the
  // records kept keep their order and the new text fits this one's room, it
  // is made where this one is; otherwise in a new buffer that replaces it,
  // with room for an eighth more for the saves after it.
  util::Status applyInPlace(const nlohmann::json& patch, std::string id);

  const std::string& text() const { return text_; }
  const std::string& id() const { return id_; }
  const std::vector<Member>& members() const { return members_; }

 private:
  class Output;
  struct Plan;
  util::Result<Plan> plan(const nlohmann::json& patch) const;

  std::string text_;
  std::string id_;
  std::vector<Member> members_;
};

// What the host knows of the notebook's text that its last save stored: the
// id that save gave it, and the text with its index, or nothing when the
// text is read back from the store once a patch needs it (after a whole
// save, whose text is not kept twice). No id: nothing is known.
struct SavedNotebook {
  std::string id;
  std::optional<NotebookText> text;
};

// Whether `text` is one JSON value written as JSON.stringify writes the value
// it parses to (see above); false also for text that is no JSON.
bool isCanonicalJson(std::string_view text);

}  // namespace app
