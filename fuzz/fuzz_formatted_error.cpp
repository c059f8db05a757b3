// value(esd) numbers from any two doubles, and tagged text with its
// sub-, superscript, overbar and colour tags.
#include "FuzzEnvironment.h"

#include "crystal/FormattedError.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 8192) return 0;
    if (size >= 16) {
        double value = 0.0, error = 0.0;
        std::memcpy(&value, data, 8);
        std::memcpy(&error, data + 8, 8);
        std::string out;
        formatValueWithError(out, value, error);
        FormattedError::formattedNumber(value, error);
        decimalsForSignificantDigits(static_cast<int>(data[0] % 40) - 20, value);
    }
    const std::string_view text = velmora::fuzz::textOf(data, size);
    FormattedError::mutableAttributedStringFromTagContent(text);
    FormattedError::replaceOverbarsInString(text);
    FormattedError::bareTextFromTaggedString(text);
    FormattedError::containsAlphanumericCharacters(text);
    FormattedError::mutableAttributedStringWithString(text);
    return 0;
}
