// What a picture is, read from its first bytes only: its kind and its pixel
// size, so that a picture too large to decode is refused before any decoder
// sees it. The limits on what the notebook takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace app {

// The largest picture taken, in bytes, and the most pixels (width × height).
inline constexpr std::uint64_t kPictureMaxBytes = 25ull * 1000 * 1000;
inline constexpr std::uint64_t kPictureMaxPixels = 50ull * 1000 * 1000;

struct PictureKind {
  std::string type;  // "image/png", "image/jpeg", "image/webp" or "image/gif"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The kind and size of the picture in `bytes`, or the text that says why it is
// refused (texts::kPictureNotImage, kPictureSvg, kPictureDamaged,
// kPictureTooLarge, kPictureTooManyPixels). Nothing is decoded.
util::Result<PictureKind> checkPicture(std::string_view bytes);

}  // namespace app
