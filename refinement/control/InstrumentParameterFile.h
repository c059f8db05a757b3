// The instrument-parameter file: a comment line, then one name and value per
// line ("%-12s %12.5f"). The reader takes plain ASCII with any line ends,
// skips lines that begin with "#", matches names without regard to case and
// through a small table of alternative names; the last line of a name counts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace InstrumentParameterFile {

inline constexpr const char* kHeader = "# Velmora Instrumental Parameters";

// The name a parameter is written under: "TwoTheta" for "2θ".
std::string fileNameForParameterName(const std::string& name);
// What a parameter is matched by: its name in lower case, "twotheta" for "2θ".
std::string keyForParameterName(const std::string& name);
// What a name read from the file matches: lower case, then its alias if it has one.
std::string keyForFileName(std::string_view name);
// One line of the file, line feed included.
std::string line(const std::string& parameterName, double value);

// A value text that is one finite decimal number and nothing else.
std::optional<double> strictNumber(std::string_view text);

struct Entry {
    std::string valueText;
    int line = 0; // from 1
};

enum class ReadStatus {
    Ok,
    NotAscii, // a byte above 127
    NoLines,  // no line holds a name and a value
};

struct Contents {
    ReadStatus status = ReadStatus::Ok;
    std::map<std::string, Entry> entries; // by key
};

Contents parse(std::string_view bytes);

} // namespace InstrumentParameterFile
