// The reader of one level of a chunk container: a sequence of chunks, each a
// four-character key, a 32-bit little-endian payload length and the payload,
// with nothing before, between or after them. The decoder indexes the
// chunks once, without copying, and hands out payloads and typed values;
// an absent key gives the getter's default. A nested level is read by a new
// decoder over the payload of its chunk.
//
// The bytes belong to the caller, who keeps them alive and unchanged while
// the decoder reads from them.
#pragma once

#include "core/ValueRecords.h"
#include "formats/ChunkKey.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class TWReflectivity;

class TWDecoder {
public:
    using Key = velmora::ChunkKey;
    using Bytes = std::span<const std::uint8_t>;

    // Where a payload lies in the source.
    struct Place {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    // Indexes the chunks of the bytes. A chunk is indexed when its whole
    // header and payload lie in the bytes; the scan stops at the first chunk
    // that runs past the end, keeping the chunks before it.
    explicit TWDecoder(Bytes data);
    explicit TWDecoder(const platform::Bytes& data) : TWDecoder(Bytes(data.data(), data.size())) {}
    // The decoder refers to the bytes: a temporary would leave it dangling.
    explicit TWDecoder(platform::Bytes&&) = delete;

    // ---- class operations -------------------------------------------------------------
    // Key → a copy of each payload (the last of a repeated key); empty for no
    // bytes. None when the bytes are not whole chunks: a chunk runs past the
    // end, or fewer bytes than a header are left over.
    static std::optional<std::map<std::string, platform::Bytes>> dictionaryForData(Bytes data);
    // A copy of the payload of the first chunk with the key; none when no
    // chunk before the end of the scan has it.
    static std::optional<platform::Bytes> dataBlockWithKey(Key key, Bytes data);

    // ---- the index ------------------------------------------------------------------------
    // True when every byte belongs to a whole chunk (nothing runs past the end,
    // nothing is left over). A false answer means damaged or cut data.
    bool isComplete() const { return complete_; }
    std::uint64_t sourceLength() const { return source_.size(); }
    Bytes sourceData() const { return source_; }
    std::size_t count() const { return dict_.size(); }

    bool hasKey(Key key) const { return find(key) != nullptr; }
    // The payload in place; none when absent.
    std::optional<Bytes> dataForKey(Key key) const;
    std::optional<platform::Bytes> copyDataForKey(Key key) const;
    // Copies the payload into the buffer when the key is indexed and its
    // payload is exactly `size` bytes long; false otherwise, buffer untouched.
    bool getBytes(void* buffer, std::size_t size, Key key) const;

    // ---- typed getters ---------------------------------------------------------------------
    // Each reads its kind little-endian. A payload whose length is not the
    // kind's width counts as absent.
    bool decodeBoolForKey(Key key, bool def = false) const;
    // The default of a one-byte code is the digit zero (48).
    char decodeCharForKey(Key key, char def = '0') const;
    std::int16_t decodeShortForKey(Key key, std::int16_t def = 0) const;
    std::int32_t decodeIntForKey(Key key, std::int32_t def = 0) const;
    std::uint32_t decodeUInt32ForKey(Key key, std::uint32_t def = 0) const;
    std::int64_t decodeLongForKey(Key key, std::int64_t def = 0) const;
    std::int64_t decodeIntegerForKey(Key key, std::int64_t def = 0) const {
        return decodeLongForKey(key, def);
    }
    float decodeFloatForKey(Key key, float def = 0.0f) const;
    double decodeDoubleForKey(Key key, double def = 0.0) const;
    // UTF-8 text; one trailing zero byte is not part of it. None for an
    // absent key, an empty payload or bytes that are not UTF-8 or hold
    // another zero byte.
    std::optional<std::string> decodeStringForKey(Key key) const;
    std::string decodeStringForKey(Key key, const std::string& def) const;
    // The notes' rich text, read as RTF; none when absent or not RTF.
    std::optional<platform::AttributedString> decodeAttributedStringForKey(Key key) const;
    // The bytes of an image file (JPEG or PNG); none when absent or no image.
    std::optional<platform::Bytes> decodeImageForKey(Key key) const;
    // u32 count, then each element as u32 length and UTF-8 bytes. Elements
    // that are no text (as for strings) are left out; reading stops at the
    // end of the payload.
    std::optional<std::vector<std::string>> decodeArrayOfStringsForKey(Key key) const;
    platform::Point decodePointForKey(Key key) const;
    platform::Size decodeSizeForKey(Key key) const;
    platform::Rect decodeCGRectForKey(Key key) const;
    VectorRec decodeVectorForKey(Key key, const VectorRec& def = {}) const;
    IntVectorRec decodeIntVectorForKey(Key key, const IntVectorRec& def = {}) const;
    MatrixRec decodeMatrixForKey(Key key) const;
    IntMatrixRec decodeIntMatrixForKey(Key key) const;
    // Four doubles: red, green, blue, alpha.
    std::optional<platform::Color> decodeColorForKey(Key key) const;
    platform::Color decodeColorForKey(Key key, const platform::Color& def) const;
    ColorRec decodeColorRecForKey(Key key, const ColorRec& def = {0.0, 0.0, 0.0, 1.0}) const;
    // Four floats, as older files store colours; red, green and blue limited to 0..1 in the record form.
    std::optional<platform::Color> legacyDecodeColorForKey(Key key) const;
    platform::Color legacyDecodeColorForKey(Key key, const platform::Color& def) const;
    ColorRec legacyDecodeColorRecForKey(Key key, const ColorRec& def = {0.0, 0.0, 0.0, 1.0}) const;
    RangeRec decodeRangeRecForKey(Key key, const RangeRec& def = {0.0, 1.0}) const;
    ReflectivityRec decodeReflectivityRecForKey(Key key, const ReflectivityRec& def = {}) const;
    std::shared_ptr<TWReflectivity> decodeReflectivityForKey(Key key) const;

private:
    const Place* find(Key key) const;
    const std::uint8_t* payloadOfWidth(Key key, std::size_t width) const;

    Bytes source_;
    std::unordered_map<Key, Place, velmora::ChunkKeyHash> dict_;
    bool complete_ = true;
};
