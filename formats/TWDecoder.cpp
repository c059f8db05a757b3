/*
 * Walks a flat run of keyed chunks and turns payloads into typed values. scanChunks is the shared
 * walker: the constructor uses it to fill dict_ with offsets into the caller's bytes, while the
 * two static functions use it to copy payloads without building a decoder. Fixed-width getters go
 * through payloadOfWidth, which yields a pointer only for an exact length, so they read at
 * constant offsets without further bounds checks. Getters of variable length take a view from
 * dataForKey and check its contents themselves. The index does not change after construction, so
 * getters may be called in any order.
 */
#include "formats/TWDecoder.h"

#include "core/TWReflectivity.h"
#include "core/VectorRoutines.h"
#include "platform/Rtf.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <string_view>

using velmora::ChunkKey;
using velmora::kChunkHeaderSize;
using velmora::loadLittleEndian;

namespace {

// How a walk ended. LeftOver means 1 to 7 bytes remained, too few for a header; Stopped says
// nothing about the bytes after the chunk that was accepted.
enum class ScanEnd { Whole, Overrun, LeftOver, Stopped };

// Walks the chunks in order and hands each whole one to `visit` (which
// answers false to stop). A chunk is whole when its 8-byte header and its
// payload lie in the data; a chunk with an empty payload is whole, also the last.
template <class Visit>
ScanEnd scanChunks(TWDecoder::Bytes data, Visit&& visit) {
    const std::size_t n = data.size();
    std::size_t p = 0;
    // p never passes n, so n - p cannot wrap around. Empty data skips the loop and counts as
    // Whole.
    while (n - p >= kChunkHeaderSize) {
        const ChunkKey key = ChunkKey::fromBytes(data.data() + p);
        const std::uint64_t length = loadLittleEndian<std::uint32_t>(data.data() + p + 4);
        // The length is compared with what is left rather than added to p, so a huge length cannot
        // overflow the sum. With 20 bytes and a first payload of 4, p becomes 12 and 8 bytes
        // remain: a second header with length 0 is whole and ends at 20, one with length 1 is an
        // Overrun.
        if (length > n - p - kChunkHeaderSize) return ScanEnd::Overrun;
        const TWDecoder::Place place{p + kChunkHeaderSize, static_cast<std::size_t>(length)};
        if (!visit(key, place)) return ScanEnd::Stopped;
        p += kChunkHeaderSize + static_cast<std::size_t>(length);
    }
    return p == n ? ScanEnd::Whole : ScanEnd::LeftOver;
}

// A text of the file: UTF-8 without NUL characters once one trailing zero
// byte is dropped (a text holding NULs would lose one on every save).
bool isText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && platform::isValidUtf8(text);
}

// A short local name for the little-endian read. It checks no bounds: the caller has to make sure
// that sizeof(T) bytes lie at p.
template <class T>
T load(const std::uint8_t* p) {
    return loadLittleEndian<T>(p);
}

// Needs 24 readable bytes at p, three doubles in a row.
VectorRec loadVector(const std::uint8_t* p) {
    VectorRec v;
    for (int i = 0; i < 3; ++i) v.xyz[i] = load<double>(p + 8 * i);
    return v;
}

} // namespace

TWDecoder::TWDecoder(Bytes data) : source_(data) {
    // The index is kept even when the walk ends early, so chunks ahead of the damage can still be
    // read; complete_ is what tells the two cases apart.
    const ScanEnd end = scanChunks(data, [this](ChunkKey key, const Place& place) {
        dict_[key] = place; // a repeated key: the last one stands
        return true;
    });
    complete_ = end == ScanEnd::Whole;
}

std::optional<std::map<std::string, platform::Bytes>> TWDecoder::dictionaryForData(Bytes data) {
    std::map<std::string, platform::Bytes> out;
    const ScanEnd end = scanChunks(data, [&](ChunkKey key, const Place& place) {
        // Assignment replaces the payload of an earlier chunk with the same key, in line with the
        // constructor's index.
        out[key.text()] =
            platform::Bytes(data.begin() + static_cast<std::ptrdiff_t>(place.offset),
                            data.begin() + static_cast<std::ptrdiff_t>(place.offset + place.length));
        return true;
    });
    // All or nothing: what was collected before the damage is dropped here, unlike in the
    // constructor.
    if (end != ScanEnd::Whole) return std::nullopt;
    return out;
}

std::optional<platform::Bytes> TWDecoder::dataBlockWithKey(Key key, Bytes data) {
    std::optional<platform::Bytes> found;
    // The walk's result is ignored, so a match ahead of damaged data is still returned. For a
    // repeated key this gives the first chunk, where an indexed lookup gives the last.
    scanChunks(data, [&](ChunkKey k, const Place& place) {
        if (!(k == key)) return true;
        found = platform::Bytes(data.begin() + static_cast<std::ptrdiff_t>(place.offset),
                                data.begin() + static_cast<std::ptrdiff_t>(place.offset + place.length));
        // Ends the walk at the first match, so later chunks are neither read nor checked.
        return false;
    });
    return found;
}

// ---- the index ----------------------------------------------------------------------------

const TWDecoder::Place* TWDecoder::find(Key key) const {
    // The pointer refers to an entry of dict_ and stays valid as long as the decoder does, since
    // only the constructor adds entries.
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
}

std::optional<TWDecoder::Bytes> TWDecoder::dataForKey(Key key) const {
    const Place* place = find(key);
    if (!place) return std::nullopt;
    // A view, valid only as long as the caller's bytes. A chunk with no payload gives an empty
    // view, which is different from none.
    return source_.subspan(place->offset, place->length);
}

std::optional<platform::Bytes> TWDecoder::copyDataForKey(Key key) const {
    std::optional<Bytes> d = dataForKey(key);
    if (!d) return std::nullopt;
    return platform::Bytes(d->begin(), d->end());
}

bool TWDecoder::getBytes(void* buffer, std::size_t size, Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, size);
    if (!p) return false;
    // With size 0 an empty chunk still answers true, and the buffer is not touched, so it may be
    // null.
    if (size) std::memcpy(buffer, p, size);
    return true;
}

// The gate for the fixed-width getters. The exact match keeps them inside the payload: a 4-byte
// chunk asked for as a double gives null and so the default, instead of a read into the next
// chunk's header.
const std::uint8_t* TWDecoder::payloadOfWidth(Key key, std::size_t width) const {
    const Place* place = find(key);
    if (!place || place->length != width) return nullptr;
    return source_.data() + place->offset;
}

// ---- typed getters ----------------------------------------------------------------------------

bool TWDecoder::decodeBoolForKey(Key key, bool def) const {
    const std::uint8_t* p = payloadOfWidth(key, 1);
    // Any non-zero byte is true, not only the 1 that the exporter writes.
    return p ? *p != 0 : def;
}

char TWDecoder::decodeCharForKey(Key key, char def) const {
    const std::uint8_t* p = payloadOfWidth(key, 1);
    return p ? static_cast<char>(*p) : def;
}

std::int16_t TWDecoder::decodeShortForKey(Key key, std::int16_t def) const {
    const std::uint8_t* p = payloadOfWidth(key, 2);
    return p ? load<std::int16_t>(p) : def;
}

// The container records no type, only a length, so the caller has to know the kind. The bytes FF
// FF FF FF read as -1 here and as 4294967295 through decodeUInt32ForKey.
std::int32_t TWDecoder::decodeIntForKey(Key key, std::int32_t def) const {
    const std::uint8_t* p = payloadOfWidth(key, 4);
    return p ? load<std::int32_t>(p) : def;
}

std::uint32_t TWDecoder::decodeUInt32ForKey(Key key, std::uint32_t def) const {
    const std::uint8_t* p = payloadOfWidth(key, 4);
    return p ? load<std::uint32_t>(p) : def;
}

std::int64_t TWDecoder::decodeLongForKey(Key key, std::int64_t def) const {
    const std::uint8_t* p = payloadOfWidth(key, 8);
    return p ? load<std::int64_t>(p) : def;
}

float TWDecoder::decodeFloatForKey(Key key, float def) const {
    const std::uint8_t* p = payloadOfWidth(key, 4);
    return p ? load<float>(p) : def;
}

double TWDecoder::decodeDoubleForKey(Key key, double def) const {
    const std::uint8_t* p = payloadOfWidth(key, 8);
    return p ? load<double>(p) : def;
}

std::optional<std::string> TWDecoder::decodeStringForKey(Key key) const {
    std::optional<Bytes> d = dataForKey(key);
    // The empty test must come first because back() needs a character. It also means that an empty
    // text, which the exporter writes as an empty chunk, reads as none.
    if (!d || d->empty()) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(d->data()), d->size());
    // Only one zero is dropped: "ab" with one trailing zero gives "ab", with two it still holds a
    // zero and is refused by isText.
    if (text.back() == '\0') text.remove_suffix(1);
    if (!isText(text)) return std::nullopt;
    return std::string(text);
}

std::string TWDecoder::decodeStringForKey(Key key, const std::string& def) const {
    // The default also stands in for an empty payload and for bytes that are no text.
    return decodeStringForKey(key).value_or(def);
}

std::optional<platform::AttributedString> TWDecoder::decodeAttributedStringForKey(Key key) const {
    std::optional<Bytes> d = dataForKey(key);
    if (!d) return std::nullopt;
    return platform::attributedStringFromRtf(
        std::string_view(reinterpret_cast<const char*>(d->data()), d->size()));
}

std::optional<platform::Bytes> TWDecoder::decodeImageForKey(Key key) const {
    std::optional<Bytes> d = dataForKey(key);
    if (!d) return std::nullopt;
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto startsWith = [&](std::span<const std::uint8_t> magic) {
        // The size test guards the comparison from reading past the payload. It is strict, so a
        // bare signature with nothing after it is no image.
        return d->size() > magic.size() && std::equal(magic.begin(), magic.end(), d->begin());
    };
    if (!startsWith(kJpeg) && !startsWith(kPng)) return std::nullopt;
    return platform::Bytes(d->begin(), d->end());
}

std::optional<std::vector<std::string>> TWDecoder::decodeArrayOfStringsForKey(Key key) const {
    std::optional<Bytes> d = dataForKey(key);
    if (!d || d->size() < 4) return std::nullopt;
    // The count comes from the data and only limits the loop; no memory is reserved from it, so a
    // huge count over a short payload simply ends at the first break.
    const std::uint32_t count = load<std::uint32_t>(d->data());
    std::vector<std::string> out;
    std::size_t p = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // p stays at or below the size throughout, so the subtraction cannot wrap.
        if (d->size() - p < 4) break;
        const std::size_t length = load<std::uint32_t>(d->data() + p);
        p += 4;
        // A cut element ends the reading, and the texts before it are still returned.
        if (length > d->size() - p) break;
        std::string_view text(reinterpret_cast<const char*>(d->data() + p), length);
        // Moves on by the stored length, before a trailing zero is trimmed, so the next element is
        // found at the right place.
        p += length;
        if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        // Refused elements leave no gap, so later texts move down and the result can be shorter
        // than the stored count.
        if (isText(text)) out.emplace_back(text);
    }
    return out;
}

platform::Point TWDecoder::decodePointForKey(Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, 16);
    return p ? platform::Point{load<double>(p), load<double>(p + 8)} : platform::Point{};
}

platform::Size TWDecoder::decodeSizeForKey(Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, 16);
    return p ? platform::Size{load<double>(p), load<double>(p + 8)} : platform::Size{};
}

platform::Rect TWDecoder::decodeCGRectForKey(Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, 32);
    if (!p) return {};
    // Origin x and y, then width and height, the order exportCGRect writes.
    return {{load<double>(p), load<double>(p + 8)}, {load<double>(p + 16), load<double>(p + 24)}};
}

VectorRec TWDecoder::decodeVectorForKey(Key key, const VectorRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 24);
    return p ? loadVector(p) : def;
}

IntVectorRec TWDecoder::decodeIntVectorForKey(Key key, const IntVectorRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 12);
    if (!p) return def;
    IntVectorRec v;
    for (int i = 0; i < 3; ++i) v.xyz[i] = load<std::int32_t>(p + 4 * i);
    return v;
}

MatrixRec TWDecoder::decodeMatrixForKey(Key key) const {
    MatrixRec m{};
    // Row i starts at byte 24 * i, so the last row fills bytes 48 to 71. Without a 72-byte payload
    // the value-initialised matrix is returned.
    if (const std::uint8_t* p = payloadOfWidth(key, 72))
        for (int i = 0; i < 3; ++i) m.row[i] = loadVector(p + 24 * i);
    return m;
}

IntMatrixRec TWDecoder::decodeIntMatrixForKey(Key key) const {
    IntMatrixRec m{};
    if (const std::uint8_t* p = payloadOfWidth(key, 36))
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = load<std::int32_t>(p + 4 * i);
    return m;
}

std::optional<platform::Color> TWDecoder::decodeColorForKey(Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, 32);
    if (!p) return std::nullopt;
    return platform::Color{load<double>(p), load<double>(p + 8), load<double>(p + 16), load<double>(p + 24)};
}

platform::Color TWDecoder::decodeColorForKey(Key key, const platform::Color& def) const {
    return decodeColorForKey(key).value_or(def);
}

ColorRec TWDecoder::decodeColorRecForKey(Key key, const ColorRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 32);
    if (!p) return def;
    return ColorRec{load<double>(p), load<double>(p + 8), load<double>(p + 16), load<double>(p + 24)};
}

// The payload width separates the two colour forms: 16 bytes here, 32 in decodeColorForKey. Each
// gives none for the other's chunk, so a caller can try one after the other under the same key.
std::optional<platform::Color> TWDecoder::legacyDecodeColorForKey(Key key) const {
    const std::uint8_t* p = payloadOfWidth(key, 16);
    if (!p) return std::nullopt;
    return platform::Color{load<float>(p), load<float>(p + 4), load<float>(p + 8), load<float>(p + 12)};
}

platform::Color TWDecoder::legacyDecodeColorForKey(Key key, const platform::Color& def) const {
    return legacyDecodeColorForKey(key).value_or(def);
}

ColorRec TWDecoder::legacyDecodeColorRecForKey(Key key, const ColorRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 16);
    if (!p) return def;
    // Goes through makeColorRec, whereas decodeColorRecForKey puts the stored components into the
    // record directly.
    return makeColorRec(load<float>(p), load<float>(p + 4), load<float>(p + 8), load<float>(p + 12));
}

RangeRec TWDecoder::decodeRangeRecForKey(Key key, const RangeRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 16);
    return p ? RangeRec{load<double>(p), load<double>(p + 8)} : def;
}

ReflectivityRec TWDecoder::decodeReflectivityRecForKey(Key key, const ReflectivityRec& def) const {
    const std::uint8_t* p = payloadOfWidth(key, 32);
    if (!p) return def;
    // The values take 28 of the 32 bytes; the last four, which the exporter writes as zero, are
    // not read.
    return ReflectivityRec{load<double>(p), load<double>(p + 8), load<double>(p + 16),
                           load<std::int32_t>(p + 24)};
}

std::shared_ptr<TWReflectivity> TWDecoder::decodeReflectivityForKey(Key key) const {
    // Never null: an absent or wrongly sized chunk gives an object made from the default record.
    return std::make_shared<TWReflectivity>(decodeReflectivityRecForKey(key));
}
