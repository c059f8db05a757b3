#include "formats/MeasuredDataText.h"

#include "formats/TextDecoding.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

namespace {

// The first character of a number, or of a number with a decimal comma.
bool startsNumber(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ',';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The line after leading blanks and control characters; empty for a comment.
std::string_view contentOfLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) < '!') ++i;
    if (i < line.size() && (line[i] == '!' || line[i] == '/')) return {};
    return line.substr(i);
}

// How the rows of a file part their values.
struct Layout {
    enum class Separator { Blanks, Commas, Semicolons } separator = Separator::Blanks;
    bool decimalComma = false;
};

// A letter other than the exponent's e: a heading such as "2Theta;Counts"
// holds one, a row of numbers none.
bool holdsWord(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'e' && c != 'E';
    });
}

// The layout of the rows (lines that begin with a number; those without a
// word when there are any): semicolons when any row holds one, a comma
// between digits then being a decimal comma; else blanks with decimal commas
// when a comma stands between digits in a row that also holds a tab, or in
// any row of a file that is no CSV file; else commas in a CSV file and blanks
// in any other.
Layout layoutOfRows(const std::vector<std::string_view>& lines, bool csv) {
    struct Seen {
        bool semicolon = false, tabbedDecimalComma = false, decimalComma = false, any = false;
    } plain, worded;
    for (std::string_view line : lines) {
        const std::string_view content = contentOfLine(line);
        if (content.empty() || !startsNumber(content[0])) continue;
        Seen& seen = holdsWord(content) ? worded : plain;
        seen.any = true;
        if (content.find(';') != std::string_view::npos) seen.semicolon = true;
        bool commaInNumber = false;
        for (std::size_t k = 1; k + 1 < content.size() && !commaInNumber; ++k)
            commaInNumber = content[k] == ',' && isDigit(content[k - 1]) && isDigit(content[k + 1]);
        if (commaInNumber) {
            seen.decimalComma = true;
            if (content.find('\t') != std::string_view::npos) seen.tabbedDecimalComma = true;
        }
    }
    const Seen& seen = plain.any ? plain : worded;
    Layout layout;
    if (seen.semicolon) {
        layout.separator = Layout::Separator::Semicolons;
        layout.decimalComma = true;
    } else if (seen.tabbedDecimalComma || (seen.decimalComma && !csv)) {
        layout.decimalComma = true;
    } else if (csv) {
        layout.separator = Layout::Separator::Commas;
    }
    return layout;
}

// The first three fields of a row (no more are read): between semicolons
// (blanks about them left out), or between blanks, tabs and (for commas)
// commas, empty fields left out.
void fieldsOfRow(std::string_view row, const Layout& layout, std::vector<std::string_view>& fields) {
    constexpr std::size_t kFieldsRead = 3;
    fields.clear();
    if (layout.separator == Layout::Separator::Semicolons) {
        std::size_t from = 0;
        while (fields.size() < kFieldsRead) {
            const std::size_t semi = row.find(';', from);
            fields.push_back(trimmedOfControlAndBlanks(
                row.substr(from, semi == std::string_view::npos ? semi : semi - from)));
            if (semi == std::string_view::npos) break;
            from = semi + 1;
        }
        return;
    }
    const bool commas = layout.separator == Layout::Separator::Commas;
    auto parts = [&](char c) { return static_cast<unsigned char>(c) <= ' ' || (commas && c == ','); };
    std::size_t i = 0;
    while (i < row.size() && fields.size() < kFieldsRead) {
        while (i < row.size() && parts(row[i])) ++i;
        const std::size_t from = i;
        while (i < row.size() && !parts(row[i])) ++i;
        if (i > from) fields.push_back(row.substr(from, i - from));
    }
}

// The field as one finite number, all of it read; a decimal comma is read as
// the decimal point when the layout has them.
std::optional<double> numberOfField(std::string_view field, bool decimalComma) {
    if (field.empty()) return std::nullopt;
    std::string withPoint;
    if (decimalComma && field.find(',') != std::string_view::npos) {
        if (field.find('.') != std::string_view::npos) return std::nullopt;
        withPoint.assign(field);
        const std::size_t comma = withPoint.find(',');
        if (withPoint.find(',', comma + 1) != std::string::npos) return std::nullopt;
        withPoint[comma] = '.';
        field = withPoint;
    }
    std::size_t used = 0;
    const double v = platform::leadingDouble(field, &used);
    if (used != field.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The number of the line at `at` in the text, counting from 1 (CR LF, CR and
// LF each end a line).
std::size_t lineNumberAt(std::string_view text, std::size_t at) {
    std::size_t n = 1;
    for (std::size_t k = 0; k < at && k < text.size(); ++k)
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) ++n;
    return n;
}

} // namespace

TwoColumnReading readTwoColumnText(std::string_view text, bool csv) {
    TwoColumnReading reading;
    const std::vector<std::string_view> lines = linesSeparatedByCRorLF(text);
    const Layout layout = layoutOfRows(lines, csv);
    std::vector<std::string_view> fields;
    for (std::string_view line : lines) {
        const std::string_view content = contentOfLine(line);
        // Comments, empty lines and lines that cannot begin a number are passed over.
        if (content.empty() || !startsNumber(content[0])) continue;
        fieldsOfRow(content, layout, fields);
        const std::optional<double> x =
            fields.size() >= 1 ? numberOfField(fields[0], layout.decimalComma) : std::nullopt;
        const std::optional<double> y =
            fields.size() >= 2 ? numberOfField(fields[1], layout.decimalComma) : std::nullopt;
        if (!x || !y) {
            // A line none of whose fields is a number is a heading.
            if (!x && !y && std::none_of(fields.begin(), fields.end(), [&](std::string_view f) {
                    return numberOfField(f, layout.decimalComma).has_value();
                }))
                continue;
            if (reading.unreadRows++ == 0)
                reading.firstUnreadLine =
                    lineNumberAt(text, static_cast<std::size_t>(line.data() - text.data()));
            continue;
        }
        if (fields.size() >= 3) ++reading.widerRows;
        MeasuredPoint p{*x, *y, 0.0};
        // A third number is the uncertainty; other words after the two are passed over.
        if (fields.size() >= 3)
            if (const std::optional<double> esd = numberOfField(fields[2], layout.decimalComma)) p.esd = *esd;
        reading.points.push_back(p);
    }
    std::stable_sort(reading.points.begin(), reading.points.end(),
                     [](const MeasuredPoint& a, const MeasuredPoint& b) { return a.x < b.x; });
    return reading;
}

std::vector<MeasuredPoint> twoColumnPointsFromText(std::string_view text, bool csv) {
    return readTwoColumnText(text, csv).points;
}

std::vector<std::string> stepScanTokens(std::string_view line) {
    std::vector<std::string> tokens;
    for (std::string_view w : wordsSeparatedByBlanks(line))
        if (w != "=" && w != ",") tokens.emplace_back(w);
    return tokens;
}

namespace {

// The next token of a step-scan line from position i: a piece between blanks
// and tabs that is not exactly "=" or ","; empty at the end of the line.
std::string_view nextStepScanToken(std::string_view line, std::size_t& i) {
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t from = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        const std::string_view token = line.substr(from, i - from);
        if (token != "=" && token != ",") return token;
    }
}

} // namespace

StepScanReading readStepScanText(std::string_view text) {
    StepScanReading reading;
    std::vector<MeasuredPoint>& points = reading.points;
    double step = 0.01, x = 0.0;
    long long count = 0, read = 0;
    bool start = false, stop = false, hasStep = false, hasCount = false;
    for (std::string_view line : linesSeparatedByCRorLF(text)) {
        if (line.empty()) continue;
        std::size_t i = 0;
        const std::string_view first = nextStepScanToken(line, i);
        if (first.empty()) continue;
        // The end marks end the data even before the count is reached.
        if (first == "*END" || first == "*EOF") break;
        if (start && stop && hasStep && hasCount && read < count) {
            // Values up to the count, within a line too.
            for (std::string_view token = first; !token.empty(); token = nextStepScanToken(line, i)) {
                if (read == count) {
                    reading.valuesPastCount = true;
                    break;
                }
                std::size_t used = 0;
                double y = platform::leadingDouble(token, &used);
                if (!std::isfinite(y)) y = 0.0;
                points.push_back({x, y, 0.0});
                x += step;
                ++read;
            }
            continue;
        }
        if (hasCount && read >= count && start && stop && hasStep && startsNumber(first[0])) {
            // A line of values once the count is reached.
            reading.valuesPastCount = true;
            continue;
        }
        const std::string_view key = first;
        const std::string_view second = nextStepScanToken(line, i);
        // A keyword without a value that is a finite number is passed over.
        double value = 0.0;
        std::size_t used = 0;
        if (!second.empty()) value = platform::leadingDouble(second, &used);
        const bool hasValue = used > 0 && std::isfinite(value);
        if (key == "*START" || key == "*STOP" || key == "*STEP" || key == "*COUNT") reading.hasHeader = true;
        if (key == "*START" && hasValue) {
            start = true;
            x = value;
        } else if (key == "*STOP") {
            stop = true;
        } else if (key == "*STEP" && hasValue) {
            hasStep = true;
            step = value;
        } else if (key == "*COUNT" && hasValue) {
            std::size_t usedInt = 0;
            const long long n = platform::leadingInteger(second, &usedInt);
            if (usedInt > 0) {
                hasCount = true;
                count = n;
                reading.count = n;
            }
        }
    }
    return reading;
}

std::vector<MeasuredPoint> stepScanPointsFromText(std::string_view text) {
    return readStepScanText(text).points;
}

} // namespace velmora
