/*
 * Takes a picture and plain-text notes out of a chunk file through a ByteSource, and works out how
 * to show them in little space. The walk over the headers just records where the wanted payloads
 * lie; these are loaded once the chunks have been followed to the exact end and the version has
 * matched. The first problem ends the reading with a status and a message but no partial content.
 * notesLine and thumbnailLayout work on their arguments alone.
 */
#include "desktop/DocumentPreview.h"

#include "formats/ChunkKey.h"
#include "platform/NumberText.h"
#include "platform/Rtf.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::desktop {

namespace {

constexpr std::int32_t kCurrentFileVersion = 7;

struct Place {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

DocumentPreview failure(PreviewStatus status, std::string message) {
    DocumentPreview out;
    out.status = status;
    out.message = std::move(message);
    return out;
}

unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

// ---- sources ---------------------------------------------------------------------------------

bool MemorySource::read(std::uint64_t offset, void* out, std::size_t length) const {
    // Comparing with size_ - offset avoids the sum offset + length, which could wrap round. With
    // 10 bytes, offset 8 and length 3, the test 3 > 2 refuses the read.
    if (offset > size_ || length > size_ - offset) return false;
    if (length > 0) std::memcpy(out, data_ + offset, length);
    return true;
}

FileSource::FileSource(const std::string& path) {
    // Not blocking, so that a named pipe does not hold the open; refused below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    // fstat asks about the descriptor already open, so the file checked is the one read later,
    // even if the path is replaced meanwhile.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        error_ = "not a regular file";
        ::close(fd_);
        // Back at -1, isOpen() is false and the destructor does not close a number that may by
        // then belong to another file.
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileSource::read(std::uint64_t offset, void* out, std::size_t length) const {
    if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
    auto* p = static_cast<std::uint8_t*>(out);
    while (length > 0) {
        // pread may deliver fewer bytes than asked, so the loop carries on from where the last
        // call stopped until the length is used up.
        const ssize_t got = ::pread(fd_, p, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false; // an error, or the file shrank
        p += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------------

DocumentPreview readDocumentPreview(const std::string& path, const PreviewLimits& limits) {
    const FileSource file(path);
    if (!file.isOpen()) return failure(PreviewStatus::Unreadable, path + ": " + file.error());
    return readDocumentPreview(file, limits);
}

DocumentPreview readDocumentPreview(const ByteSource& source, const PreviewLimits& limits) {
    const std::uint64_t n = source.size();
    if (n > limits.maxFileSize)
        return failure(PreviewStatus::TooLarge, platform::format("the file has %llu bytes, more than the %llu read",
                                                                 ull(n), ull(limits.maxFileSize)));
    // The top level's headers only; a repeated key: the last one stands.
    std::optional<Place> picture, notes, version;
    std::uint64_t p = 0;
    std::size_t count = 0;
    while (n - p >= kChunkHeaderSize) {
        if (++count > limits.maxChunks)
            return failure(PreviewStatus::TooLarge,
                           platform::format("the file has more than %zu chunks", limits.maxChunks));
        std::uint8_t header[kChunkHeaderSize];
        if (!source.read(p, header, sizeof header))
            return failure(PreviewStatus::Unreadable, "the file cannot be read");
        const ChunkKey key = ChunkKey::fromBytes(header);
        const std::uint32_t length = loadLittleEndian<std::uint32_t>(header + 4);
        if (count == 1 && !(key == ChunkKey("VMRX")))
            return failure(PreviewStatus::NotADocument, "not a Velmora document");
        // The loop condition left room for the header, so this subtraction cannot wrap. With 20
        // bytes after the header, a length of 20 passes and 21 fails. The check also keeps p from
        // passing n when it moves on, which the loop's own n - p relies on.
        if (length > n - p - kChunkHeaderSize)
            return failure(PreviewStatus::Damaged, "a chunk of the document runs past its end");
        const Place place{p + kChunkHeaderSize, length};
        if (key == ChunkKey("PREV")) picture = place;
        else if (key == ChunkKey("NOTE")) notes = place;
        else if (key == ChunkKey("FVER")) version = place;
        p += kChunkHeaderSize + length;
    }
    if (count == 0) return failure(PreviewStatus::NotADocument, "not a Velmora document");
    // The walk stops when less than a header is left, so a few stray bytes after the last whole
    // chunk end up here.
    if (p != n) return failure(PreviewStatus::Damaged, "the document is cut short");

    // The version as the document reader takes it: up to four bytes, little-endian.
    if (!version || version->length == 0)
        return failure(PreviewStatus::NotADocument, "the document states no format version");
    // The zeros fill in for a short payload: a single byte 07 reads as 7. Bytes past the fourth
    // are ignored.
    std::uint8_t v[4] = {0, 0, 0, 0};
    if (!source.read(version->offset, v, std::min<std::size_t>(4, version->length)))
        return failure(PreviewStatus::Unreadable, "the file cannot be read");
    const std::uint32_t fileVersion = loadLittleEndian<std::uint32_t>(v);
    if (fileVersion != static_cast<std::uint32_t>(kCurrentFileVersion))
        return failure(PreviewStatus::NotADocument,
                       platform::format("a document of format version %u, not %d", fileVersion, kCurrentFileVersion));

    DocumentPreview out;
    out.status = PreviewStatus::Read;
    if (picture) {
        // The cap is tested before the buffer is allocated, so a length stated in the file cannot
        // claim more memory than the limit.
        if (picture->length > limits.maxPictureBytes)
            return failure(PreviewStatus::TooLarge, platform::format("the preview picture has %u bytes, more than the %zu read",
                                                                     picture->length, limits.maxPictureBytes));
        platform::Bytes bytes(picture->length);
        if (!source.read(picture->offset, bytes.data(), bytes.size()))
            return failure(PreviewStatus::Unreadable, "the file cannot be read");
        // Bytes of another format leave the picture empty while the status stays Read; notes that
        // do not parse are treated alike below.
        if (!pictureFormat(bytes).empty()) out.picture = std::move(bytes);
    }
    if (notes) {
        if (notes->length > limits.maxNotesBytes)
            return failure(PreviewStatus::TooLarge, platform::format("the notes have %u bytes, more than the %zu read",
                                                                     notes->length, limits.maxNotesBytes));
        std::string rtf(notes->length, '\0');
        if (!source.read(notes->offset, rtf.data(), rtf.size()))
            return failure(PreviewStatus::Unreadable, "the file cannot be read");
        if (std::optional<platform::AttributedString> text = platform::attributedStringFromRtf(rtf))
            out.notes = text->string();
    }
    return out;
}

std::string_view pictureFormat(const platform::Bytes& bytes) {
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto startsWith = [&](const auto& magic) {
        // The size test comes first so that std::equal does not run past the end. It is strict:
        // the three JPEG bytes alone give no format.
        return bytes.size() > sizeof magic && std::equal(std::begin(magic), std::end(magic), bytes.begin());
    };
    if (startsWith(kJpeg)) return "jpeg";
    if (startsWith(kPng)) return "png";
    return {};
}

// ---- notes -----------------------------------------------------------------------------------

std::optional<std::string> notesLine(const std::string& notes) {
    if (notes.empty()) return std::nullopt;
    std::string paragraphs;
    paragraphs.reserve(notes.size() + notes.size() / 2);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == '\n' && i + 1 < notes.size() && notes[i + 1] == '\n') {
            paragraphs += " \xC2\xB6 ";
            // Steps over the second line feed of the pair. Of three in a row, the first two become
            // the mark and the third a space.
            ++i;
        } else {
            paragraphs += notes[i];
        }
    }
    // This must follow the loop: run earlier, it would turn the pairs into spaces and leave no
    // paragraph break to find.
    std::replace(paragraphs.begin(), paragraphs.end(), '\n', ' ');
    return paragraphs;
}

// ---- thumbnail -------------------------------------------------------------------------------

std::optional<ThumbnailLayout> thumbnailLayout(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight,
                                               int margin) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || maxWidth <= 0 || maxHeight <= 0 || margin < 0)
        return std::nullopt;
    const double pictureAspect = double(pictureWidth) / pictureHeight;
    const double boxAspect = double(maxWidth) / maxHeight;
    // An 800 by 600 picture in a 256 by 256 box with margin 4 is wider (1.33 against 1), so the
    // room is 248 by 256, the scale 0.31, the picture 248 by 186 and the thumbnail 256 by 186.
    // Equal aspects take the margin at top and bottom.
    const bool wider = pictureAspect > boxAspect;
    const int mx = wider ? margin : 0, my = wider ? 0 : margin;
    // In long long, twice a large margin cannot overflow; the room may come out negative and is
    // then refused.
    const long long roomX = static_cast<long long>(maxWidth) - 2ll * mx;
    const long long roomY = static_cast<long long>(maxHeight) - 2ll * my;
    if (roomX <= 0 || roomY <= 0) return std::nullopt;
    const double scale = std::min(double(roomX) / pictureWidth, double(roomY) / pictureHeight);
    ThumbnailLayout out;
    // Rounding can reach 0: a 1000 by 1 picture scaled by 0.248 would have no height, so it is
    // raised to 1. std::clamp needs an upper bound no smaller than the lower, which the room check
    // ensures.
    out.pictureWidth = static_cast<int>(std::clamp<long long>(std::llround(pictureWidth * scale), 1, roomX));
    out.pictureHeight = static_cast<int>(std::clamp<long long>(std::llround(pictureHeight * scale), 1, roomY));
    out.x = mx;
    out.y = my;
    out.width = out.pictureWidth + 2 * mx;
    out.height = out.pictureHeight + 2 * my;
    return out;
}

} // namespace velmora::desktop
