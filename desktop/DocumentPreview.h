// What the thumbnailer and the preview program take from a Velmora document:
// the stored preview picture ("PREV") and the notes ("NOTE"), read from the
// chunk container of the current format without reading anything else.
//
// Both programs are started by the desktop on files nobody chose to open, so
// the reading is bounded: the file's size is capped, only the chunk headers
// of the top level and the two payloads are read (each under its own cap),
// every bound is computed in 64 bits, and a file that is not whole (a chunk
// running past the end, bytes left over) counts as damaged.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::desktop {

// Bytes at given places, from a file or from memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they cannot be read.
    virtual bool read(std::uint64_t offset, void* out, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A regular file, opened for reading (anything else, such as a folder, a
// pipe or a device, is refused: reading it could block or never end).
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string error_;
};

struct PreviewLimits {
    std::uint64_t maxFileSize = 256ull << 20;
    // Top-level chunks walked; a document has a few dozen.
    std::size_t maxChunks = 100000;
    std::size_t maxPictureBytes = 32u << 20;
    std::size_t maxNotesBytes = 4u << 20;
};

enum class PreviewStatus {
    Read,          // the document was read; picture and notes as found
    Unreadable,    // missing, no permission, not a regular file, read error
    TooLarge,      // the file or a payload is over its cap
    NotADocument,  // no chunk container of the current document format
    Damaged,       // a chunk runs past the end, or bytes are left over
};

struct DocumentPreview {
    PreviewStatus status = PreviewStatus::Unreadable;
    // Why the document could not be read, for the program's message.
    std::string message;
    // The picture's file bytes (JPEG or PNG); none when absent or no picture.
    std::optional<platform::Bytes> picture;
    // The notes' plain text; none when absent or no RTF.
    std::optional<std::string> notes;

    bool ok() const { return status == PreviewStatus::Read; }
};

DocumentPreview readDocumentPreview(const ByteSource& source, const PreviewLimits& limits = {});
DocumentPreview readDocumentPreview(const std::string& path, const PreviewLimits& limits = {});

// The image format of picture bytes: "jpeg", "png", or empty for neither.
std::string_view pictureFormat(const platform::Bytes& bytes);

// The notes on one line: each paragraph break (two line feeds) becomes
// " ¶ ", then each remaining line feed a space. None for empty notes.
std::optional<std::string> notesLine(const std::string& notes);

// Where a thumbnail's picture goes. The picture is fitted, keeping its
// aspect, into a box of the largest size less a margin on the two sides
// along which it is the wider (left and right when its width-to-height ratio
// exceeds the box's, top and bottom otherwise). The thumbnail is the picture
// with that margin, so its size follows the picture's aspect.
struct ThumbnailLayout {
    int width = 0, height = 0;         // the thumbnail
    int x = 0, y = 0;                  // the picture's place in it
    int pictureWidth = 0, pictureHeight = 0;
};

inline constexpr int kThumbnailMargin = 4;

// None when a size is not positive or the box leaves no room for a picture.
std::optional<ThumbnailLayout> thumbnailLayout(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight,
                                               int margin = kThumbnailMargin);

} // namespace velmora::desktop
