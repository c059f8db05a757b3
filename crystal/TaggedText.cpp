/*
 * Turns integer indices into one tagged string; both public overloads pass through a single
 * helper, so three and four indices follow the same rules.
 */
#include "crystal/TaggedText.h"

#include "platform/NumberText.h"

#include <initializer_list>

namespace FormattedError {

namespace {

constexpr const char* kThinSpace = "\u2009";

std::string indexText(std::initializer_list<long> indices) {
    // The separator is settled from the whole list before any text is built: (1, -2, 3) gets thin
    // spaces, while (1, 10, 3) gets blanks in both gaps.
    bool small = true;
    for (long n : indices)
        if (n < -9 || n > 9) small = false;
    std::string out;
    bool first = true;
    for (long n : indices) {
        if (!first) out += small ? kThinSpace : " ";
        first = false;
        if (n < 0) {
            // The magnitude of the most negative long does not fit a long.
            unsigned long magnitude = 0ul - static_cast<unsigned long>(n);
            out += platform::format("%s%lu%s", "<bar>", magnitude, "</bar>");
        } else {
            out += platform::format("%ld", n);
        }
    }
    return out;
}

} // namespace

std::string stringWithH(long h, long k, long l) {
    return indexText({h, k, l});
}

std::string stringWithH(long h, long k, long i, long l) {
    return indexText({h, k, i, l});
}

} // namespace FormattedError
