// Measured powder data in plain text: two-column files (x and y on each
// line, a third column taken as the uncertainty of y) and step-scan files (a
// header giving start, step and count, then the intensities only).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct MeasuredPoint {
    double x = 0.0;
    double y = 0.0;
    double esd = 0.0; // 0 when the file gives none
    bool operator==(const MeasuredPoint&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const MeasuredPoint& p) {
    return os << "(" << p.x << ", " << p.y << ", " << p.esd << ")";
}

// Lines cut at CR and LF, empty lines skipped; a line whose first character
// after blanks and control characters is "!" or "/" is a comment; every other
// line gives a point when it starts with two numbers separated by white
// space (what follows is ignored, except that a third number is the esd).
// In CSV text every comma counts as a blank. The points in ascending x
// (equal x in file order). Numbers that are not finite are not read.
std::vector<MeasuredPoint> twoColumnPointsFromText(std::string_view text, bool csv);

// The tokens of a step-scan line: the words between blanks and tabs without
// those that are exactly "=" or ",".
std::vector<std::string> stepScanTokens(std::string_view line);

// Header lines "*START", "*STOP", "*STEP" (0.01 until given) and "*COUNT"
// (each a keyword and its value); once all four were met and fewer values
// than the count were read, every token of a line is one intensity at the
// next x (a token that does not begin with a number reads 0). "*END" or
// "*EOF" ends the data. The points in file order.
std::vector<MeasuredPoint> stepScanPointsFromText(std::string_view text);

} // namespace velmora
