// The desktop's thumbnail of a file: MD5 and CRC-32 against their published
// check values, file URIs against those of the desktop's own library (kept
// here as a table), the PNG text reader on a PNG written by an independent
// writer and on its damaged forms, and the look-up in a thumbnail cache made
// in a fresh folder named by XDG_CACHE_HOME.
#include "platform/FilePreview.h"
#include "platform/Checksums.h"
#include "platform/FileURI.h"
#include "platform/Files.h"
#include "platform/PngText.h"
#include "support/ScratchDir.h"
#include "support/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace platform;

namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// RFC 1321, appendix A.5.
TEST(Checksums, MD5OfTheRFCTestSuite) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Hex(c.text), c.digest) << '"' << c.text << '"';
    // The example of the Thumbnail Managing Standard: its file name in the cache.
    EXPECT_EQ(md5Hex("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
    // Lengths around the padding's boundary, digests from Python's hashlib.
    const struct {
        std::size_t length;
        const char* digest;
    } lengths[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(md5Hex(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Checksums, CRC32CheckValueAndContinuation) {
    const Bytes check = bytesOf("123456789");
    EXPECT_EQ(crc32(check), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    // Continued over a split, it is the CRC of the whole.
    EXPECT_EQ(crc32(std::span(check).subspan(4), crc32(std::span(check).first(4))), 0xCBF43926u);
    // PNG's empty IEND chunk carries AE 42 60 82.
    EXPECT_EQ(crc32(bytesOf("IEND")), 0xAE426082u);
}

// The URIs that GLib's g_filename_to_uri gives for the same paths.
TEST(FileURI, PercentEncodingAsTheDesktopWritesIt) {
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/tmp/a b.png", "file:///tmp/a%20b.png"},
        {"/home/j\xC3\xBCrgen/\xC3\xBC.xy", "file:///home/j%C3%BCrgen/%C3%BC.xy"},
        {"/d/\xE6\x97\xA5\xE6\x9C\xAC.cif", "file:///d/%E6%97%A5%E6%9C%AC.cif"},
        {"/d/!$&'()*+,;=:@~-._", "file:///d/!$&'()*+,%3B=:@~-._"},
        {"/d/\"#%<>?[\\]^`{|}", "file:///d/%22%23%25%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
        {"/d/a%20b", "file:///d/a%2520b"},
        {"/d/\x7F\x01", "file:///d/%7F%01"},
        {"/", "file:///"},
        // Resolved as text, without following links.
        {"/a/./b/../c", "file:///a/c"},
        {"//a//b/", "file:///a/b"},
        {"/../x", "file:///x"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileURIForPath(c.path), c.uri) << c.path;
    EXPECT_EQ(fileURIForPath(""), "");
}

TEST(FileURI, ARelativePathStandsUnderTheWorkingFolder) {
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const std::string base = std::string(cwd) == "/" ? std::string() : std::string(cwd);
    EXPECT_EQ(absoluteNormalPath("x/./y/../z.xy"), base + "/x/z.xy");
    EXPECT_EQ(absoluteNormalPath(""), "");
}

// A 1 × 1 grey PNG with two text chunks around its picture data, written by
// Python's zlib and struct (CRCs included).
const Bytes kTextPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00,
    0x00, 0x00, 0x1f, 0x74, 0x45, 0x58, 0x74, 0x54, 0x68, 0x75, 0x6d, 0x62, 0x3a, 0x3a, 0x55, 0x52, 0x49,
    0x00, 0x66, 0x69, 0x6c, 0x65, 0x3a, 0x2f, 0x2f, 0x2f, 0x74, 0x6d, 0x70, 0x2f, 0x61, 0x25, 0x32, 0x30,
    0x62, 0x2e, 0x78, 0x79, 0xe3, 0x45, 0x3f, 0xae, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xcd, 0x72, 0xb6, 0x00, 0x00, 0x00, 0x17,
    0x74, 0x45, 0x58, 0x74, 0x54, 0x68, 0x75, 0x6d, 0x62, 0x3a, 0x3a, 0x4d, 0x54, 0x69, 0x6d, 0x65, 0x00,
    0x31, 0x37, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x15, 0x74, 0x6b, 0x20, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// kTextPng with one chunk of the given type and data put before IEND.
Bytes withChunkBeforeEnd(std::string_view type, const Bytes& data) {
    Bytes png(kTextPng.begin(), kTextPng.end() - 12);
    velmora::test::appendPngChunk(png, type, data);
    velmora::test::appendPngChunk(png, "IEND", {});
    return png;
}

TEST(PngText, ReadsTheTextChunksOfAWholePng) {
    const auto texts = pngTextChunks(kTextPng);
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts,
              (std::vector<PngText>{{"Thumb::URI", "file:///tmp/a%20b.xy"}, {"Thumb::MTime", "1700000000"}}));
    // Latin-1 bytes are kept as they are; an empty text is allowed.
    Bytes latin = bytesOf("Title");
    latin.push_back(0);
    latin.push_back(0xE9);
    const auto more = pngTextChunks(withChunkBeforeEnd("tEXt", latin));
    ASSERT_TRUE(more);
    ASSERT_EQ(more->size(), 3u);
    EXPECT_EQ(more->back().text, "\xE9");
    Bytes empty = bytesOf("Comment");
    empty.push_back(0);
    EXPECT_TRUE(pngTextChunks(withChunkBeforeEnd("tEXt", empty)));
}

TEST(PngText, DamagedFilesAnswerNothing) {
    const auto flipped = [](std::size_t at) {
        Bytes png = kTextPng;
        png[at] ^= 0x01;
        return png;
    };
    Bytes noZero = bytesOf("Thumb::URI file:///x");
    Bytes longKeyword(80, 'k');
    longKeyword.push_back(0);
    Bytes twoZeros = bytesOf("Key");
    twoZeros.push_back(0);
    twoZeros.push_back('a');
    twoZeros.push_back(0);
    Bytes emptyKeyword = {0, 'a'};
    Bytes trailing = kTextPng;
    trailing.push_back(0);
    Bytes ihdrSecond(kTextPng.begin(), kTextPng.begin() + 8);
    velmora::test::appendPngChunk(ihdrSecond, "tEXt", bytesOf(std::string_view("a\0b", 3)));
    ihdrSecond.insert(ihdrSecond.end(), kTextPng.begin() + 8, kTextPng.end());
    Bytes badType = withChunkBeforeEnd("t3Xt", {});
    Bytes hugeLength = kTextPng;
    hugeLength[33] = 0x80; // the first tEXt's length above 2^31 - 1
    const struct {
        const char* what;
        Bytes png;
    } cases[] = {
        {"signature", flipped(1)},
        {"IHDR's CRC", flipped(30)},
        {"a text byte under its CRC", flipped(60)},
        {"picture data under its CRC", flipped(90)},
        {"IEND's CRC", flipped(144)},
        {"tEXt without a zero byte", withChunkBeforeEnd("tEXt", noZero)},
        {"keyword of 80 bytes", withChunkBeforeEnd("tEXt", longKeyword)},
        {"empty keyword", withChunkBeforeEnd("tEXt", emptyKeyword)},
        {"zero byte in the text", withChunkBeforeEnd("tEXt", twoZeros)},
        {"IEND with data", withChunkBeforeEnd("IEND", {0})},
        {"bytes after IEND", trailing},
        {"IHDR not first", ihdrSecond},
        {"chunk type not letters", badType},
        {"length beyond 2^31 - 1", hugeLength},
        {"empty", {}},
    };
    for (const auto& c : cases) EXPECT_FALSE(pngTextChunks(c.png)) << c.what;
    // Cut anywhere, it answers nothing.
    for (std::size_t n = 0; n < kTextPng.size(); ++n)
        EXPECT_FALSE(pngTextChunks(std::span(kTextPng).first(n))) << n << " bytes";
    // Larger than the cap.
    EXPECT_FALSE(pngTextChunks(kTextPng, kTextPng.size() - 1));
    EXPECT_TRUE(pngTextChunks(kTextPng, kTextPng.size()));
}

Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
    return out;
}

// Thumbnails written by other desktops keep long texts compressed (zTXt) or
// as international text (iTXt). The chunks' data were made by Python's zlib.
TEST(PngText, CompressedAndInternationalTextsAreRead) {
    const struct {
        const char* type;
        const char* data;
        PngText read;
    } good[] = {
        {"zTXt",
         "5468756d623a3a5552490000789c4bcbcc49b5d2d7d7cfc8cf4dd52f2d4e2dd24f543532c8c9cf4b075269f93929a94540465e"
         "2250b6b034b1a8a40ac82b4ecc2dc849d54bce4c03008e1c1530",
         {"Thumb::URI", "file:///home/user/a%20long%20folder%20name/quartz%20sample.cif"}},
        {"iTXt", "5468756d623a3a4d54696d650001000000789c3334378002000aa301e9", {"Thumb::MTime", "1700000000"}},
        {"iTXt", "5469746c65000000656e00546974656c00517561727a20ceb1", {"Title", "Quarz \u03b1"}},
    };
    for (const auto& c : good) {
        const auto texts = pngTextChunks(withChunkBeforeEnd(c.type, fromHex(c.data)));
        ASSERT_TRUE(texts) << c.type;
        EXPECT_EQ(texts->back(), c.read) << c.type;
    }
    const struct {
        const char* what;
        const char* type;
        Bytes data;
    } bad[] = {
        {"inflates beyond the cap", "zTXt",
         fromHex("436f6d6d656e740000789cedc13101000000c2a0aceb5fc2129e400100000000000000000000000000000000000000000000"
                 "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000006f03470aa17a")},
        {"bytes after the stream", "zTXt", fromHex("436f6d6d656e740000789c4b4c4a0600024d012700")},
        {"stream cut short", "zTXt", fromHex("436f6d6d656e740000789c4b4c4a4e494d4bcf00000e")},
        {"unknown method", "zTXt", fromHex("436f6d6d656e740001789c4b4c4a0600024d0127")},
        {"no method byte", "zTXt", fromHex("436f6d6d656e7400")},
        {"compression flag 2", "iTXt", fromHex("5469746c65000200656e00546974656c00517561727a")},
        {"no translated keyword", "iTXt", fromHex("5469746c65000000656e")},
    };
    for (const auto& c : bad) EXPECT_FALSE(pngTextChunks(withChunkBeforeEnd(c.type, c.data))) << c.what;
}

TEST(FilePreview, FolderOrderForTheAskedSize) {
    const struct {
        int pixels;
        std::array<int, 4> order;
    } cases[] = {
        {1, {0, 1, 2, 3}},   {128, {0, 1, 2, 3}}, {129, {1, 2, 3, 0}},  {300, {2, 3, 1, 0}},
        {512, {2, 3, 1, 0}}, {513, {3, 2, 1, 0}}, {1024, {3, 2, 1, 0}}, {5000, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(thumbnailFolderOrder(c.pixels), c.order) << c.pixels;
}

// A thumbnail cache of the test's own and a data file beside it (with a
// space and a non-ASCII letter in its name).
class ThumbnailCache : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cache_.valid());
        ASSERT_FALSE(scratch_.path().empty());
        file_ = scratch_.file("scan d\xC3\xA9"
                              "cor.xy",
                              "10 1\n20 2\n");
        mtime_ = velmora::test::modificationTime(file_);
        ASSERT_GT(mtime_, 0);
        uri_ = fileURIForPath(file_);
    }
    static Bytes thumbnail(const std::vector<PngText>& texts, std::uint8_t shade = 0x80) {
        return velmora::test::thumbnailPng(texts, shade);
    }
    Bytes validThumbnail(std::uint8_t shade = 0x80) const {
        return velmora::test::validThumbnailPng(file_, shade);
    }
    std::string cachePath(const char* folder) const { return cache_.pathFor(folder, file_); }
    void put(const char* folder, const Bytes& png) const { ASSERT_TRUE(cache_.put(folder, file_, png)); }
    std::optional<Bytes> preview(Size size = {300, 300}) const { return filePreview(file_, size, false); }

    velmora::test::ScopedThumbnailCache cache_;
    velmora::test::ScratchDir scratch_{"thumbs"};
    std::string file_, uri_;
    long long mtime_ = 0;
};

TEST_F(ThumbnailCache, OnlyAThumbnailOfThisFileAsItIsNowIsShown) {
    EXPECT_EQ(uri_.rfind("file://", 0), 0u);
    EXPECT_NE(uri_.find("scan%20d%C3%A9cor.xy"), std::string::npos);
    const std::string mtime = std::to_string(mtime_);
    Bytes damaged = validThumbnail();
    damaged[damaged.size() - 20] ^= 0x40;
    const Bytes valid = validThumbnail();
    const struct {
        const char* what;
        Bytes png;
        bool shown;
    } cases[] = {
        {"valid", valid, true},
        {"valid, keys in the other order", thumbnail({{"Thumb::MTime", mtime}, {"Thumb::URI", uri_}}), true},
        {"stale modification time",
         thumbnail({{"Thumb::URI", uri_}, {"Thumb::MTime", std::to_string(mtime_ - 1)}}), false},
        {"another file's URI", thumbnail({{"Thumb::URI", uri_ + "x"}, {"Thumb::MTime", mtime}}), false},
        {"URI only", thumbnail({{"Thumb::URI", uri_}}), false},
        {"modification time only", thumbnail({{"Thumb::MTime", mtime}}), false},
        {"a second, foreign URI",
         thumbnail({{"Thumb::URI", uri_}, {"Thumb::MTime", mtime}, {"Thumb::URI", "file:///x"}}), false},
        {"modification time with a fraction",
         thumbnail({{"Thumb::URI", uri_}, {"Thumb::MTime", mtime + ".5"}}), false},
        {"damaged picture data", damaged, false},
        {"cut short", Bytes(valid.begin(), valid.end() - 5), false},
        {"not a PNG", bytesOf("not a picture"), false},
    };
    for (const auto& c : cases) {
        put("x-large", c.png);
        const std::optional<Bytes> got = preview();
        if (c.shown) {
            EXPECT_EQ(got, c.png) << c.what;
        } else {
            EXPECT_FALSE(got) << c.what;
        }
    }
    // The same file's thumbnail after the file changed is stale.
    put("x-large", valid);
    ASSERT_TRUE(preview());
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime_ + 10), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    EXPECT_FALSE(preview());
}

TEST_F(ThumbnailCache, TheFittingSizeFirstThenLargerThenSmaller) {
    // Only smaller ones: the larger of them.
    put("normal", validThumbnail(1));
    put("large", validThumbnail(2));
    EXPECT_EQ(preview(), validThumbnail(2));
    // A larger one goes before the smaller ones, the fitting one before all.
    put("xx-large", validThumbnail(4));
    EXPECT_EQ(preview(), validThumbnail(4));
    put("x-large", validThumbnail(3));
    EXPECT_EQ(preview(), validThumbnail(3));
    // An invalid one is passed over.
    put("x-large", thumbnail({{"Thumb::URI", uri_}, {"Thumb::MTime", "0"}}));
    EXPECT_EQ(preview(), validThumbnail(4));
    // The longer side decides; small sizes take the normal folder.
    EXPECT_EQ(preview({100, 20}), validThumbnail(1));
    EXPECT_EQ(preview({20, 200}), validThumbnail(2));
    // Icon style is not drawn here: the same picture.
    EXPECT_EQ(filePreview(file_, {300, 300}, true), validThumbnail(4));
}

TEST_F(ThumbnailCache, NothingForWhatIsNoReadableFileOrNoPictureInTheCache) {
    put("x-large", validThumbnail());
    ASSERT_TRUE(preview());
    // Sizes without pixels.
    EXPECT_FALSE(preview({0, 0}));
    EXPECT_FALSE(preview({NAN, 300}));
    EXPECT_FALSE(preview({300, NAN}));
    EXPECT_FALSE(preview({300, -1}));
    EXPECT_FALSE(preview({INFINITY, 300}));
    // Paths that are no readable file.
    EXPECT_FALSE(filePreview("", {300, 300}, false));
    EXPECT_FALSE(filePreview(scratch_.path("missing.xy"), {300, 300}, false));
    EXPECT_FALSE(filePreview(scratch_.path(), {300, 300}, false));
    if (geteuid() != 0) { // root reads any file
        ASSERT_EQ(chmod(file_.c_str(), 0), 0);
        EXPECT_FALSE(preview());
        ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    }
    // A thumbnail that is a link, even to a valid picture, is not followed.
    const std::string elsewhere = scratch_.path("elsewhere.png");
    ASSERT_TRUE(writeFileAtomically(elsewhere, validThumbnail()));
    ASSERT_EQ(unlink(cachePath("x-large").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), cachePath("x-large").c_str()), 0);
    EXPECT_FALSE(preview());
    // Without the cache folder at all.
    std::filesystem::remove_all(cache_.folder());
    EXPECT_FALSE(preview());
    // The cache folder is found under HOME when XDG_CACHE_HOME is unset or relative.
    ASSERT_EQ(setenv("XDG_CACHE_HOME", "relative/cache", 1), 0);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(thumbnailCacheDirectory(), std::string(home && *home ? home : ".") + "/.cache/thumbnails");
}

} // namespace
