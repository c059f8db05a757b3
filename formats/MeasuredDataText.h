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
// after blanks and control characters is "!" or "/" is a comment, and one
// whose first character there cannot begin a number is a heading: both are
// passed over, and so is a line none of whose first three fields is a number
// ("2Theta;Counts"). Every other line is a row: its first two fields, each
// wholly one finite number, give a point, and a third field that is a number
// is the esd of y (other fields are passed over). The fields of the rows are
// parted by semicolons when any row holds one; else by blanks and tabs, and in
// CSV text by commas too. A comma between digits is a decimal comma when the
// rows are parted by semicolons or tabs, and in any text that is no CSV text.
// The rows without a word (a letter other than e) decide this when there are
// any. A row without two such fields is left out and counted. The points in
// ascending x (equal x in file order).
struct TwoColumnReading {
    std::vector<MeasuredPoint> points;
    std::size_t unreadRows = 0;
    std::size_t firstUnreadLine = 0; // counted from 1; 0 when every row was read
    std::size_t widerRows = 0;       // rows read with a field after their two numbers
};
TwoColumnReading readTwoColumnText(std::string_view text, bool csv);
// The points of readTwoColumnText.
std::vector<MeasuredPoint> twoColumnPointsFromText(std::string_view text, bool csv);

// The tokens of a step-scan line: the words between blanks and tabs without
// those that are exactly "=" or ",".
std::vector<std::string> stepScanTokens(std::string_view line);

// Header lines "*START", "*STOP", "*STEP" (0.01 until given) and "*COUNT"
// (each a keyword and its value); once all four were met and fewer values
// than the count were read, every token of a line is one intensity at the
// next x (a token that does not begin with a number reads 0), up to the count
// (within a line too). "*END" or "*EOF" ends the data. The points in file
// order; `valuesPastCount` when values followed once the count was reached.
struct StepScanReading {
    std::vector<MeasuredPoint> points;
    long long count = 0; // the header's count
    bool valuesPastCount = false;
    bool hasHeader = false; // a line began with one of the four keywords
};
StepScanReading readStepScanText(std::string_view text);
// The points of readStepScanText.
std::vector<MeasuredPoint> stepScanPointsFromText(std::string_view text);

} // namespace velmora
