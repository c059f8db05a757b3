// The files of items dropped on the pattern list or the graph: folders are
// walked for their files, hidden entries skipped, entries of a folder taken in
// name order. A link to a folder inside a dropped folder is not followed, so
// that a loop of links ends; the walk goes at most a bounded number of folders
// deep and stops at a bound on the number of files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// At most this many files are gathered from one drop.
constexpr std::size_t kMaximumDroppedFiles = 10000;
// More files than this are added only after a question.
constexpr std::size_t kManyDroppedFiles = 100;
// Folders deeper than this below a dropped one are left out.
constexpr int kDroppedFolderMaxDepth = 8;

// The path names a folder (a link to one counts); false when it cannot be read.
bool isDirectoryPath(const std::string& path);
// The folder's entries that are not hidden, in name order; empty when it cannot be read.
std::vector<std::string> directoryContents(const std::string& folder);
// For a folder, the files of all its entries in turn (folders walked in
// place, links to folders left out); for anything else the path itself.
// Stops after `limit` files; `truncated` tells whether it did.
std::vector<std::string> flatDirectoryContents(const std::string& path, std::size_t limit = kMaximumDroppedFiles,
                                               bool* truncated = nullptr, int maxDepth = kDroppedFolderMaxDepth);

// The files of several dropped paths together, under one count bound.
struct DroppedFiles {
    std::vector<std::string> files;
    std::vector<char> named; // per file: a path given itself, not found in a folder
    bool cutShort = false;   // a depth or count bound was reached
};
DroppedFiles filesOfDroppedPaths(const std::vector<std::string>& paths, int maxDepth = kDroppedFolderMaxDepth,
                                 std::size_t maxFiles = kMaximumDroppedFiles);

} // namespace velmora
