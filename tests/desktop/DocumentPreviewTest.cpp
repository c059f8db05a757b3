// What the thumbnailer and the preview program read of a document: the
// preview picture and the notes of the current format, nothing else, within
// caps; the notes' line and the thumbnail's layout.
#include "desktop/DesktopFixtures.h"
#include "desktop/DocumentPreview.h"
#include "formats/ChunkKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velmora::desktop::DocumentPreview;
using velmora::desktop::MemorySource;
using velmora::desktop::PreviewLimits;
using velmora::desktop::PreviewStatus;
using velmora::desktop::readDocumentPreview;
using velmora::desktop::thumbnailLayout;
using velmora::desktop::ThumbnailLayout;
using namespace velmora::testing;

namespace {

DocumentPreview readBytes(const platform::Bytes& bytes, const PreviewLimits& limits = {}) {
    return readDocumentPreview(MemorySource(bytes.data(), bytes.size()), limits);
}

// Counts the bytes it hands out.
class CountingSource final : public velmora::desktop::ByteSource {
public:
    explicit CountingSource(const platform::Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
    std::uint64_t size() const override { return memory_.size(); }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override {
        read_ += length;
        return memory_.read(offset, out, length);
    }
    std::uint64_t bytesRead() const { return read_; }

private:
    MemorySource memory_;
    mutable std::uint64_t read_ = 0;
};

// A minimal document by hand: banner, version, picture.
platform::Bytes handMadeDocument(const platform::Bytes& picture, std::uint32_t version = 7) {
    platform::Bytes out;
    appendChunk(out, "VMRX", std::string_view("Velmora document, file version 7\n"));
    appendChunk(out, "FVER", uint32Payload(version));
    appendChunk(out, "PREV", picture);
    return out;
}

} // namespace

TEST(DocumentPreview, ReadsThePictureAndNotesTheWriterStored) {
    const platform::Bytes picture = encodePicture(quadrantPicture(64, 48), "PNG");
    const DocumentPreview read = readBytes(writtenDocument(picture, "First paragraph\n\nsecond line\nend"));
    ASSERT_EQ(read.status, PreviewStatus::Read) << read.message;
    ASSERT_TRUE(read.picture);
    EXPECT_EQ(*read.picture, picture);
    EXPECT_EQ(read.notes, "First paragraph\n\nsecond line\nend");
}

TEST(DocumentPreview, ADocumentWithoutNotesOrPictureIsReadWithout) {
    const DocumentPreview noNotes = readBytes(writtenDocument(encodePicture(quadrantPicture(8, 8), "JPEG"), {}));
    ASSERT_TRUE(noNotes.ok()) << noNotes.message;
    EXPECT_TRUE(noNotes.picture);
    EXPECT_FALSE(noNotes.notes);
    const DocumentPreview nothing = readBytes(writtenDocument({}, {}));
    ASSERT_TRUE(nothing.ok()) << nothing.message;
    EXPECT_FALSE(nothing.picture);
    EXPECT_FALSE(nothing.notes);
}

// Only the chunk headers of the top level, the version and the two payloads
// are read: not the measured pattern, nor the settings.
TEST(DocumentPreview, ReadsOnlyTheHeadersAndTheChunksItNeeds) {
    const platform::Bytes picture = encodePicture(quadrantPicture(8, 6), "PNG");
    const platform::Bytes document = writtenDocument(picture, "Some notes");
    std::uint64_t headers = 0, notes = 0, p = 0;
    while (p < document.size()) {
        const std::uint32_t length = velmora::loadLittleEndian<std::uint32_t>(document.data() + p + 4);
        if (std::string_view(reinterpret_cast<const char*>(document.data() + p), 4) == "NOTE") notes = length;
        headers += 8;
        p += 8 + length;
    }
    const CountingSource source(document);
    ASSERT_TRUE(readDocumentPreview(source).ok());
    EXPECT_EQ(source.bytesRead(), headers + 4 + picture.size() + notes);
    EXPECT_LT(source.bytesRead(), document.size() / 2);
}

// Anything but a whole document of the current format is refused, and the
// notes and picture of a damaged one are not shown even when whole.
TEST(DocumentPreview, RefusesWhatIsNoWholeDocumentOfTheCurrentFormat) {
    const platform::Bytes picture = encodePicture(quadrantPicture(16, 12), "PNG");
    const platform::Bytes document = writtenDocument(picture, "Notes");
    platform::Bytes cutInLastChunk(document.begin(), document.end() - 1);
    platform::Bytes cutInHeader = document;
    cutInHeader.insert(cutInHeader.end(), {'W', 'I', 'N'});
    platform::Bytes runsPastEnd = handMadeDocument(picture);
    appendChunk(runsPastEnd, "PLOT", std::string_view("abc"));
    velmora::storeLittleEndian<std::uint32_t>(runsPastEnd.data() + runsPastEnd.size() - 7, 0xFFFFFFFFu);
    const std::string text = "Velmora document, file version 7";
    const struct {
        const char* what;
        platform::Bytes bytes;
        PreviewStatus status;
    } cases[] = {
        {"empty", {}, PreviewStatus::NotADocument},
        {"text", platform::Bytes(text.begin(), text.end()), PreviewStatus::NotADocument},
        {"a PNG file", picture, PreviewStatus::NotADocument},
        {"version 6", handMadeDocument(picture, 6), PreviewStatus::NotADocument},
        {"version 8", handMadeDocument(picture, 8), PreviewStatus::NotADocument},
        {"last chunk cut", cutInLastChunk, PreviewStatus::Damaged},
        {"bytes left over", cutInHeader, PreviewStatus::Damaged},
        {"length of 2^32 - 1", runsPastEnd, PreviewStatus::Damaged},
    };
    for (const auto& c : cases) {
        const DocumentPreview read = readBytes(c.bytes);
        EXPECT_EQ(read.status, c.status) << c.what << ": " << read.message;
        EXPECT_FALSE(read.picture) << c.what;
        EXPECT_FALSE(read.notes) << c.what;
        EXPECT_FALSE(read.message.empty()) << c.what;
    }
}

// A last chunk with an empty payload is a whole chunk; the last of a repeated key stands.
TEST(DocumentPreview, EmptyLastChunkAndRepeatedKeys) {
    const platform::Bytes first = encodePicture(quadrantPicture(4, 4), "PNG");
    const platform::Bytes second = encodePicture(quadrantPicture(6, 2), "PNG");
    platform::Bytes bytes = handMadeDocument(first);
    appendChunk(bytes, "PREV", second);
    appendChunk(bytes, "ENDS", std::string_view());
    const DocumentPreview read = readBytes(bytes);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(read.picture, second);
}

TEST(DocumentPreview, CapsTheFileThePictureTheNotesAndTheChunks) {
    const platform::Bytes picture = encodePicture(quadrantPicture(64, 48), "PNG");
    const platform::Bytes document = writtenDocument(picture, "Notes of the sample");
    platform::Bytes manyChunks = handMadeDocument(picture);
    for (int i = 0; i < 20; ++i) appendChunk(manyChunks, "PADD", std::string_view());
    PreviewLimits file, pictureCap, notesCap, chunks;
    file.maxFileSize = document.size() - 1;
    pictureCap.maxPictureBytes = picture.size() - 1;
    notesCap.maxNotesBytes = 8;
    chunks.maxChunks = 10;
    const struct {
        const char* what;
        const platform::Bytes& bytes;
        PreviewLimits limits;
    } cases[] = {{"file", document, file},
                 {"picture", document, pictureCap},
                 {"notes", document, notesCap},
                 {"chunks", manyChunks, chunks}};
    for (const auto& c : cases) {
        const DocumentPreview read = readBytes(c.bytes, c.limits);
        EXPECT_EQ(read.status, PreviewStatus::TooLarge) << c.what << ": " << read.message;
        EXPECT_FALSE(read.picture) << c.what;
    }
    PreviewLimits exact;
    exact.maxFileSize = document.size();
    exact.maxPictureBytes = picture.size();
    EXPECT_TRUE(readBytes(document, exact).ok());
}

TEST(DocumentPreview, PayloadsThatAreNoPictureOrNoRtfAreLeftOut) {
    platform::Bytes bytes = handMadeDocument({'G', 'I', 'F', '8', '9', 'a', 0, 0});
    appendChunk(bytes, "NOTE", std::string_view("plain text, no RTF"));
    const DocumentPreview read = readBytes(bytes);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_FALSE(read.picture);
    EXPECT_FALSE(read.notes);
}

TEST(DocumentPreview, FilesThatCannotBeReadAreRefusedWithoutBlocking) {
    const ScratchFolder folder;
    const std::string fifo = folder.file("pipe.vmrx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder.file("missing.vmrx"), folder.path(), fifo}) {
        const DocumentPreview read = readDocumentPreview(path);
        EXPECT_EQ(read.status, PreviewStatus::Unreadable) << path;
        EXPECT_NE(read.message.find(path), std::string::npos) << read.message;
    }
    const std::string document = folder.write("a.vmrx", writtenDocument(encodePicture(quadrantPicture(8, 8), "PNG"), "n"));
    EXPECT_TRUE(readDocumentPreview(document).ok());
}

TEST(NotesLine, ParagraphBreaksBecomePilcrowsAndLineFeedsSpaces) {
    const struct {
        std::string notes;
        std::optional<std::string> line;
    } cases[] = {
        {"First paragraph\n\nsecond line\nend", "First paragraph \xC2\xB6 second line end"},
        {"a\n\n\nb", "a \xC2\xB6  b"},
        {"\n\n\n\n", " \xC2\xB6  \xC2\xB6 "},
        {"one line", "one line"},
        {"\n", " "},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora::desktop::notesLine(c.notes), c.line) << c.notes;
}

// The picture keeps its aspect inside the largest size, less 4 pixels on the
// two sides along which it is the wider; worked by hand.
TEST(ThumbnailLayout, FitsThePictureKeepingItsAspect) {
    const struct {
        int pw, ph, w, h;
        ThumbnailLayout layout;
    } cases[] = {
        // 4:3 in a square: 248 wide, 480 × 248/640 = 186 high.
        {640, 480, 256, 256, {256, 186, 4, 0, 248, 186}},
        // A square in 2:1: the height limits, 256 − 8 = 248.
        {480, 480, 512, 256, {248, 256, 0, 4, 248, 248}},
        // Equal ratios take the top and bottom margin: 292 high, 640 × 292/480 = 389.3 wide.
        {640, 480, 400, 300, {389, 300, 0, 4, 389, 292}},
        // Scaled up: 64 × 48 to 120 × 90 inside 128.
        {64, 48, 128, 128, {128, 90, 4, 0, 120, 90}},
        // A sliver keeps at least one pixel.
        {1, 1000, 128, 128, {1, 128, 0, 4, 1, 120}},
    };
    for (const auto& c : cases) {
        const std::optional<ThumbnailLayout> got = thumbnailLayout(c.pw, c.ph, c.w, c.h);
        ASSERT_TRUE(got) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->width, c.layout.width) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->height, c.layout.height) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->x, c.layout.x) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->y, c.layout.y) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->pictureWidth, c.layout.pictureWidth) << c.pw << "x" << c.ph;
        EXPECT_EQ(got->pictureHeight, c.layout.pictureHeight) << c.pw << "x" << c.ph;
        EXPECT_LE(std::max(got->width, got->height), std::max(c.w, c.h));
    }
    EXPECT_FALSE(thumbnailLayout(0, 480, 256, 256));
    EXPECT_FALSE(thumbnailLayout(640, 480, 0, 0));
    EXPECT_FALSE(thumbnailLayout(640, 480, 8, 8)); // no room inside the margins
}

#include "support/FuzzSeeds.h"

namespace {

void saveDocumentSeeds(const velmora::test::SeedSaver& save) {
    save("picture-and-notes.vmrx",
         writtenDocument(encodePicture(quadrantPicture(8, 6), "PNG"), "First\n\nsecond\nthird", false));
    save("jpeg-no-notes.vmrx", writtenDocument(encodePicture(quadrantPicture(8, 8), "JPEG"), {}, false));
    save("no-picture.vmrx", writtenDocument({}, "Notes only", false));
    platform::Bytes cut = writtenDocument(encodePicture(quadrantPicture(4, 4), "PNG"), "n", false);
    cut.resize(cut.size() - 3);
    save("cut.vmrx", cut);
}

} // namespace

VELMORA_FUZZ_SEEDS(preview_document) { saveDocumentSeeds(save); }
VELMORA_FUZZ_SEEDS(thumbnail_document) { saveDocumentSeeds(save); }
