// A fresh folder of its own under the application's temporary folder for one
// test, removed with everything in it afterwards, so that tests running at
// the same time never share a file.
#pragma once

#include "platform/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "scratch") {
        path_ = platform::temporaryDirectory() + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file of the folder and answers its path.
    std::string file(const std::string& name, const std::string& contents) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

} // namespace velmora::test
