#include "formats/MeasuredDataText.h"

#include "formats/TextDecoding.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number at position i after white space; advances past it.
bool readNumber(std::string_view s, std::size_t& i, double& value) {
    while (i < s.size() && isScanSpace(s[i])) ++i;
    std::size_t used = 0;
    const double v = platform::leadingDouble(s.substr(i), &used);
    if (used == 0 || !std::isfinite(v)) return false;
    i += used;
    value = v;
    return true;
}

} // namespace

std::vector<MeasuredPoint> twoColumnPointsFromText(std::string_view text, bool csv) {
    std::string commaFree;
    if (csv) {
        commaFree.assign(text);
        std::replace(commaFree.begin(), commaFree.end(), ',', ' ');
        text = commaFree;
    }
    std::vector<MeasuredPoint> points;
    for (std::string_view line : linesSeparatedByCRorLF(text)) {
        if (line.empty()) continue;
        std::size_t i = 0;
        while (i < line.size() && static_cast<unsigned char>(line[i]) < '!') ++i;
        if (i < line.size() && (line[i] == '!' || line[i] == '/')) continue;
        MeasuredPoint p;
        if (!readNumber(line, i, p.x) || !readNumber(line, i, p.y)) continue;
        double esd = 0.0;
        // A third number directly after white space is the uncertainty.
        if (i < line.size() && isScanSpace(line[i]) && readNumber(line, i, esd)) p.esd = esd;
        points.push_back(p);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const MeasuredPoint& a, const MeasuredPoint& b) { return a.x < b.x; });
    return points;
}

std::vector<std::string> stepScanTokens(std::string_view line) {
    std::vector<std::string> tokens;
    for (std::string_view w : wordsSeparatedByBlanks(line))
        if (w != "=" && w != ",") tokens.emplace_back(w);
    return tokens;
}

std::vector<MeasuredPoint> stepScanPointsFromText(std::string_view text) {
    std::vector<MeasuredPoint> points;
    double step = 0.01, x = 0.0;
    long long count = 0, read = 0;
    bool start = false, stop = false, hasStep = false, hasCount = false;
    for (std::string_view line : linesSeparatedByCRorLF(text)) {
        if (line.empty()) continue;
        const std::vector<std::string> tokens = stepScanTokens(line);
        if (tokens.empty()) continue;
        // The end marks end the data even before the count is reached.
        if (tokens[0] == "*END" || tokens[0] == "*EOF") break;
        if (start && stop && hasStep && hasCount && read < count) {
            for (const std::string& token : tokens) {
                std::size_t used = 0;
                double y = platform::leadingDouble(token, &used);
                if (!std::isfinite(y)) y = 0.0;
                points.push_back({x, y, 0.0});
                x += step;
                ++read;
            }
            continue;
        }
        const std::string& key = tokens[0];
        // A keyword without a value that is a finite number is passed over.
        double value = 0.0;
        std::size_t used = 0;
        if (tokens.size() > 1) value = platform::leadingDouble(tokens[1], &used);
        const bool hasValue = used > 0 && std::isfinite(value);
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
            const long long n = platform::leadingInteger(tokens[1], &usedInt);
            if (usedInt > 0) {
                hasCount = true;
                count = n;
            }
        }
    }
    return points;
}

} // namespace velmora
