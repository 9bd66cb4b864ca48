// Pictures in and out of the store: the page's two commands, the origin's
// answer for a picture's address, and the removal of pictures left unused.
#include "main/picture_commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "main/arguments.h"
#include "main/picture_check.h"
#include "store/pictures.h"
#include "texts/texts.h"
#include "util/base64.h"

namespace app {

using nlohmann::json;

namespace {

// Milliseconds since the system clock's epoch, the unit collectPictures also subtracts its grace
// in.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Each failing step replies with its reason and returns, so the page gets exactly one reply and
// nothing reaches the store before the bytes have been checked.
void storePicture(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto data = stringArg(args, "store_picture", "data");
  if (!data.ok()) return reply(shell::Reply::reject(data.error()));
  std::optional<std::string> bytes = util::base64Decode(data.value());
  if (!bytes) return reply(shell::Reply::reject(std::string(texts::kPictureNotBase64)));
  auto kind = checkPicture(*bytes);
  if (!kind.ok()) return reply(shell::Reply::reject(kind.error()));
  store::Picture picture;
  // Type and size come from the bytes themselves; nothing the page claims about them is read.
  picture.type = kind.value().type;
  picture.width = kind.value().width;
  picture.height = kind.value().height;
  // The decoded bytes are moved to avoid a second copy of a large picture, so `bytes` must not be
  // used below.
  picture.bytes = std::move(*bytes);
  auto put = store::putPicture(c.store, picture, nowMs());
  if (!put.ok()) return reply(shell::Reply::reject(put.error()));
  // The key is not set in this function; the reply relies on putPicture for it. The size counts
  // decoded bytes, not the base64 characters received.
  reply(shell::Reply::resolve(json{{"key", picture.key},
                                   {"type", picture.type},
                                   {"width", picture.width},
                                   {"height", picture.height},
                                   {"size", picture.bytes.size()}}));
}

void readPicture(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "read_picture", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  if (!store::isPictureKey(key.value())) {
    return reply(shell::Reply::reject(texts::fill(texts::kPictureBadKey, {key.value()})));
  }
  auto got = store::getPicture(c.store, key.value());
  if (!got.ok()) return reply(shell::Reply::reject(got.error()));
  // A well-formed key with no picture is not an error: the page gets null.
  if (!got.value()) return reply(shell::Reply::resolve(nullptr));
  // Base64 because a JSON string cannot carry arbitrary bytes.
  reply(shell::Reply::resolve(json{{"type", got.value()->type}, {"data", util::base64Encode(got.value()->bytes)}}));
}

shell::Response servePicture(store::StoreState& state, std::string_view path) {
  shell::Response r;
  r.mimeType = "image/png";
  // Until a picture is found, the response is an empty body that must not be cached, so a failed
  // lookup is asked again next time. Every early return below sends this one.
  r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  // substr throws when its start lies past the end; the min turns a path shorter than the prefix
  // into an empty key.
  const std::string_view key = path.substr(std::min(path.size(), kPicturePath.size()));
  if (!store::isPictureKey(key)) return r;
  auto got = store::getPicture(state, key);
  if (!got.ok() || !got.value()) return r;
  r.mimeType = got.value()->type;
  r.body = std::move(got.value()->bytes);
  // Cached for 31536000 seconds, 365 days, without asking again. This holds only while a key's
  // bytes never change.
  r.headers = {{"X-Content-Type-Options", "nosniff"},
               {"Cache-Control", "public, max-age=31536000, immutable"}};
  return r;
}

util::Result<std::size_t> collectPictures(store::StoreState& state, const std::string& backupFolder,
                                          std::int64_t now) {
  // The backups are read once, and only when some picture may go.
  std::optional<std::set<std::string>> inBackups;
  bool unreadable = false;
  // Handed to removeUnusedPictures as its test for keeping a picture. The first call reads the
  // whole backup folder, and later calls only look in the set.
  auto usedElsewhere = [&](const std::string& key) {
    if (!inBackups) {
      // Filled before the reading, so even a folder that fails is tried just once.
      inBackups.emplace();
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(backupFolder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        store::namedPictures(text, *inBackups);
      }
      // A folder that cannot be read keeps every picture.
      unreadable = error && error != std::errc::no_such_file_or_directory;
    }
    // A missing folder leaves `unreadable` false and the set empty, so it counts as having no
    // backups; other errors opening the folder answer true for every key.
    return unreadable || inBackups->count(key) > 0;
  };
  const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(kPictureGrace).count();
  // `now` must be in milliseconds like the grace: a grace of one hour would put the cutoff
  // 3,600,000 before it.
  auto removed = store::removeUnusedPictures(state, now - grace, usedElsewhere);
  if (!removed.ok()) return util::Error{removed.error()};
  return removed.value().size();
}

}  // namespace app
