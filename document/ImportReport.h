// What an import of files tells the user about the files it could not add:
// one alert for the whole import, naming each file and why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct ImportFailure {
    std::string file;   // the file's name as the user knows it (no folder)
    std::string reason; // the reader's message; "" when it gave none
};

struct ImportAlert {
    std::string message;
    std::string info;
};

// The reason given when a reader gave none.
inline constexpr const char* kUnreadableFileReason =
    "It is damaged or holds nothing that Velmora can read as its kind of file.";
// The reason for a file that no reader takes.
inline constexpr const char* kNoReaderReason = "Velmora has no reader for this kind of file.";

// A reader's remark on a file it read (a space group it had to assume, data it left out).
struct ImportRemark {
    std::string file;
    std::string message;
    std::string info;
};

// The alerts for the remarks of an import: the reader's own alerts when they
// all concern one file, else one alert naming the files (at most `listed`).
std::vector<ImportAlert> importRemarkAlerts(const std::vector<ImportRemark>& remarks, std::size_t listed = 8);

// The one alert for the failures of an import of `fileCount` files (none
// when nothing failed). At most `listed` files are named; the rest are counted.
std::optional<ImportAlert> importFailureAlert(const std::vector<ImportFailure>& failures,
                                              std::size_t fileCount, std::size_t listed = 8);

} // namespace velmora
