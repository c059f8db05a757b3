#include "views/graph/DroppedFiles.h"

#include "services/VLAppController.h"

#include <algorithm>

namespace velmora {

namespace {

// Adds the files below the folder, in name order; a folder past the depth
// bound is left out, and the walk ends at the count bound.
void walk(const std::string& folder, int depth, int maxDepth, std::size_t maxFiles, DroppedFiles& out) {
    if (depth > maxDepth) {
        out.cutShort = true;
        return;
    }
    std::vector<std::string> entries =
        VLAppController::directoryContentsWithURL(folder).value_or(std::vector<std::string>{});
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        if (out.files.size() >= maxFiles) {
            out.cutShort = true;
            return;
        }
        if (VLAppController::isDirectoryURL(entry)) // lstat: a link is no folder
            walk(entry, depth + 1, maxDepth, maxFiles, out);
        else
            out.files.push_back(entry);
    }
}

} // namespace

DroppedFiles filesOfDroppedPaths(const std::vector<std::string>& paths, int maxDepth, std::size_t maxFiles) {
    DroppedFiles out;
    for (const std::string& path : paths) {
        if (out.files.size() >= maxFiles) {
            out.cutShort = true;
            break;
        }
        if (VLAppController::isDirectoryURL(path))
            walk(path, 1, maxDepth, maxFiles, out);
        else
            out.files.push_back(path);
    }
    return out;
}

} // namespace velmora
