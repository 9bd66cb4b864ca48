// The pictures' commands and the pictures' part of the private origin: a
// picture comes from the page as base64 text (store_picture), is checked
// before anything of it is stored, and is shown from the origin's address
// /picture/<key>; exports read it back (read_picture). Pictures nothing uses
// any more go after a grace period (collectPictures). The routes are in
// commands.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/commands.h"
#include "shell/shell.h"

namespace app {

// The path prefix under which the origin serves the pictures.
inline constexpr std::string_view kPicturePath = "/picture/";

// How long a picture nothing uses any more is kept: an undo, a restore of an
// older backup or an import may still want it.
inline constexpr std::chrono::hours kPictureGrace{24 * 30};
// How long after the start the pictures past their grace are looked for.
inline constexpr std::chrono::minutes kPictureCollectionDelay{2};

// store_picture {data}: `data` is the picture's bytes in base64. Checks them
// (picture_check.h) and stores them; replies {key, type, width, height, size}
// or rejects with why nothing was stored.
void storePicture(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// read_picture {key}: {type, data} (data in base64), or null for a key
// without a picture.
void readPicture(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// The response for `path` under kPicturePath: the picture with its type, kept
// by the web view's cache for good (the address names the content). A key
// with no picture answers an empty body, which shows as no picture, and is
// not cached: the picture may come with an import.
shell::Response servePicture(store::StoreState& state, std::string_view path);

// Removes the pictures stored before `now` less the grace period that no
// value in the database and no file in `backupFolder` names. Gives how many
// went, or the store's failure.
util::Result<std::size_t> collectPictures(store::StoreState& state, const std::string& backupFolder,
                                          std::int64_t now);

}  // namespace app
