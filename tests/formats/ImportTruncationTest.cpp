// Every fixture of the structure and XRDML readers cut at every byte offset:
// each cut file is refused with exactly one console line or alert, except an
// XRDML text cut after its first scan's data, which gives that scan's points
// with a log line and no console line or alert.
#include "formats/VLCrystalFileImporter.h"
#include "formats/VLTWDXFileImporter.h"
#include "formats/VLXRDMLFileImporter.h"
#include "pattern/VLPattern.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Make = std::function<std::shared_ptr<VLFileImporter>(platform::Bytes)>;

// Gives readers of different classes one signature, so that a single table can hold them all. The
// bytes are moved on into the reader.
template <class T>
Make maker() {
    return [](platform::Bytes bytes) { return std::make_shared<T>(std::move(bytes)); };
}

TEST(ImportTruncation, EveryCutFailsWithOneMessage) {
    const struct {
        const char* file;
        Make make;
        // Set for the XRDML texts only: a cut of such a file may be read successfully, while for
        // the other fixtures success on a cut is a failure.
        bool readsCompleteScans = false;
    } fixtures[] = {
        {"twdx/crystal.twdx", maker<VLTWDXFileImporter>()},
        {"twdx/molecule_and_crystal.twdx", maker<VLTWDXFileImporter>()},
        {"xrdml/ascending.xrdml", maker<VLXRDMLFileImporter>(), true},
        {"xrdml/descending.xrdml", maker<VLXRDMLFileImporter>(), true},
        {"crystal/current.twdf", maker<VLCrystalFileImporter>()},
        {"crystal/little_endian.twdf", maker<VLCrystalFileImporter>()},
        {"crystal/legacy.crystal", maker<VLCrystalFileImporter>()},
        {"crystal/detect.twdf", maker<VLCrystalFileImporter>()},
    };
    // Gives an empty list unless there is exactly one pattern and it has points, so a missing,
    // extra or pointless pattern compares unequal to a reference that has points.
    auto pointsOf = [](const VLFileImporter& importer) {
        const auto patterns = importer.patterns();
        return patterns && patterns->size() == 1 && patterns->front()->points() ? *patterns->front()->points()
                                                                                : VLPattern::PointList{};
    };
    std::size_t lines = 0;
    VLFileImporter::setConsoleHandler([&](const std::string&) { ++lines; });
    for (const auto& f : fixtures) {
        std::optional<platform::Bytes> bytes =
            platform::readFile(std::string(VELMORA_TEST_DATA_DIR) + "/" + f.file);
        ASSERT_TRUE(bytes) << f.file;
        VLPattern::PointList wholePoints;
        {
            // The uncut file is read first: it proves the fixture good and supplies the points
            // that accepted cuts must reproduce.
            auto whole = f.make(*bytes);
            EXPECT_TRUE(whole->importData()) << f.file;
            wholePoints = pointsOf(*whole);
        }
        std::size_t readCuts = 0;
        // Starts with no bytes and stops one byte short of the whole file, which is not a cut.
        for (std::size_t cut = 0; cut < bytes->size(); ++cut) {
            // Log, alerts and line count start afresh for each cut, as the sum below is compared
            // with exact numbers.
            velmora::test::clearLog();
            lines = 0;
            auto importer =
                f.make(platform::Bytes(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(cut)));
            const bool ok = importer->importData();
            // A refusal may be told on the console or by an alert; adding the two also catches a
            // reader that uses both.
            const std::size_t messages = lines + velmora::test::headlessBackend().alerts().size();
            if (ok && f.readsCompleteScans) {
                bool endsEarly = false;
                for (const std::string& line : velmora::test::logTexts())
                    endsEarly = endsEarly || line.find("ends early") != std::string::npos;
                if (messages != 0 || !endsEarly || pointsOf(*importer) != wholePoints) {
                    ADD_FAILURE() << f.file << " cut at " << cut << ": read with " << messages
                                  << " messages, ends early " << (endsEarly ? "logged" : "not logged")
                                  << ", points "
                                  << (pointsOf(*importer) == wholePoints ? "whole" : "not whole");
                    // One failure is enough for a fixture, since neighbouring cuts would mostly
                    // repeat it; the next fixture still runs.
                    break;
                }
                ++readCuts;
                continue;
            }
            // XRDML cuts that are refused arrive here too, because the branch above takes
            // successful reads only. They owe exactly one message like the rest.
            if (ok || messages != 1) {
                ADD_FAILURE() << f.file << " cut at " << cut << ": " << (ok ? "read" : "refused") << " with "
                              << messages << " messages";
                break;
            }
        }
        // The cuts from the end of the first scan's data to the end of the text.
        if (f.readsCompleteScans) {
            // Without this, a reader that refused every cut with one message would pass, and the
            // rule for complete scans would go untested.
            EXPECT_GT(readCuts, 0u) << f.file;
        }
    }
    VLFileImporter::setConsoleHandler(nullptr);
    velmora::test::clearLog();
}

} // namespace
