// The commands that keep copies of the notebook: a backup asked for by the
// page (backup_now), the other version kept before this window's is saved
// over it (keep_my_version), and the backup folder read (list_backups,
// read_backup) and tidied by hand (delete_backup). A backup is written on the backups' queue and replied to
// when it is done; without backups, each fails with texts::kNoBackups. The
// routes are in commands.cpp.
#pragma once

#include "main/commands.h"

namespace app {

// backup_now {kind, value?}: keeps `value`, or the stored notebook, as a
// backup of `kind` (one the page may ask for: import, reset, restore,
// unusable, unsaved); replies with the backup, or null when nothing is stored.
// An unsaved copy that the backup folder cannot take goes to a spare folder
// (backup::Backups::Hooks::elsewhere); its reply then names it (`folder`).
void backupNow(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// keep_my_version {}: keeps the notebook now at the database's path (the
// version written outside) as a backup, then accepts the database as it is,
// so that the next save writes this window's version; replies
// {backup: the backup, or null when there was no other version}.
void keepMyVersion(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// list_backups {}: {folder, backups: newest first, problem: the latest
// backup's failure or null}.
void listBackups(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// read_backup {name}: the backup's text.
void readBackup(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// delete_backup {name}: removes the backup `name` from the backup folder
// (nothing else: see backup::remove); replies null when it is gone.
void deleteBackup(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

}  // namespace app
