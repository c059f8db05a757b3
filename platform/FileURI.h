// File URIs as the desktop's thumbnail cache names files: "file://" and the
// absolute path with "." and ".." resolved and repeated slashes joined
// (without following links), each byte outside the letters, digits and
// -._~!$&'()*+,=:@/ written as %XX with upper-case hexadecimal digits.
// So "/tmp/a b;c" is "file:///tmp/a%20b%3Bc", and "ü" (UTF-8 C3 BC) "%C3%BC".
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path made absolute (a relative one against the working folder) and
// resolved as text; empty for an empty path or when the working folder
// cannot be found.
std::string absoluteNormalPath(std::string_view path);

// The file URI of the path; empty when it has no absolute path.
std::string fileURIForPath(std::string_view path);

} // namespace platform
