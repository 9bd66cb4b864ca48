// The pictures' table, the checks a picture passes before it is stored, the
// commands and the origin's answer for a picture, and the removal of unused
// pictures.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "faulty_files.h"
#include "main/commands.h"
#include "main/picture_check.h"
#include "main/picture_commands.h"
#include "store/pictures.h"
#include "temp_dir.h"
#include "texts/texts.h"
#include "util/base64.h"
#include "util/sha256.h"

namespace {

// Names both the store handed to setup and the folder under the temporary directory in which
// dbPath() looks for the database, so the two must stay the same.
constexpr const char* kId = "io.lumora.Test";
// A day in milliseconds, 86,400,000, the unit in which the collection test gives its times.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;

// Most significant byte first, the order PNG uses for lengths and sizes: 640 is 0x280 and gives 00
// 00 02 80.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG's signature and header chunk for a picture of w × h, then `tail`.
std::string png(std::uint32_t w, std::uint32_t h, const std::string& tail = "pixels") {
  // The 13 is the length of the header chunk's data: 4 bytes of width, 4 of height and the 5 that
  // follow. No chunk checksum is written, so these bytes serve for reading the header, not for
  // decoding. Another `tail` gives other bytes, and so another digest.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + tail;
}

std::string jpeg(std::uint16_t w, std::uint16_t h) {
  // Start of image, an APP0 segment of 16 bytes, then the frame header.
  std::string b("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  // A baseline frame header: its marker, a length of 17 and 8 bits a sample. The length counts its
  // own 2 bytes, the sample depth and 4 bytes of size, leaving 10, which the 12 filler bytes at
  // the end cover.
  b += std::string("\xff\xc0\x00\x11\x08", 5);
  // A JPEG frame gives the height before the width, high byte first: 1024 wide and 768 high is 03
  // 00 04 00. A reader that swapped them would fail the test, as the case used is not square.
  b += {char(h >> 8), char(h), char(w >> 8), char(w)};
  return b + std::string(12, '\x01');
}

std::string gif(std::uint16_t w, std::uint16_t h) {
  // GIF puts the width first and the low byte first, so a width of 32 is 20 00.
  return std::string("GIF89a") + char(w) + char(w >> 8) + char(h) + char(h >> 8) + std::string(20, '\0');
}

std::string webpLossless(std::uint32_t w, std::uint32_t h) {
  // The lossless header packs width less one and height less one into 14 bits each, the width
  // lowest. For 300 × 200 that is 299 | 199 << 14, or 3260715, written below low byte first.
  const std::uint32_t bits = (w - 1) | (h - 1) << 14;
  // The two sizes of the container are left zero, so the fixture fits a reader that takes the
  // dimensions without relying on them.
  std::string b = "RIFF" + std::string(4, '\0') + "WEBPVP8L" + std::string(4, '\0');
  b += '\x2f';
  b += {char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)};
  return b + std::string(10, '\0');
}

// Gives each test a fresh database in its own directory. `state` is declared after `dir` and so is
// destroyed before it, which ends the store's use of the directory first.
class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::setup(dir.path(), kId);
    ASSERT_TRUE(opened.ok()) << opened.error();
    state = std::move(opened).value();
  }
  std::string dbPath() const { return dir / (std::string(kId) + "/ideaweave.db"); }
  // Counts through a second, read-only connection, so the answer is what reached the database, not
  // what the store holds in memory. It stays -1 when the query cannot run, which tells a table not
  // yet made from an empty one.
  long long rows() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pictures", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }
  // Type and size are fixed whatever the bytes say, because the store is given them by its caller.
  // The key is left unset: putPicture fills it in from the bytes.
  store::Picture picture(const std::string& bytes) {
    store::Picture p;
    p.type = "image/png";
    p.width = 4;
    p.height = 3;
    p.bytes = bytes;
    return p;
  }

  TempDir dir;
  std::unique_ptr<store::StoreState> state;
};

TEST(PictureCodecs, Sha256AndBase64AsTheirStandardsDefineThem) {
  EXPECT_EQ(util::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(util::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(util::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15,625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(util::sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  // Holds every byte value once, so zero bytes and those above 127 go through the round trip too.
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
  }();
  // These lengths leave remainders of 0, 1 and 2 when divided by 3, which covers the three ways
  // base64 can end: no padding, two signs or one.
  for (std::size_t n : {0u, 1u, 2u, 3u, 255u, 256u}) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(util::base64Decode(util::base64Encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(util::base64Encode("fo"), "Zm8=");
  // In turn: padding left out, padding in the middle, a single digit that holds too few bits for a
  // byte, a character outside the alphabet, and padding at the start.
  for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm8*", "=m8A"}) {
    EXPECT_FALSE(util::base64Decode(bad)) << bad;
  }
}

TEST(PictureCheck, ReadsKindAndSizeFromTheHeaderAndRefusesWhatCannotBeShown) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string type;  // empty: refused with `error`
    std::uint32_t width, height;
    std::string error;
  };
  const std::string damaged(texts::kPictureDamaged);
  // The limits are met closely: 50001 × 1000 is 50,001,000 pixels, and 100000 × 100000 is a
  // product that does not fit in 32 bits. A megabyte is a million bytes here, so 26,000,029 bytes
  // are told as 26 MB. The PNG cut to 18 bytes ends after two of the width's four bytes.
  const Case cases[] = {
      {"PNG", png(640, 480), "image/png", 640, 480, ""},
      {"JPEG", jpeg(1024, 768), "image/jpeg", 1024, 768, ""},
      {"GIF", gif(32, 16), "image/gif", 32, 16, ""},
      {"WebP lossless", webpLossless(300, 200), "image/webp", 300, 200, ""},
      {"SVG", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>",
       "", 0, 0, std::string(texts::kPictureSvg)},
      {"SVG after spaces, in capitals", "  \n<SVG onload=\"x()\"></SVG>", "", 0, 0, std::string(texts::kPictureSvg)},
      {"text", "Chapter one", "", 0, 0, std::string(texts::kPictureNotImage)},
      {"nothing", "", "", 0, 0, std::string(texts::kPictureNotImage)},
      {"PNG cut short before its size", png(1, 1).substr(0, 18), "", 0, 0, damaged},
      {"PNG of no pixels", png(0, 10), "", 0, 0, damaged},
      {"JPEG without a frame", std::string("\xff\xd8\xff\xe0\x00\x02", 6), "", 0, 0, damaged},
      {"a decompression bomb", png(100000, 100000), "", 0, 0,
       "This picture is 100000 \u00d7 100000 pixels; pictures of up to 50 million pixels are taken."},
      {"just over the pixels", png(50001, 1000), "", 0, 0,
       "This picture is 50001 \u00d7 1000 pixels; pictures of up to 50 million pixels are taken."},
      {"over the size limit", png(10, 10, std::string(26 * 1000 * 1000, '\0')), "", 0, 0,
       "This picture is 26 MB; pictures of up to 25 MB are taken."},
  };
  for (const Case& c : cases) {
    auto kind = app::checkPicture(c.bytes);
    if (c.type.empty()) {
      ASSERT_FALSE(kind.ok()) << c.what;
      EXPECT_EQ(kind.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(kind.ok()) << c.what << ": " << kind.error();
      EXPECT_EQ(kind.value().type, c.type) << c.what;
      EXPECT_EQ(kind.value().width, c.width) << c.what;
      EXPECT_EQ(kind.value().height, c.height) << c.what;
    }
  }
}

TEST_F(PicturesTest, TheSameBytesAreStoredOnceUnderTheirDigest) {
  // Setup makes no table for pictures; the first putPicture does.
  EXPECT_EQ(rows(), -1) << "no table before the first picture";
  store::Picture first = picture(png(4, 3));
  auto added = store::putPicture(*state, first, 1000);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(first.key, util::sha256Hex(png(4, 3)));

  // The same bytes with a later time: the call succeeds, and writes the time of the row already
  // there, 1000, back into `again` in place of 5000.
  store::Picture again = picture(png(4, 3));
  ASSERT_TRUE(store::putPicture(*state, again, 5000).ok());
  EXPECT_EQ(again.key, first.key);
  EXPECT_EQ(again.added, 1000) << "the first row stays";
  EXPECT_EQ(rows(), 1);

  auto got = store::getPicture(*state, first.key);
  ASSERT_TRUE(got.ok() && got.value());
  EXPECT_EQ(got.value()->bytes, png(4, 3));
  EXPECT_EQ(got.value()->type, "image/png");
  EXPECT_EQ(got.value()->width, 4u);
  EXPECT_EQ(got.value()->height, 3u);
}

TEST_F(PicturesTest, AMissingKeyIsNoPictureAndNoError) {
  const std::string key(64, 'a');
  // With no table yet, the lookup must still succeed with an empty result, not pass on the
  // database's error.
  auto before = store::getPicture(*state, key);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before.value()) << "before any picture was stored";
  store::Picture p = picture(png(1, 1));
  ASSERT_TRUE(store::putPicture(*state, p, 1).ok());
  auto after = store::getPicture(*state, key);
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after.value());

  const shell::Response r = app::servePicture(*state, "/picture/" + key);
  EXPECT_TRUE(r.body.empty());
  // An absence must not be cached, since a picture with this digest may be stored later. The
  // headers are checked by position, so their order matters to this test.
  EXPECT_EQ(r.headers.at(1), std::make_pair(std::string("Cache-Control"), std::string("no-store")));
  const shell::Response found = app::servePicture(*state, "/picture/" + p.key);
  EXPECT_EQ(found.body, png(1, 1));
  EXPECT_EQ(found.mimeType, "image/png");
  // A key is the digest of its bytes, so what it names cannot change and may be kept for a year,
  // 31,536,000 seconds.
  EXPECT_EQ(found.headers.at(1),
            std::make_pair(std::string("Cache-Control"), std::string("public, max-age=31536000, immutable")));
  // The path ends in a key that exists, so an empty body shows that the whole path is checked and
  // not just its end.
  EXPECT_TRUE(app::servePicture(*state, "/picture/../" + p.key).body.empty());
}

// A picture stored on a full disk is not stored at all, and the notebook's
// words stored before are as they were; the failed write is no change from
// outside to the next save.
TEST(PicturesFaults, AFullDiskStoresNothingOfThePictureAndLosesNoWords) {
  TempDir dir;
  FaultyFiles files;
  auto opened = store::setup(dir.path(), kId);
  ASSERT_TRUE(opened.ok());
  store::StoreState& state = *opened.value();
  // The first guarded save gives the later one something to compare with. It has to come before
  // the writes start to fail.
  ASSERT_EQ(store::setIfUnchanged(state, app::kNotebookKey, "the words").value(), store::Outside::none);
  files.writes = FaultyFiles::Writes::full;
  store::Picture p;
  p.type = "image/png";
  p.bytes = png(2, 2, std::string(300000, 'x'));
  auto put = store::putPicture(state, p, 1);
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error(), "database or disk is full");
  files.writes = FaultyFiles::Writes::work;

  // The key is worked out from the bytes, as a failed putPicture need not have filled in `p.key`.
  auto got = store::getPicture(state, util::sha256Hex(p.bytes));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got.value());
  EXPECT_EQ(store::get(state, app::kNotebookKey).value(), "the words");
  EXPECT_EQ(store::setIfUnchanged(state, app::kNotebookKey, "more words").value(), store::Outside::none);
}

TEST_F(PicturesTest, StoringAPictureIsNoChangeFromOutsideToTheGuardedSave) {
  ASSERT_EQ(store::setIfUnchanged(*state, app::kNotebookKey, "{}").value(), store::Outside::none);
  // This writes to the same database between two guarded saves, so a guard that took any change of
  // the database for an outside one would fail here.
  store::Picture p = picture(png(8, 8));
  ASSERT_TRUE(store::putPicture(*state, p, 1).ok());
  EXPECT_EQ(store::setIfUnchanged(*state, app::kNotebookKey, "{\"a\":1}").value(), store::Outside::none);
}

// Only a picture older than the grace period that no value in the database
// and no backup names goes.
TEST_F(PicturesTest, OnlyPicturesNothingNamesGoAfterTheGracePeriod) {
  // A fixed time keeps the test independent of the clock. Ages of 31 and 29 days lie on either
  // side of the grace period.
  const std::int64_t now = 100 * kDay;
  const std::int64_t old = now - 31 * kDay;
  // Each call needs its own `tail`: equal bytes would share one row, which keeps the time of the
  // first.
  auto stored = [&](const std::string& tail, std::int64_t when) {
    store::Picture p = picture(png(2, 2, tail));
    EXPECT_TRUE(store::putPicture(*state, p, when).ok());
    return p.key;
  };
  const std::string unused = stored("unused", old);
  const std::string recent = stored("recent", now - 29 * kDay);
  const std::string onPage = stored("on a page", old);
  const std::string inHistory = stored("in a page's history", old);
  const std::string inBackup = stored("in a backup", old);
  const std::string backups = dir / "backups";
  std::filesystem::create_directories(backups);
  // In the backup the picture's address stands inside a JSON string with its quotes escaped, so
  // the search must find the key in that form too.
  writeFile(backups + "/ideaweave-backup.json", "{\"pages\":{\"a\":{\"content\":\"<img src=\\\"/picture/" + inBackup + "\\\">\"}}}");

  ASSERT_TRUE(store::set(*state, app::kNotebookKey, "<img src=\"/picture/" + onPage + "\">").ok());
  // The history table is made by hand over another connection, which is closed before the
  // collection so that it holds no lock.
  sqlite3* db = nullptr;
  sqlite3_open(dbPath().c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE page_history (page TEXT, content TEXT)", nullptr, nullptr, nullptr);
  const std::string row = "INSERT INTO page_history VALUES ('a', '<img src=\"/picture/" + inHistory + "\">')";
  sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);

  auto removed = app::collectPictures(*state, backups, now);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed.value(), 1u);
  // The count alone would not say which picture went, so the four that must stay and the one that
  // must go are looked up by key.
  for (const std::string& key : {recent, onPage, inHistory, inBackup}) {
    EXPECT_TRUE(store::getPicture(*state, key).value()) << key;
  }
  EXPECT_FALSE(store::getPicture(*state, unused).value());
}

TEST_F(PicturesTest, StorePictureChecksTheBytesBeforeStoringAnything) {
  struct Case {
    const char* what;
    nlohmann::json args;
    std::string error;  // empty: stored
  };
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>";
  const Case cases[] = {
      {"a PNG", {{"data", util::base64Encode(png(5, 6))}}, ""},
      {"an SVG", {{"data", util::base64Encode(svg)}}, std::string(texts::kPictureSvg)},
      {"a bomb", {{"data", util::base64Encode(png(30000, 30000))}},
       "This picture is 30000 \u00d7 30000 pixels; pictures of up to 50 million pixels are taken."},
      {"not base64", {{"data", "not base64!"}}, std::string(texts::kPictureNotBase64)},
  };
  // One case is accepted, and the checks after the refusals expect its 5 × 6 picture by name;
  // another accepted case would need its own expected values.
  for (const Case& c : cases) {
    const shell::Reply r = app::handleCommand(*state, "store_picture", c.args);
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_EQ(r.value, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.what << ": " << r.value;
    EXPECT_EQ(r.value["key"], util::sha256Hex(png(5, 6)));
    EXPECT_EQ(r.value["width"], 5);
    EXPECT_EQ(r.value["height"], 6);
    const shell::Reply read = app::handleCommand(*state, "read_picture", {{"key", r.value["key"]}});
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value["data"], util::base64Encode(png(5, 6)));
    EXPECT_EQ(read.value["type"], "image/png");
  }
  // One row after four commands: the three refused ones stored nothing.
  EXPECT_EQ(rows(), 1);
  // A well-formed key that names nothing is answered with success and null, while a malformed one
  // is an error.
  const shell::Reply missing = app::handleCommand(*state, "read_picture", {{"key", std::string(64, 'b')}});
  EXPECT_TRUE(missing.ok && missing.value.is_null());
  const shell::Reply bad = app::handleCommand(*state, "read_picture", {{"key", "../x"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "../x is no picture's key");
}

}  // namespace
