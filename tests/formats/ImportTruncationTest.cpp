// Every fixture of the structure and XRDML readers cut at every byte offset:
// each cut file is refused with exactly one console line or alert.
#include "formats/VLCrystalFileImporter.h"
#include "formats/VLTWDXFileImporter.h"
#include "formats/VLXRDMLFileImporter.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Make = std::function<std::shared_ptr<VLFileImporter>(platform::Bytes)>;

template <class T>
Make maker() {
    return [](platform::Bytes bytes) { return std::make_shared<T>(std::move(bytes)); };
}

TEST(ImportTruncation, EveryCutFailsWithOneMessage) {
    const struct {
        const char* file;
        Make make;
    } fixtures[] = {
        {"twdx/crystal.twdx", maker<VLTWDXFileImporter>()},
        {"twdx/molecule_and_crystal.twdx", maker<VLTWDXFileImporter>()},
        {"xrdml/ascending.xrdml", maker<VLXRDMLFileImporter>()},
        {"xrdml/descending.xrdml", maker<VLXRDMLFileImporter>()},
        {"crystal/current.twdf", maker<VLCrystalFileImporter>()},
        {"crystal/little_endian.twdf", maker<VLCrystalFileImporter>()},
        {"crystal/legacy.crystal", maker<VLCrystalFileImporter>()},
        {"crystal/detect.twdf", maker<VLCrystalFileImporter>()},
    };
    std::size_t lines = 0;
    VLFileImporter::setConsoleHandler([&](const std::string&) { ++lines; });
    for (const auto& f : fixtures) {
        std::optional<platform::Bytes> bytes =
            platform::readFile(std::string(VELMORA_TEST_DATA_DIR) + "/" + f.file);
        ASSERT_TRUE(bytes) << f.file;
        {
            auto whole = f.make(*bytes);
            EXPECT_TRUE(whole->importData()) << f.file;
        }
        for (std::size_t cut = 0; cut < bytes->size(); ++cut) {
            velmora::test::clearLog();
            lines = 0;
            auto importer =
                f.make(platform::Bytes(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(cut)));
            const bool ok = importer->importData();
            const std::size_t messages = lines + velmora::test::headlessBackend().alerts().size();
            if (ok || messages != 1) {
                ADD_FAILURE() << f.file << " cut at " << cut << ": " << (ok ? "read" : "refused") << " with "
                              << messages << " messages";
                break;
            }
        }
    }
    VLFileImporter::setConsoleHandler(nullptr);
    velmora::test::clearLog();
}

} // namespace
