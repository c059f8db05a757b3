/*
 * Reads typed values in sequence from a byte buffer. Each read goes through take, which alone
 * checks the bounds and advances the cursor; scalars build on getBytes, and vectors, matrices and
 * colors on the scalars. Since a failed read and a stored zero look alike, the caller has to test
 * overrun() after a record. Numbers of two and four bytes and UTF-16 units follow flipBytes, while
 * doubles and tags ignore it.
 */
#include "formats/TWDataLoader.h"

#include "core/TextUtilities.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

std::optional<TWDataLoader> TWDataLoader::initWithData(const platform::Bytes* data) {
    if (!data) return std::nullopt;
    return TWDataLoader(*data);
}

const std::uint8_t* TWDataLoader::take(std::uint64_t n) {
    // The cursor may have been set past the end, so that is tested first; otherwise the
    // subtraction would wrap. Comparing n with the remainder also avoids overflow in dataLoc_ + n.
    // With 10 bytes and the cursor at 8, n = 2 passes and n = 3 fails.
    if (dataLoc_ > data_.size() || n > data_.size() - dataLoc_) {
        // setDataLoc clears the mark but not the text, so the text is tested too and the first
        // overrun stays the one described.
        if (!overrun_ && overrunMessage_.empty())
            overrunMessage_ = platform::format("Unexpected end of data: %llu bytes wanted at offset %llu of %llu",
                                               static_cast<unsigned long long>(n),
                                               static_cast<unsigned long long>(dataLoc_),
                                               static_cast<unsigned long long>(data_.size()));
        overrun_ = true;
        // The cursor has not moved, so a smaller read may still succeed: with 3 bytes left,
        // getFourBytes fails but getTwoBytes works.
        return nullptr;
    }
    const std::uint8_t* p = data_.data() + dataLoc_;
    dataLoc_ += n;
    return p;
}

bool TWDataLoader::getBytes(void* destination, std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return false;
    if (n) std::memcpy(destination, p, n);
    return true;
}

std::uint8_t TWDataLoader::getByte() {
    std::uint8_t v = 0;
    getBytes(&v, 1);
    return v;
}

bool TWDataLoader::getBoolean() {
    return getByte() != 0;
}

std::uint16_t TWDataLoader::getTwoBytes() {
    std::uint16_t v = 0;
    if (!getBytes(&v, 2)) return 0;
    // Bytes 01 02 give 0x0201 unflipped and 0x0102 flipped.
    return flipBytes_ ? __builtin_bswap16(v) : v;
}

std::uint32_t TWDataLoader::getFourBytes() {
    std::uint32_t v = 0;
    if (!getBytes(&v, 4)) return 0;
    return flipBytes_ ? __builtin_bswap32(v) : v;
}

float TWDataLoader::getFloat() {
    // Any swap is done on the integer, before its bits are taken as a float.
    return std::bit_cast<float>(getFourBytes());
}

double TWDataLoader::getDouble() {
    double v = 0.0;
    getBytes(&v, 8);
    return v;
}

std::uint32_t TWDataLoader::getTag() {
    char bytes[4] = {0, 0, 0, 0};
    if (!getBytes(bytes, 4)) return 0;
    return fourCharCodeFromString(std::string_view(bytes, 4));
}

std::optional<std::string> TWDataLoader::getStringWithLength(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(p), n);
    // The bytes are already consumed here, so none without an overrun means invalid text.
    if (!platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> TWDataLoader::getUnicodeStringWithLength(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return std::nullopt;
    std::string out;
    out.reserve(n);
    const std::uint64_t units = n / 2;
    auto unit = [&](std::uint64_t i) -> char32_t {
        const std::uint8_t b0 = p[2 * i], b1 = p[2 * i + 1];
        return flipBytes_ ? static_cast<char32_t>((b0 << 8) | b1) : static_cast<char32_t>((b1 << 8) | b0);
    };
    for (std::uint64_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra step of i then skips the low half.
                platform::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the one after it is still read on its own.
        platform::appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? char32_t{0xFFFD} : u);
    }
    return out;
}

std::optional<platform::Bytes> TWDataLoader::getDataWithLength(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return std::nullopt;
    // The result is a copy and does not depend on the loader's buffer staying alive.
    return platform::Bytes(p, p + n);
}

VectorRec TWDataLoader::getVectorRec() {
    VectorRec v{};
    // Each call moves the cursor, so the order of these statements is the order of the stored
    // data.
    v.x = getDouble();
    v.y = getDouble();
    v.z = getDouble();
    return v;
}

IntVectorRec TWDataLoader::getIntVectorRec() {
    IntVectorRec v{};
    v.x = getInt();
    v.y = getInt();
    v.z = getInt();
    return v;
}

MatrixRec TWDataLoader::getMatrixRec() {
    MatrixRec m{};
    // Stored row by row: nine doubles, 72 bytes.
    for (auto& row : m.row) row = getVectorRec();
    return m;
}

IntMatrixRec TWDataLoader::getIntMatrixRec() {
    IntMatrixRec m{};
    for (auto& row : m.row) row = getIntVectorRec();
    return m;
}

platform::Color TWDataLoader::getColorFromRGBColor() {
    // Separate statements fix the order of the reads. 65535 maps to exactly 1.0, and components
    // that could not be read become 0.
    const double r = getTwoBytes() / 65535.0;
    const double g = getTwoBytes() / 65535.0;
    const double b = getTwoBytes() / 65535.0;
    return {r, g, b, 1.0};
}
