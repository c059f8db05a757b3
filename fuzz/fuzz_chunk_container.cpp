// The chunk container reader (TWDecoder) over any bytes: every typed getter
// on every indexed key, nested levels read in place, and the RTF reader on
// payloads that claim to be RTF. Nothing may read outside the input; the
// class operations must agree with the instance reader.
#include "formats/TWDecoder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

void readLevel(TWDecoder::Bytes data, int depth) {
    const TWDecoder d(data);
    std::optional<std::map<std::string, platform::Bytes>> all = TWDecoder::dictionaryForData(data);
    // The copying scan refuses exactly what the instance reader finds incomplete.
    if (all.has_value() != d.isComplete()) __builtin_trap();
    if (all && all->size() != d.count()) __builtin_trap();
    if (!all) return;
    for (const auto& [text, payload] : *all) {
        if (text.size() != 4) __builtin_trap();
        const TWDecoder::Key key =
            TWDecoder::Key::fromBytes(reinterpret_cast<const std::uint8_t*>(text.data()));
        std::optional<TWDecoder::Bytes> inPlace = d.dataForKey(key);
        if (!inPlace || inPlace->size() != payload.size()) __builtin_trap();
        if (!TWDecoder::dataBlockWithKey(key, data)) __builtin_trap();
        (void)d.decodeBoolForKey(key);
        (void)d.decodeCharForKey(key);
        (void)d.decodeShortForKey(key);
        (void)d.decodeIntForKey(key);
        (void)d.decodeLongForKey(key);
        (void)d.decodeFloatForKey(key);
        (void)d.decodeDoubleForKey(key);
        (void)d.decodeStringForKey(key);
        (void)d.decodeAttributedStringForKey(key);
        (void)d.decodeImageForKey(key);
        (void)d.decodeArrayOfStringsForKey(key);
        (void)d.decodePointForKey(key);
        (void)d.decodeCGRectForKey(key);
        (void)d.decodeVectorForKey(key);
        (void)d.decodeIntVectorForKey(key);
        (void)d.decodeMatrixForKey(key);
        (void)d.decodeIntMatrixForKey(key);
        (void)d.decodeColorForKey(key);
        (void)d.legacyDecodeColorRecForKey(key);
        (void)d.decodeRangeRecForKey(key);
        (void)d.decodeReflectivityForKey(key);
        if (depth < 4) readLevel(*inPlace, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readLevel(TWDecoder::Bytes(data, size), 0);
    return 0;
}
