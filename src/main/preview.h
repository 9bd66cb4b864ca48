// A preview of a stored notebook: the ids of all its pages and the records of
// a few, found in its JSON text without building the whole document, so that
// the page can show where the writer was while the whole notebook, which can
// take seconds to hand over, is still on its way. The reader, and the value
// the command notebook_preview (store_commands.h) replies with.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Below this size the whole notebook is handed over about as fast as a
// preview: none is made.
inline constexpr std::size_t kPreviewFrom = 1 << 20;  // bytes

struct Preview {
  // The ids of the pages, in the order the notebook holds them.
  std::vector<std::string> ids;
  // The records asked for that the notebook holds: id and the record's JSON
  // text as stored.
  std::vector<std::pair<std::string, std::string_view>> records;
};

// The preview of `text`, a notebook's JSON text, with the records of `wanted`
// that it holds; read as JSON.parse reads it (of a repeated name, the last
// value counts, at the place of the first). Nothing when the text is not an
// object with an object `pages`, or when it is not JSON as far as it was read.
std::optional<Preview> previewNotebook(std::string_view text, const std::vector<std::string>& wanted);

// What the page gets as the preview of `text`: {ids: the ids of all pages,
// pages: {id: record}} with the records of `wanted` that it holds (their
// members need not keep their order: the preview is only shown, never saved);
// null when the notebook is small enough to come whole as fast (below
// kPreviewFrom), or when it cannot be previewed (reading it whole says why).
nlohmann::json previewValue(std::string_view text, const std::vector<std::string>& wanted);

}  // namespace app
