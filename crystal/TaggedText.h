// Tagged text: the small markup that labels, formulae and log lines carry
// instead of rich text ("<bar>1</bar>" for an overbar, "<sub>2</sub>" ...).
#pragma once

#include <string>

namespace FormattedError {

// Miller indices as tagged text: negative indices as their magnitude under an
// overbar, separated by a thin space (U+2009) when every index lies in -9 ... 9
// and by a blank otherwise.
std::string stringWithH(long h, long k, long l);
std::string stringWithH(long h, long k, long i, long l);

} // namespace FormattedError
