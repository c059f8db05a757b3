/*
 * Serialises values into keyed chunks for one of three targets: the writer's own buffer, a bare
 * byte count, or a region supplied by the caller. Writes pass through put or exportBytes, and
 * room() decides where the bytes go and advances the position, so the same calls give the same
 * size for each target. A keyed writer emits a header with the payload length and then the
 * payload, often through the bare overload of the same name; the stated length and the bytes that
 * follow must agree, or a reader loses its place. A failure is remembered rather than thrown, so
 * callers check failed() at the end.
 */
#include "formats/TWFileExporter.h"

#include "formats/VLFileImporter.h"
#include "platform/NumberText.h"
#include "platform/Rtf.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

using velmora::kChunkHeaderSize;
using velmora::kMaxChunkPayload;

void TWFileExporter::fail(const std::string& reason) {
    // Later failures are often consequences of the first, so only the first reason is kept.
    // Nothing clears the flag again, not even a change of target.
    if (!failed_) failure_ = reason;
    failed_ = true;
}

void TWFileExporter::countOnly() {
    target_ = Target::Count;
    buffer_.clear();
    written_ = 0;
}

void TWFileExporter::writeInto(std::uint8_t* region, std::size_t size) {
    target_ = Target::Region;
    buffer_.clear();
    region_ = region;
    // A null region gets size 0, so the first byte written to it fails the writer instead of going
    // through a null pointer.
    regionSize_ = region ? size : 0;
    written_ = 0;
}

void TWFileExporter::overrunRegion() {
    fail("The writer ran past the end of the region counted for it");
}

bool TWFileExporter::header(Key key, std::uint64_t length) {
    // Checked before any byte goes out, so a refused chunk leaves no half header behind.
    if (length > kMaxChunkPayload) {
        fail(platform::format("The chunk '%s' would hold %llu bytes, more than a 32-bit length can state",
                              key.text().c_str(), static_cast<unsigned long long>(length)));
        return false;
    }
    // room() must be called even when it returns null, since that call is what counts the four key
    // bytes.
    if (std::uint8_t* p = room(4)) key.bytes(p);
    put(static_cast<std::uint32_t>(length));
    return true;
}

std::uint32_t TWFileExporter::dataLengthForString(std::string_view text) {
    // Cuts an oversized length down without failing the writer; header() is what refuses such a
    // text.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(text.size(), kMaxChunkPayload));
}

// ---- nesting ----------------------------------------------------------------------------

TWFileExporter::Container TWFileExporter::newContainer(std::optional<Key> key) {
    // The offset is taken before the header is written. The header is 8 bytes with a key and 4
    // without, when only the length is there.
    Container c{size(), key ? kChunkHeaderSize : std::size_t{4}};
    if (key)
        if (std::uint8_t* p = room(4)) key->bytes(p);
    put<std::uint32_t>(0); // filled in when the container closes
    return c;
}

void TWFileExporter::addContainerToParent(const Container& c) {
    // Everything since the header counts as payload, nested headers included, so inner containers
    // must be closed before anything more is added to the outer one. A keyed container opened at
    // 100 and closed at size 120 holds 12 bytes.
    const std::uint64_t length = size() - c.headerOffset - c.headerSize;
    if (length > kMaxChunkPayload) {
        fail(platform::format("A container would hold %llu bytes, more than a 32-bit length can state",
                              static_cast<unsigned long long>(length)));
        return;
    }
    // The length is the last four bytes of either header form: opened at 100, it lies at 104 with
    // a key and at 100 without.
    const std::size_t at = c.headerOffset + c.headerSize - 4;
    // Fetched at closing time, because the buffer may have moved as it grew; this is why Container
    // holds offsets and no pointer.
    std::uint8_t* base = target_ == Target::Buffer ? buffer_.data() : region_;
    // Counting has nothing to fill in, but the limit above has been tested by then, so a container
    // that is too long fails in the counting pass as well.
    if (target_ == Target::Count || !base || at + 4 > size()) return;
    velmora::storeLittleEndian(base + at, static_cast<std::uint32_t>(length));
}

// ---- keyed writers ----------------------------------------------------------------------------

void TWFileExporter::exportBytes(const void* bytes, std::size_t length, Key key) {
    // Null leaves no chunk at all, while a non-null pointer with length 0 gives a header with an
    // empty payload.
    if (!bytes) return;
    if (!header(key, length)) return;
    exportBytes(bytes, length);
}

void TWFileExporter::exportString(std::string_view text, Key key) {
    // Writes the header itself instead of using the keyed exportBytes: an empty view may have a
    // null pointer, and its chunk would then be lost.
    if (!header(key, text.size())) return;
    exportBytes(text.data(), text.size());
}

void TWFileExporter::exportAttributedString(const std::optional<platform::AttributedString>& text, Key key) {
    if (!text) return;
    exportString(platform::rtfFromAttributedString(*text), key);
}

void TWFileExporter::exportBool(bool v, Key key) {
    // The answer of header() can be ignored for fixed widths, as such small lengths fit. The
    // number must be the exact width TWDecoder asks for, or the value reads back as the default.
    header(key, 1);
    exportBool(v);
}

void TWFileExporter::exportChar(char v, Key key) {
    header(key, 1);
    exportChar(v);
}

void TWFileExporter::exportInt(std::int32_t v, Key key) {
    header(key, 4);
    // The type of the argument sets how many bytes put writes, so it has to match the 4 in the
    // header.
    put(v);
}

void TWFileExporter::exportUInt32(std::uint32_t v, Key key) {
    header(key, 4);
    put(v);
}

void TWFileExporter::exportFloat(float v, Key key) {
    header(key, 4);
    put(v);
}

void TWFileExporter::exportInteger(std::int64_t v, Key key) {
    header(key, 8);
    put(v);
}

void TWFileExporter::exportDouble(double v, Key key) {
    header(key, 8);
    put(v);
}

void TWFileExporter::exportPoint(platform::Point v, Key key) {
    header(key, 16);
    exportPoint(v);
}

void TWFileExporter::exportSize(platform::Size v, Key key) {
    header(key, 16);
    put(v.width);
    put(v.height);
}

void TWFileExporter::exportRangeRec(const RangeRec& v, Key key) {
    header(key, 16);
    put(v.minimum);
    put(v.maximum);
}

void TWFileExporter::exportCGRect(const platform::Rect& v, Key key) {
    header(key, 32);
    put(v.origin.x);
    put(v.origin.y);
    put(v.size.width);
    put(v.size.height);
}

void TWFileExporter::exportColorRec(const ColorRec& v, Key key) {
    header(key, 32);
    exportColorRec(v);
}

void TWFileExporter::exportReflectivityRec(const ReflectivityRec& v, Key key) {
    // Three doubles, a 4-byte focus and 4 reserved bytes make 32.
    header(key, 32);
    exportReflectivityRec(v);
}

void TWFileExporter::exportVector(const VectorRec& v, Key key) {
    header(key, 24);
    exportVector(v);
}

void TWFileExporter::exportIntVector(const IntVectorRec& v, Key key) {
    header(key, 12);
    exportIntVector(v);
}

void TWFileExporter::exportMatrix(const MatrixRec& v, Key key) {
    header(key, 72);
    exportMatrix(v);
}

void TWFileExporter::exportIntMatrix(const IntMatrixRec& v, Key key) {
    header(key, 36);
    exportIntMatrix(v);
}

void TWFileExporter::exportColor(const std::optional<platform::Color>& color, Key key) {
    // Must return before the header: a header without its 32 bytes would make a reader take the
    // next chunk as the colour.
    if (!color) return;
    header(key, 32);
    exportColor(color);
}

void TWFileExporter::legacyExportColor(const std::optional<platform::Color>& color, Key key) {
    if (!color) return;
    legacyExportColorRec(ColorRec{color->red, color->green, color->blue, color->alpha}, key);
}

void TWFileExporter::legacyExportColorRec(const ColorRec& v, Key key) {
    header(key, 16);
    legacyExportColorRec(v);
}

void TWFileExporter::exportArrayOfStrings(const std::optional<std::vector<std::string>>& strings, Key key) {
    // An empty list leaves no chunk, so it reads back as none, not as an empty list.
    if (!strings || strings->empty()) return;
    if (strings->size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("A list of texts holds more elements than a 32-bit count can state");
        return;
    }
    std::uint64_t length = 4;
    // Must mirror the writing loop below, including its UTF-8 test. The text "ab" and one invalid
    // text give 4 + (4 + 2) + (4 + 0) = 14.
    for (const std::string& s : *strings) length += 4 + (platform::isValidUtf8(s) ? s.size() : 0);
    if (!header(key, length)) return;
    put(static_cast<std::uint32_t>(strings->size()));
    for (const std::string& s : *strings) {
        const bool valid = platform::isValidUtf8(s);
        // An invalid text keeps its place with length 0, so the count stays true and later
        // elements keep their positions.
        put(static_cast<std::uint32_t>(valid ? s.size() : 0));
        if (valid) exportString(s);
    }
}

void TWFileExporter::exportImage(const std::optional<platform::Bytes>& image, Key key) {
    if (!image) return;
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto startsWith = [&](std::span<const std::uint8_t> magic) {
        // The same test as in decodeImageForKey, so an image written here is accepted there.
        return image->size() > magic.size() && std::equal(magic.begin(), magic.end(), image->begin());
    };
    if (!startsWith(kJpeg) && !startsWith(kPng)) {
        // Silent while counting, so that a counting pass followed by a writing pass reports the
        // image once. Both passes skip it, which keeps their sizes equal.
        if (!counting()) VLFileImporter::writeToConsole("Invalid image detected in TWFileExporter");
        return;
    }
    exportBytes(image->data(), image->size(), key);
}

// ---- bare writers -------------------------------------------------------------------------------

void TWFileExporter::exportPoint(platform::Point v) {
    put(v.x);
    put(v.y);
}

void TWFileExporter::exportVector(const VectorRec& v) {
    for (double d : v.xyz) put(d);
}

void TWFileExporter::exportIntVector(const IntVectorRec& v) {
    for (std::int32_t i : v.xyz) put(i);
}

void TWFileExporter::exportMatrix(const MatrixRec& v) {
    // Row after row, 24 bytes each, as decodeMatrixForKey expects.
    for (const VectorRec& row : v.row) exportVector(row);
}

void TWFileExporter::exportIntMatrix(const IntMatrixRec& v) {
    for (const IntVectorRec& row : v.row) exportIntVector(row);
}

void TWFileExporter::exportColorRec(const ColorRec& v) {
    put(v.red);
    put(v.green);
    put(v.blue);
    put(v.alpha);
}

void TWFileExporter::exportReflectivityRec(const ReflectivityRec& v) {
    put(v.ambient);
    put(v.diffuse);
    put(v.specular);
    put(v.focus);
    // Fills the record up to the 32 bytes that the keyed form states and the decoder requires.
    put<std::uint32_t>(0); // reserved
}

void TWFileExporter::exportColor(const std::optional<platform::Color>& color) {
    if (!color) return;
    exportColorRec(ColorRec{color->red, color->green, color->blue, color->alpha});
}

void TWFileExporter::legacyExportColorRec(const ColorRec& v) {
    // Narrowed to float with some loss of precision; no component is limited to a range here.
    put(static_cast<float>(v.red));
    put(static_cast<float>(v.green));
    put(static_cast<float>(v.blue));
    put(static_cast<float>(v.alpha));
}

void TWFileExporter::exportBytes(const void* bytes, std::size_t length) {
    if (!bytes || length == 0) return;
    // The buffer is extended by insert, which copies the bytes directly; room() would first resize
    // it and then have the new bytes overwritten.
    if (target_ == Target::Buffer) {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        buffer_.insert(buffer_.end(), b, b + length);
    } else if (std::uint8_t* p = room(length)) {
        std::memcpy(p, bytes, length);
    }
}

void TWFileExporter::exportPoints(std::span<const platform::Point> points) {
    // When memory already looks like the file, the list is copied as one block: 3 points are 48
    // bytes. Otherwise each number is converted by exportPoint.
    if constexpr (std::endian::native == std::endian::little && sizeof(platform::Point) == 16) {
        exportBytes(points.data(), points.size() * sizeof(platform::Point));
    } else {
        for (const platform::Point& p : points) exportPoint(p);
    }
}
