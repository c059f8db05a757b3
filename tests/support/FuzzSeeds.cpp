#include "support/FuzzSeeds.h"

#include "platform/Files.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace velmora::test {

namespace {

std::vector<std::pair<std::string, SeedWriter>>& writers() {
    static std::vector<std::pair<std::string, SeedWriter>> list;
    return list;
}

} // namespace

bool registerFuzzSeedWriter(const char* target, SeedWriter writer) {
    writers().emplace_back(target, writer);
    return true;
}

int writeFuzzSeeds(const std::string& corpusFolder) {
    int failures = 0;
    for (const auto& [target, writer] : writers()) {
        const std::string folder = corpusFolder + "/" + target;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        int written = 0;
        writer([&](const std::string& name, const platform::Bytes& bytes) {
            std::string error;
            if (platform::writeFileAtomically(folder + "/" + name, bytes, &error)) {
                ++written;
            } else {
                std::fprintf(stderr, "fuzz seeds: %s/%s not written: %s\n", folder.c_str(), name.c_str(),
                             error.c_str());
                ++failures;
            }
        });
        std::printf("fuzz seeds: %d files in %s\n", written, folder.c_str());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace velmora::test
