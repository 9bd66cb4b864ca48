// The commands on the store itself, each replying at once from where the
// commands run: the page's keys (get_store, set_store, remove_store,
// remove_stores, copy_store), the notebook's guarded save and the taking of
// the database as it is (save_notebook, reload_from_disk), and the preview of
// a large stored notebook (notebook_preview). The routes are in commands.cpp.
#pragma once

#include "main/commands.h"

namespace app {

// get_store {key}: the stored string, or null.
void getStore(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);
// set_store {key, value}: null.
void setStore(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);
// remove_store {key}: null; a key without a row is no error.
void removeStore(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);
// remove_stores {keys}: null, once every key has gone, or none has.
void removeStores(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);
// copy_store {key, to}: null; the value of `key` is stored under `to` too.
void copyStore(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// save_notebook {value, id} or {patch, base, id}: stores the notebook unless
// something outside this window changed the database since it was read. The
// text is `value` whole, or the one `patch` (notebook_text.h) makes of the
// text `base` names: the one the last save with that `id` stored, or
// kStoredBase, the text as stored. Replies null; {changed: why} when nothing
// was written because of a change outside; {refused: why} when nothing was
// written because the patch does not fit the text the host holds (the page
// then saves the notebook whole).
// Once the notebook is stored, the versions of pages the save carries
// (`versions`) are kept (history_commands.h); when they cannot be, the reply
// is {historyProblem: why}, and the save stands.
void saveNotebook(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);
// The base of a patch made against the text as stored, read at the page's start.
inline constexpr std::string_view kStoredBase = "stored";

// reload_from_disk {}: accepts the database as it is now, for the page to
// read it again; null.
void reloadFromDisk(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// read_notebook {} begins a read of the stored notebook in parts
// (notebook_parts.h) and replies with its head, the text of part 0; each
// read_notebook {next: true} after it replies with the text of the next part.
// Once the last is given, the text read is the one a patch of base kStoredBase
// is spliced into. Replies null when nothing is stored, and {whole: true}
// when the text cannot be cut into parts (or the host keeps no read): the
// page then reads it with get_store.
void readNotebook(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// notebook_preview {ids}: the preview of the stored notebook (preview.h
// previewValue), or null when nothing is stored.
void notebookPreview(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

}  // namespace app
