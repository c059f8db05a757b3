#include "refinement/control/InstrumentParameterFile.h"

#include "platform/NumberText.h"

#include <cmath>
#include <vector>

namespace InstrumentParameterFile {

namespace {

constexpr std::string_view kTwoTheta = "2\xCE\xB8";

// Names of other programs' files for the time-of-flight terms.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"alpha-0", "alpha0"}, {"alpha-1", "alpha1"}, {"beta-0", "beta0"},   {"beta-1", "beta1"},
    {"difa", "dtt2"},      {"difc", "dtt1"},      {"gamma-0", "gamma0"}, {"gamma-1", "gamma1"},
    {"gamma-2", "gamma2"}, {"sig-0", "sigma0"},   {"sig-1", "sigma1"},   {"sig-2", "sigma2"},
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::string fileNameForParameterName(const std::string& name) {
    return name == kTwoTheta ? std::string("TwoTheta") : name;
}

std::string keyForParameterName(const std::string& name) {
    return name == kTwoTheta ? std::string("twotheta") : lower(name);
}

std::string keyForFileName(std::string_view name) {
    std::string key = lower(name);
    for (const auto& [from, to] : kAliases)
        if (key == from) return std::string(to);
    return key;
}

std::string line(const std::string& parameterName, double value) {
    return platform::format("%-12s %12.5f\n", fileNameForParameterName(parameterName).c_str(), value);
}

std::optional<double> strictNumber(std::string_view text) {
    if (text.empty() || isBlank(text.front())) return std::nullopt;
    std::size_t used = 0;
    const double value = platform::leadingDouble(text, &used);
    if (used == 0 || used != text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

Contents parse(std::string_view bytes) {
    Contents contents;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 127) {
            contents.status = ReadStatus::NotAscii;
            return contents;
        }
    // Every carriage return and every line feed ends a line; a pair leaves
    // an empty line between, which counts as a line but holds nothing.
    int number = 0;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view text = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        if (text.empty() || text.front() == '#') continue;
        std::vector<std::string_view> pieces;
        std::size_t i = 0;
        while (i < text.size() && pieces.size() < 2) {
            while (i < text.size() && isBlank(text[i])) ++i;
            const std::size_t from = i;
            while (i < text.size() && !isBlank(text[i])) ++i;
            if (i > from) pieces.push_back(text.substr(from, i - from));
        }
        if (pieces.size() < 2) continue;
        contents.entries[keyForFileName(pieces[0])] = Entry{std::string(pieces[1]), number};
    }
    if (contents.entries.empty()) contents.status = ReadStatus::NoLines;
    return contents;
}

} // namespace InstrumentParameterFile
