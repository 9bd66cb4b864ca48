// The texts the host makes up itself, beyond the store's error texts (which
// live in store/store.h): one table, so that what the page and the user read
// is found in one place. "{}" marks a placeholder, filled in order by fill().
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace shell::texts {

// Start-up failure on standard error: the application's name, then the error.
inline constexpr std::string_view kFatal = "error while running {} application: {}";
inline constexpr std::string_view kNoDisplay = "cannot open the display";

// A start refused by the claim step (its notebook is open in another
// process): on stderr, the application's name and the reason; in a dialog,
// the heading over the reason (with a capital) and why.
inline constexpr std::string_view kRefused = "{}: not started: {}";
inline constexpr std::string_view kRefusedHeading = "Lumora Notes is already open";
inline constexpr std::string_view kRefusedBody =
    "{}.\n\nTwo windows on one notebook would overwrite each other's work, so this one does not "
    "start. Switch to the window that is open to go on writing.";

// Bridge calls refused before any command runs.
inline constexpr std::string_view kForeignCaller =
    "calls are accepted only from the application's own page";
inline constexpr std::string_view kNotJson =
    "invalid message: the arguments are not valid JSON text (a string with a lone surrogate "
    "cannot be stored)";
inline constexpr std::string_view kBadArgs = "invalid args for command `{}`: {}";
inline constexpr std::string_view kCallNotDescribed = "invalid message: the call is not described";
inline constexpr std::string_view kArgumentTooLarge = "invalid message: the argument `{}` is too large";
inline constexpr std::string_view kArgumentBroken =
    "invalid message: the argument `{}` did not arrive whole";
inline constexpr std::string_view kArgumentNotUtf8 =
    "invalid args for command `{}`: `{}` is not UTF-8 text: {}";

// A command left by an unexpected fault (the store's own failures are values).
inline constexpr std::string_view kCommandFault = "command {} failed: {}";

// The web process kept ending: the page is not loaded again.
inline constexpr std::string_view kRecoveryGivenUp =
    "the page's web process ended three times within a minute; it is not started again";

// The commands that keep the notebook safe.
inline constexpr std::string_view kUnknownBackupKind = "unknown backup kind {}";
inline constexpr std::string_view kNoBackups = "backups are not available";
// Why the notebook was not saved: something outside this window changed it.
inline constexpr std::string_view kChangedOutside =
    "Another program changed the notebook since this window read it.";
inline constexpr std::string_view kReplacedOutside =
    "The notebook's database file was replaced by another file.";
inline constexpr std::string_view kGoneOutside =
    "The notebook's database file was deleted or moved away.";

// A download whose failure came without a reason.
inline constexpr std::string_view kDownloadFailed = "failed";

// The entries of the editor's context menu that the host adds itself; "_"
// marks the key that chooses the entry while the menu is open.
inline constexpr std::string_view kMenuUndo = "_Undo";
inline constexpr std::string_view kMenuRedo = "_Redo";
inline constexpr std::string_view kMenuCut = "Cu_t";
inline constexpr std::string_view kMenuCopy = "_Copy";
inline constexpr std::string_view kMenuPaste = "_Paste";
inline constexpr std::string_view kMenuSelectAll = "Select _All";

// `pattern` with each "{}" replaced by the next of `values`, in order.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace shell::texts
