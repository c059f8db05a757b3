// The writer of the chunk container that TWDecoder reads: keyed chunks
// appended to the current container, nested containers, and bare values for
// the payloads of record lists. Every number is written little-endian.
//
// A nested container is written in place: opening it reserves its header in
// the current buffer and closing it fills in the length, so that no payload
// is copied into its parent. Containers close in the reverse order of their
// opening. A payload of 4 GiB or more cannot be stated in the 32-bit length:
// the writer then fails as a whole (failed(), with the reason) and its bytes
// must not be used.
//
// Besides its own growing buffer the writer can count the bytes it would
// write, without writing them, and write into a region of the caller's whose
// size was counted before: parts of one file are then written side by side
// in place.
#pragma once

#include "core/ValueRecords.h"
#include "formats/ChunkKey.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TWFileExporter {
public:
    using Key = velmora::ChunkKey;

    // An open container: where its header lies in the buffer.
    struct Container {
        std::size_t headerOffset = 0;
        std::size_t headerSize = 0;
    };

    TWFileExporter() = default;
    virtual ~TWFileExporter() = default;
    TWFileExporter(const TWFileExporter&) = delete;
    TWFileExporter& operator=(const TWFileExporter&) = delete;

    // The bytes written so far into the writer's own buffer (the whole file
    // once every container is closed).
    const platform::Bytes& data() const { return buffer_; }
    platform::Bytes takeData() { return std::move(buffer_); }
    void reserve(std::size_t bytes) { buffer_.reserve(bytes); }
    // The count of bytes written (or counted) so far.
    std::size_t size() const { return target_ == Target::Buffer ? buffer_.size() : written_; }

    // From now on the writer only counts bytes (a fresh writer).
    void countOnly();
    // From now on the writer fills the region, which must be exactly as long
    // as what is written; writing past its end fails the writer (a fresh writer).
    void writeInto(std::uint8_t* region, std::size_t size);

    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

    // ---- nesting ---------------------------------------------------------------------
    // Opens a container whose chunks and values follow; with no key it
    // becomes a length-prefixed block (as in the pattern lists).
    Container newContainer(std::optional<Key> key);
    // Closes it: its length is filled in.
    void addContainerToParent(const Container& container);

    // ---- keyed writers: one chunk each --------------------------------------------------
    // Nothing for a null pointer.
    void exportBytes(const void* bytes, std::size_t length, Key key);
    void exportData(std::span<const std::uint8_t> data, Key key) {
        exportBytes(data.data(), data.size(), key);
    }
    // The UTF-8 bytes, no terminating zero; an empty text gives an empty chunk.
    void exportString(std::string_view text, Key key);
    // The RTF of the whole text; nothing for none.
    void exportAttributedString(const std::optional<platform::AttributedString>& text, Key key);
    void exportBool(bool v, Key key);
    void exportChar(char v, Key key);
    void exportInt(std::int32_t v, Key key);
    void exportUInt32(std::uint32_t v, Key key);
    void exportFloat(float v, Key key);
    void exportInteger(std::int64_t v, Key key);
    void exportDouble(double v, Key key);
    void exportPoint(platform::Point v, Key key);
    void exportSize(platform::Size v, Key key);
    void exportRangeRec(const RangeRec& v, Key key);
    void exportCGRect(const platform::Rect& v, Key key);
    void exportColorRec(const ColorRec& v, Key key);
    void exportReflectivityRec(const ReflectivityRec& v, Key key);
    void exportVector(const VectorRec& v, Key key);
    void exportIntVector(const IntVectorRec& v, Key key);
    void exportMatrix(const MatrixRec& v, Key key);
    void exportIntMatrix(const IntMatrixRec& v, Key key);
    // The four components as doubles; nothing for none.
    void exportColor(const std::optional<platform::Color>& color, Key key);
    // The four components as floats.
    void legacyExportColor(const std::optional<platform::Color>& color, Key key);
    void legacyExportColorRec(const ColorRec& v, Key key);
    // u32 count, then each element as u32 length and its UTF-8 bytes; nothing
    // for none or an empty list. An element that is not UTF-8 is written empty.
    void exportArrayOfStrings(const std::optional<std::vector<std::string>>& strings, Key key);
    // The bytes of an image file; nothing for none, and nothing (with a
    // console line) for bytes that are no JPEG or PNG file.
    void exportImage(const std::optional<platform::Bytes>& image, Key key);

    // ---- bare writers: values with no key and no length ------------------------------------
    void exportBool(bool v) { put<std::uint8_t>(v ? 1 : 0); }
    void exportChar(char v) { put<std::uint8_t>(static_cast<std::uint8_t>(v)); }
    void exportUInt8(std::uint8_t v) { put(v); }
    void exportUInt16(std::uint16_t v) { put(v); }
    void exportSInt16(std::int16_t v) { put(v); }
    void exportUInt32(std::uint32_t v) { put(v); }
    void exportInt(std::int32_t v) { put(v); }
    void exportFloat(float v) { put(v); }
    void exportInteger(std::int64_t v) { put(v); }
    void exportDouble(double v) { put(v); }
    void exportPoint(platform::Point v);
    void exportVector(const VectorRec& v);
    void exportIntVector(const IntVectorRec& v);
    void exportMatrix(const MatrixRec& v);
    void exportIntMatrix(const IntMatrixRec& v);
    void exportColorRec(const ColorRec& v);
    void exportReflectivityRec(const ReflectivityRec& v);
    void exportColor(const std::optional<platform::Color>& color);
    void legacyExportColorRec(const ColorRec& v);
    void exportBytes(const void* bytes, std::size_t length);
    void exportData(std::span<const std::uint8_t> data) { exportBytes(data.data(), data.size()); }
    void exportString(std::string_view text) { exportBytes(text.data(), text.size()); }
    // A whole list of points in one step: 16 bytes each.
    void exportPoints(std::span<const platform::Point> points);

    // ---- text helpers ------------------------------------------------------------------------
    static platform::Bytes dataForString(std::string_view text) {
        return platform::Bytes(text.begin(), text.end());
    }
    // The UTF-8 byte count, limited to what a 32-bit length holds.
    static std::uint32_t dataLengthForString(std::string_view text);

protected:
    // Marks the whole writing as failed (the first reason stays).
    void fail(const std::string& reason);
    // True while the writer only counts: what it would report is left unsaid.
    bool counting() const { return target_ == Target::Count; }
    // Makes room for n bytes that the caller fills itself; none while counting.
    std::uint8_t* appendRegion(std::size_t n) { return room(n); }

private:
    enum class Target { Buffer, Count, Region };

    template <class T>
    void put(T v) {
        if (std::uint8_t* p = room(sizeof(T))) velmora::storeLittleEndian(p, v);
    }
    // Where the next n bytes go; none when only counting or past the region's end.
    std::uint8_t* room(std::size_t n) {
        switch (target_) {
        case Target::Buffer: {
            const std::size_t at = buffer_.size();
            buffer_.resize(at + n);
            return buffer_.data() + at;
        }
        case Target::Count:
            written_ += n;
            return nullptr;
        case Target::Region:
            if (n > regionSize_ - written_) {
                overrunRegion();
                return nullptr;
            }
            written_ += n;
            return region_ + written_ - n;
        }
        return nullptr;
    }
    void overrunRegion();
    // Appends a chunk header; false (and failed) when the length does not fit.
    bool header(Key key, std::uint64_t length);

    Target target_ = Target::Buffer;
    platform::Bytes buffer_;
    std::uint8_t* region_ = nullptr;
    std::size_t regionSize_ = 0;
    std::size_t written_ = 0;
    bool failed_ = false;
    std::string failure_;
};
