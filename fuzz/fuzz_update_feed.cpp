// The published-versions file of the update check, and the comparison of
// what it lists with a running version.
#include "FuzzEnvironment.h"

#include "core/UpdateFeed.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const std::string_view text = velmora::fuzz::textOf(data, size);
    if (auto versions = velmora::publishedVersionsFromFeed(text, "Velmora", "Linux")) {
        for (const std::string& v : *versions)
            if (!velmora::isVersionText(v)) std::abort();
        const velmora::UpdateVerdict verdict = velmora::compareVersions(*versions, "7.1.2");
        if (verdict.kind == velmora::UpdateVerdict::Kind::Update && !velmora::isVersionText(verdict.version))
            std::abort();
    }
    velmora::substringFromString(text, "versionlist", size % 2 == 0);
    velmora::arrayWithTagAttribute("version", "number", text);
    velmora::fuzz::clearMessages();
    return 0;
}
