// A sequential reader of typed values over bytes held in memory: a cursor
// that advances by the width of each value, with optional big-endian reading
// of 16- and 32-bit integers and single-precision floats (doubles are always
// read in the machine's little-endian order).
//
// The bytes come from outside, so every read is checked against the length.
// A read that would pass the end reads nothing, answers zero (or none),
// leaves the cursor where it was and marks the loader as overrun; the mark
// stays until the cursor is moved with setDataLoc, so a reader may run a whole
// record and test once. The first overrun is described by overrunMessage.
#pragma once

#include "core/ValueRecords.h"
#include "platform/Color.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class TWDataLoader {
public:
    // Refers to the bytes without owning them: the owner keeps them alive.
    explicit TWDataLoader(std::span<const std::uint8_t> data) : data_(data) {}
    explicit TWDataLoader(const platform::Bytes& data) : data_(data.data(), data.size()) {}
    // None for no bytes at all (a null pointer).
    static std::optional<TWDataLoader> initWithData(const platform::Bytes* data);

    bool flipBytes() const { return flipBytes_; }
    void setFlipBytes(bool flip) { flipBytes_ = flip; }
    std::uint64_t dataLoc() const { return dataLoc_; }
    // Moves the cursor (backwards or forwards) and clears the overrun mark; a
    // position past the end is kept, and the next read there overruns.
    void setDataLoc(std::uint64_t loc) {
        dataLoc_ = loc;
        overrun_ = false;
    }
    std::uint64_t dataLength() const { return data_.size(); }
    std::span<const std::uint8_t> data() const { return data_; }
    // The bytes from the cursor to the end (none when it is past the end).
    std::uint64_t bytesRemaining() const { return dataLoc_ < data_.size() ? data_.size() - dataLoc_ : 0; }
    bool isAtEnd() const { return dataLoc_ >= data_.size(); }

    // Some read since the last setDataLoc wanted bytes beyond the end.
    bool overrun() const { return overrun_; }
    // "Unexpected end of data: N bytes wanted at offset O of L" for the first
    // overrun (empty when there was none).
    const std::string& overrunMessage() const { return overrunMessage_; }

    // Copies n bytes to the destination and advances; false, with nothing
    // copied and the overrun mark set, when they do not lie inside the data.
    bool getBytes(void* destination, std::uint64_t n);

    std::uint8_t getByte();
    bool getBoolean();
    std::uint16_t getTwoBytes();
    std::uint32_t getFourBytes();
    std::int32_t getInt() { return static_cast<std::int32_t>(getFourBytes()); }
    float getFloat();
    double getDouble();
    // Four bytes packed with the first as the most significant; a fourth
    // byte 0 counts as a blank. Independent of flipBytes.
    std::uint32_t getTag();

    // The n bytes as UTF-8 text; none when they are not valid UTF-8 (the
    // cursor still advances) or lie beyond the end.
    std::optional<std::string> getStringWithLength(std::uint64_t n);
    // n bytes of UTF-16 text (big-endian when flipBytes is set), as UTF-8; an
    // odd last byte is ignored and an unpaired surrogate becomes U+FFFD.
    std::optional<std::string> getUnicodeStringWithLength(std::uint64_t n);
    std::optional<platform::Bytes> getDataWithLength(std::uint64_t n);

    VectorRec getVectorRec();
    IntVectorRec getIntVectorRec();
    MatrixRec getMatrixRec();
    IntMatrixRec getIntMatrixRec();
    // Three 16-bit components, each divided by 65535; opaque.
    platform::Color getColorFromRGBColor();

private:
    // The n bytes at the cursor, advancing past them; null on overrun.
    const std::uint8_t* take(std::uint64_t n);

    std::span<const std::uint8_t> data_;
    bool flipBytes_ = false;
    bool overrun_ = false;
    std::uint64_t dataLoc_ = 0;
    std::string overrunMessage_;
};
