// The files of a drop: dropped files as they are, dropped folders walked for
// the files below them. Links are never followed into folders (a link to a
// folder is taken as a file, which no importer reads), the walk goes at most
// kMaxDepth folders deep and stops at kMaxFiles files; what it left out is
// reported.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct DroppedFiles {
    std::vector<std::string> files;
    bool cutShort = false; // a depth or count bound was reached
};

constexpr int kDroppedFolderMaxDepth = 8;
constexpr std::size_t kDroppedMaxFiles = 500;

DroppedFiles filesOfDroppedPaths(const std::vector<std::string>& paths, int maxDepth = kDroppedFolderMaxDepth,
                                 std::size_t maxFiles = kDroppedMaxFiles);

} // namespace velmora
