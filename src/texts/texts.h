// Every text the host makes up itself, for the page, the user or standard
// error: one table, so that what they read is found in one place. Each layer
// includes it; it includes nothing of theirs. Texts that SQLite or the system
// (strerror) give are passed on as they come and are not here. The page and
// the tests compare these texts whole: a change here is a change of contract.
// "{}" marks a placeholder, filled in order by fill().
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace texts {

// --- start-up (standard error, dialogs) -------------------------------------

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

// What became of the words the store lacked when the process ended, on
// standard error (the application's name first): an unsaved copy written in
// a spare folder because the backup folder could not take it (that folder,
// the copy's path), or written nowhere (why); and at the next
// start, such a copy moved among the backups (where it was, where it is), or
// left where it was (where, why).
inline constexpr std::string_view kUnsavedElsewhere =
    "{}: the unsaved changes could not be kept in {}; they were kept in {}";
inline constexpr std::string_view kUnsavedNowhere =
    "{}: the unsaved changes could not be kept anywhere: {}";
inline constexpr std::string_view kUnsavedFound =
    "{}: unsaved changes that an earlier session kept in {} are now among the backups: {}";
inline constexpr std::string_view kUnsavedFoundStays =
    "{}: unsaved changes that an earlier session kept are in {}; they could not be moved among "
    "the backups: {}";

// The web process kept ending (a fourth time within a minute, after three
// recoveries): the page is not loaded again. On stderr, and in the window in
// place of the page: a heading, what happened and what is kept, and two
// buttons ("_" marks the key that presses each with Alt).
inline constexpr std::string_view kRecoveryGivenUp =
    "the page's web process ended four times within a minute; it is not started again";
inline constexpr std::string_view kStoppedHeading = "Lumora Notes keeps stopping";
inline constexpr std::string_view kStoppedBody =
    "The page that shows your notebook stopped unexpectedly four times within a minute, so it "
    "was not opened again.\n\nYour notebook is safe as it was last saved. Anything typed after "
    "the last save may be missing.";
inline constexpr std::string_view kStoppedRestart = "_Restart";
inline constexpr std::string_view kStoppedClose = "_Close";

// --- files and the system ----------------------------------------------------

// A failed system call: the system's description (strerror), then its number.
inline constexpr std::string_view kOsError = "{} (os error {})";

// Why a byte string is not UTF-8 (util/utf8.h): the length of the bad
// sequence and where it starts, or where a sequence cut short by the end starts.
inline constexpr std::string_view kInvalidUtf8 = "invalid utf-8 sequence of {} bytes from index {}";
inline constexpr std::string_view kIncompleteUtf8 = "incomplete utf-8 byte sequence from index {}";

// The system gives no random bytes (util/random.h).
inline constexpr std::string_view kNoRandomSource = "no random source";

// --- the store (store/store.h) -------------------------------------------------

// The system reports no data folder.
inline constexpr std::string_view kNoDataFolder = "Failed to get app data dir";
// The database's path: not UTF-8 (shown with U+FFFD in place of the bad
// bytes), or holding a NUL at the given position.
inline constexpr std::string_view kInvalidPath = "Invalid path: {}";
inline constexpr std::string_view kNulInPath = "nul byte found in provided data at position: {}";
// SQLite's text for a database it cannot open, then the path.
inline constexpr std::string_view kCannotOpen = "{}: {}";
// SQLite's text for a statement it cannot prepare, the statement, and the
// byte offset where SQLite gave up.
inline constexpr std::string_view kNotPrepared = "{} in {} at offset {}";
// A stored value that is not a text: its type, one of the names below.
inline constexpr std::string_view kColumnType = "Invalid column type {} at index: 0, name: value";
inline constexpr std::string_view kTypeInteger = "Integer";
inline constexpr std::string_view kTypeReal = "Real";
inline constexpr std::string_view kTypeBlob = "Blob";
inline constexpr std::string_view kTypeNull = "Null";
inline constexpr std::string_view kTypeText = "Text";
// A stored text that is not UTF-8: why (kInvalidUtf8 or kIncompleteUtf8).
inline constexpr std::string_view kValueNotUtf8 = "{} at index 0";

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// A table `kv` made elsewhere whose column `key` is not unique: every save
// would add a row, and a restart would read the oldest.
inline constexpr std::string_view kNoUniqueKey =
    "table kv has no unique key: each save would add a row instead of replacing the stored one";

// Another process holds the notebook's lock; "{}" is the data folder.
inline constexpr std::string_view kAlreadyOpen =
    "the notebook in {} is already open in another window";

// Why the notebook was not saved: something outside this window changed it.
inline constexpr std::string_view kChangedOutside =
    "Another program changed the notebook since this window read it.";
inline constexpr std::string_view kReplacedOutside =
    "The notebook's database file was replaced by another file.";
inline constexpr std::string_view kGoneOutside =
    "The notebook's database file was deleted or moved away.";
inline constexpr std::string_view kDamagedOutside =
    "The notebook's database file was written over with something that is not a notebook "
    "database, or cut short.";

// A save's patch that does not fit the text the host holds: nothing was
// written, and the page saves the notebook whole. "{}" says why.
inline constexpr std::string_view kPatchRefused = "the save's patch was refused: {}";
// A patch made against a text other than the one the host last stored.
inline constexpr std::string_view kPatchBaseUnknown = "it was made against another text than the one stored";
// A part of the notebook asked for when no read of it in parts is under way.
inline constexpr std::string_view kNoReadUnderWay = "no read of the notebook in parts is under way";

// The folder that holds the database refuses the files SQLite makes beside it
// (or the database itself): the folder, then the system's reason.
inline constexpr std::string_view kFolderNotWritable =
    "the folder {} cannot be written, so the notebook cannot be saved: {}";

// --- backups (backup/backups.h) ----------------------------------------------

// A name asked for that is not a backup's name.
inline constexpr std::string_view kNoSuchBackup = "no backup is named {}";
inline constexpr std::string_view kUnknownBackupKind = "unknown backup kind {}";
inline constexpr std::string_view kNoBackups = "backups are not available";
// A copy of the notebook not written, so that the next save has room.
inline constexpr std::string_view kNoRoomForBackup =
    "not enough free room on the disk: {} MB are needed, so that saving the notebook still has room";
// An unsaved copy written nowhere: the backup folder's failure, then each
// spare folder's ("folder: why", separated by "; ").
inline constexpr std::string_view kKeptNowhere = "{}; and elsewhere: {}";
// A spare folder's name taken by a file, another user's folder, or one open
// to others.
inline constexpr std::string_view kNotOwnFolder = "not a folder of this user's alone";

// --- commands and their arguments (main/commands.h) ------------------------------

inline constexpr std::string_view kCommandNotFound = "command {} not found";
// A command left by an unexpected fault (the store's own failures are values).
inline constexpr std::string_view kCommandFault = "command {} failed: {}";

// An argument the command cannot use: its name, the command, and why (one of
// the three below).
inline constexpr std::string_view kInvalidArgument = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
inline constexpr std::string_view kExpectedString = "invalid type: {}, expected a string";
inline constexpr std::string_view kExpectedBoolean = "invalid type: {}, expected a boolean";
inline constexpr std::string_view kExpectedStrings =
    "invalid type: {}, expected a sequence of strings";

// How an argument error describes the value it found.
inline constexpr std::string_view kValueNull = "null";
inline constexpr std::string_view kValueTrue = "boolean `true`";
inline constexpr std::string_view kValueFalse = "boolean `false`";
inline constexpr std::string_view kValueInteger = "integer `{}`";
inline constexpr std::string_view kValueFloat = "floating point `{}`";
inline constexpr std::string_view kValueSequence = "sequence";
inline constexpr std::string_view kValueMap = "map";
inline constexpr std::string_view kValueString = "string {}";  // the string as JSON
inline constexpr std::string_view kValueOther = "value";

// --- compiling the manuscript (main/compile.h) -----------------------------------

inline constexpr std::string_view kUnknownFormat = "unknown manuscript format {}";
// A compile asked to write where the user did not choose in the save dialog.
inline constexpr std::string_view kPathNotChosen = "{} was not chosen in the save dialog; the manuscript is written only where you choose";
// A converter that is not on the search path: the program, the format it
// makes, then its Debian package twice (the package, the command that
// installs it).
inline constexpr std::string_view kConverterMissing =
    "{} is not installed, so the manuscript cannot be compiled to {}. Install the {} package "
    "(sudo apt install {}); Markdown needs nothing more.";
// The converter ended with a failure: the program, its exit status, the
// first lines it wrote on its standard error.
inline constexpr std::string_view kConverterFailed =
    "{} could not compile the manuscript (exit status {}): {}";
// The converter ended by a signal: the program, the signal's number.
inline constexpr std::string_view kConverterKilled = "{} was stopped by signal {}";
// The converter ran past the bound: the program, the bound in seconds.
inline constexpr std::string_view kConverterHung =
    "{} did not finish within {} seconds and was stopped";
inline constexpr std::string_view kConverterNotStarted = "{} could not be started: {}";
inline constexpr std::string_view kConverterNoOutput = "{} ended without writing the manuscript";
// The private folder for the converters' files: why it could not be made.
inline constexpr std::string_view kNoCompileFolder =
    "no private temporary folder could be made for the compile: {}";
// The file the writer chose could not be written: its path, why.
inline constexpr std::string_view kCompileNotWritten =
    "the manuscript could not be written to {}: {}";

// --- the bridge: calls refused before any command runs --------------------------

inline constexpr std::string_view kForeignCaller =
    "calls are accepted only from the application's own page";
inline constexpr std::string_view kNotJson =
    "invalid message: the arguments are not valid JSON text (a string with a lone surrogate "
    "cannot be stored)";
inline constexpr std::string_view kBadArgs = "invalid args for command `{}`: {}";
inline constexpr std::string_view kCallNotDescribed = "invalid message: the call is not described";
inline constexpr std::string_view kArgumentTooLarge =
    "invalid message: the argument `{}` is too large";
inline constexpr std::string_view kArgumentBroken =
    "invalid message: the argument `{}` did not arrive whole";
inline constexpr std::string_view kArgumentNotUtf8 =
    "invalid args for command `{}`: `{}` is not UTF-8 text: {}";

// --- the private origin ----------------------------------------------------------

// A request for another scheme's address that reached the origin's handler.
inline constexpr std::string_view kNotFound = "not found";
// The document embedded at build time does not decompress.
inline constexpr std::string_view kDocumentDamaged = "the embedded document is damaged";

// What the shell keeps from one run to the next could not be written, on
// standard error: the application's name, the store key, why.
inline constexpr std::string_view kKeepFailed = "{}: {} could not be stored: {}";

// --- pictures ---------------------------------------------------------------------

// A picture refused before anything of it is stored: bytes that are no
// picture of a kind a page shows, an SVG drawing (it could carry scripts), a
// picture whose header cannot be read, one over the size limit (its size and
// the limit, in MB), or one of more pixels than the limit (its width and
// height, the limit in millions of pixels).
inline constexpr std::string_view kPictureNotImage =
    "This file is not a picture a page can show (PNG, JPEG, WebP or GIF).";
inline constexpr std::string_view kPictureSvg =
    "SVG drawings are not taken: they can hold scripts. Save the drawing as a PNG picture and add that.";
inline constexpr std::string_view kPictureDamaged = "This picture is damaged: its size cannot be read.";
inline constexpr std::string_view kPictureTooLarge = "This picture is {} MB; pictures of up to {} MB are taken.";
inline constexpr std::string_view kPictureTooManyPixels =
    "This picture is {} \u00d7 {} pixels; pictures of up to {} million pixels are taken.";
// A picture's bytes that are not base64, as the command received them.
inline constexpr std::string_view kPictureNotBase64 = "the picture's bytes are not base64";
// The removal of unused pictures failed, on standard error: the
// application's name, why. They stay; the next start tries again.
inline constexpr std::string_view kPicturesNotCollected = "{}: unused pictures could not be removed: {}";
// A picture's key that is not 64 hexadecimal digits.
inline constexpr std::string_view kPictureBadKey = "{} is no picture's key";

// --- the window ------------------------------------------------------------------

// A download whose failure came without a reason.
inline constexpr std::string_view kDownloadFailed = "failed";

// The dialog that asks where an export goes: its title and buttons ("_" marks
// the key that presses each with Alt).
inline constexpr std::string_view kSaveTitle = "Save As";
inline constexpr std::string_view kSaveCancel = "_Cancel";
inline constexpr std::string_view kSaveAccept = "_Save";

// Opening the folder of an export, refused for a folder no export of this
// run went to (the folder as the page gave it), or failed (the folder, the
// system's reason).
inline constexpr std::string_view kFolderNotExported = "no export went to the folder {}";
inline constexpr std::string_view kFolderNotOpened = "the folder {} could not be opened: {}";

// The page's own services of the shell: a name the shell does not know.
inline constexpr std::string_view kServiceNotFound = "service {} not found";

// Spelling languages chosen that cannot be used: none at all, or one for
// which no dictionary is installed (its code as given).
inline constexpr std::string_view kNoLanguage = "no spelling language was chosen";
inline constexpr std::string_view kNoDictionary = "no dictionary is installed for {}";

// --- page history (the page shows them; SQLite's own text fills in) ---------

// The versions of a page could not be read (the history dialog says so).
inline constexpr std::string_view kHistoryNotRead = "The page's history could not be read: {}";
// Versions due could not be kept; a save that carried them still succeeded.
inline constexpr std::string_view kHistoryNotKept = "Earlier versions of pages could not be kept: {}";
// The history of pages deleted for good could not be removed.
inline constexpr std::string_view kHistoryNotForgotten =
    "The history of the deleted pages could not be removed: {}";
// A version given by the page that is not one (the member named, why).
inline constexpr std::string_view kVersionMalformed = "a version's `{}` is missing or not {}";

// The entries of the editor's context menu that the host adds itself; "_"
// marks the key that chooses the entry while the menu is open.
inline constexpr std::string_view kMenuUndo = "_Undo";
inline constexpr std::string_view kMenuRedo = "_Redo";
inline constexpr std::string_view kMenuCut = "Cu_t";
inline constexpr std::string_view kMenuCopy = "_Copy";
inline constexpr std::string_view kMenuPaste = "_Paste";
inline constexpr std::string_view kMenuSelectAll = "Select _All";
// The page's own ways to use the words selected in the editor.
inline constexpr std::string_view kMenuNewPage = "_New page from selection\u2026";
inline constexpr std::string_view kMenuLinkPage = "Lin_k to existing page\u2026";

// `pattern` with each "{}" replaced by the next of `values`, in order; a
// placeholder left without a value stays as it is.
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

}  // namespace texts
