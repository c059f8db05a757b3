// The files of dropped items.
#include "document/DroppedFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace velmora {

bool isDirectoryPath(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

std::vector<std::string> directoryContents(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    if (error) return entries;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        entries.push_back(entry.path().string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

namespace {

// `full` ends the walk (the count bound); a folder past the depth bound is
// only left out.
void walk(const std::string& folder, int depth, int maxDepth, std::size_t limit, std::vector<std::string>& out,
          bool& full, bool& deep) {
    if (depth > maxDepth) {
        deep = true;
        return;
    }
    for (const std::string& entry : directoryContents(folder)) {
        if (out.size() >= limit) {
            full = true;
            return;
        }
        std::error_code error;
        const fs::file_status link = fs::symlink_status(fs::path(entry), error);
        if (error) continue;
        if (fs::is_directory(link)) {
            walk(entry, depth + 1, maxDepth, limit, out, full, deep);
            if (full) return;
        } else if (fs::is_symlink(link)) {
            // A link to a file is read; one to a folder is not followed.
            if (!isDirectoryPath(entry)) out.push_back(entry);
        } else {
            out.push_back(entry);
        }
    }
}

} // namespace

std::vector<std::string> flatDirectoryContents(const std::string& path, std::size_t limit, bool* truncated,
                                               int maxDepth) {
    std::vector<std::string> out;
    bool full = false, deep = false;
    if (isDirectoryPath(path))
        walk(path, 1, maxDepth, limit, out, full, deep);
    else if (limit > 0)
        out.push_back(path);
    if (truncated) *truncated = full || deep;
    return out;
}

DroppedFiles filesOfDroppedPaths(const std::vector<std::string>& paths, int maxDepth, std::size_t maxFiles) {
    DroppedFiles out;
    for (const std::string& path : paths) {
        if (out.files.size() >= maxFiles) {
            out.cutShort = true;
            break;
        }
        bool cut = false;
        for (std::string& file : flatDirectoryContents(path, maxFiles - out.files.size(), &cut, maxDepth)) {
            out.named.push_back(file == path);
            out.files.push_back(std::move(file));
        }
        out.cutShort = out.cutShort || cut;
    }
    return out;
}

} // namespace velmora
