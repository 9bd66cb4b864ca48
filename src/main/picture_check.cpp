// Reads a picture's kind from its signature and its size from its header
// (PNG's IHDR, the first JPEG frame, the GIF screen, the WebP chunk).
#include "main/picture_check.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "texts/texts.h"

namespace app {
namespace {

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The cast matters where char is signed: the byte 0x89 would otherwise widen to 0xFFFFFF89 and
// spoil the shifts and comparisons built on it. The index is not checked in these readers, so
// callers test the length first.
std::uint32_t byteAt(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byteAt(b, i + 2) << 16; }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }

// substr clamps to the text's end, so bytes shorter than the signature compare unequal instead of
// being read past.
bool startsWith(std::string_view b, std::string_view sig) { return b.substr(0, sig.size()) == sig; }

Size pngSize(std::string_view b) {
  // The signature takes 8 bytes and the chunk length 4, so the chunk's name sits at 12, the width
  // at 16 and the height at 20, ending at byte 24.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return std::make_pair(be32(b, 16), be32(b, 20));
}

Size gifSize(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  return std::make_pair(le16(b, 6), le16(b, 8));
}

// The markers up to the first frame header, whose size they skip.
Size jpegSize(std::string_view b) {
  // Starts after the two bytes of the start-of-image marker.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (byteAt(b, at) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byteAt(b, at + 1);
    // A marker may be padded with extra 0xFF bytes. Moving one byte on lets the next 0xFF open the
    // marker.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone, with no length field after them, so only their own two bytes are
    // skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = be16(b, at + 2);
    // C4, C8 and CC lie in the frame range but are not frame headers; read as one, a Huffman table
    // (C4) would yield a false size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // The header stores the height before the width, hence the swapped offsets.
      return std::make_pair(be16(b, at + 7), be16(b, at + 5));
    }
    // The length counts its own two bytes but not the marker's: a length of 16 moves 18 bytes on.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

Size webpSize(std::string_view b) {
  // 30 bytes cover the furthest read of all three chunk kinds, bytes 27 to 29 for VP8X.
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 " && byteAt(b, 23) == 0x9D && byteAt(b, 24) == 0x01 && byteAt(b, 25) == 0x2A) {
    // The low 14 bits are the size; the upper two hold a scaling hint.
    return std::make_pair(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  }
  if (chunk == "VP8L" && byteAt(b, 20) == 0x2F) {
    const std::uint32_t bits = byteAt(b, 21) | byteAt(b, 22) << 8 | byteAt(b, 23) << 16 | byteAt(b, 24) << 24;
    // Width and height are packed as 14 bits each, stored less one, so a stored 0 means 1 pixel.
    return std::make_pair((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") return std::make_pair(le24(b, 24) + 1, le24(b, 27) + 1);
  return std::nullopt;
}

// Markup that opens an SVG drawing, after any byte order mark and spaces.
bool looksLikeSvg(std::string_view b) {
  std::string head(b.substr(0, 4096));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t at = startsWith(head, "\xef\xbb\xbf") ? 3 : 0;
  while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  // The first character must open a tag, but "<svg" may come later, after an XML declaration or a
  // comment.
  return head.compare(at, 1, "<") == 0 && head.find("<svg", at) != std::string::npos;
}

// Rounds to the nearest tenth and drops a zero tenth: 25,340,000 bytes give 253 tenths, "25.3",
// and 30,000,000 give "30".
std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes + 50000) / 100000;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

util::Result<PictureKind> checkPicture(std::string_view bytes) {
  if (bytes.size() > kPictureMaxBytes) {
    return util::Error{texts::fill(texts::kPictureTooLarge,
                                   {megabytes(bytes.size()), std::to_string(kPictureMaxBytes / 1000000)})};
  }
  PictureKind kind;
  Size size;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
    kind.type = "image/png";
    size = pngSize(bytes);
  } else if (startsWith(bytes, "\xff\xd8\xff")) {
    kind.type = "image/jpeg";
    size = jpegSize(bytes);
  } else if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
    kind.type = "image/gif";
    size = gifSize(bytes);
  } else if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    kind.type = "image/webp";
    size = webpSize(bytes);
  } else if (looksLikeSvg(bytes)) {
    return util::Error{std::string(texts::kPictureSvg)};
  } else {
    return util::Error{std::string(texts::kPictureNotImage)};
  }
  // A known signature with an unreadable header or a zero side ends here.
  if (!size || size->first == 0 || size->second == 0) return util::Error{std::string(texts::kPictureDamaged)};
  kind.width = size->first;
  kind.height = size->second;
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the limit.
  if (std::uint64_t(kind.width) * kind.height > kPictureMaxPixels) {
    return util::Error{texts::fill(texts::kPictureTooManyPixels,
                                   {std::to_string(kind.width), std::to_string(kind.height),
                                    std::to_string(kPictureMaxPixels / 1000000)})};
  }
  return kind;
}

}  // namespace app
