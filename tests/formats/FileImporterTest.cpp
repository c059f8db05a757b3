/*
 * Checks how VLFileImporter picks a reader from a type name, a file or bytes in memory, and what
 * the base class itself answers, splits and reports. Tests that need a file write it into a
 * scratch directory of their own, ask for an importer and compare its kind and properties. Three
 * outputs are kept apart: console lines, which the fixture's base gathers in console_; log texts;
 * and alerts, which are read from the headless message backend. A silent refusal and a reported
 * one are therefore different results.
 */
#include "formats/ImporterTestSupport.h"
#include "formats/VLASCFileImporter.h"
#include "formats/VLFileImporter.h"
#include "formats/VLObservedFileImporter.h"
#include "formats/VLTWTXFileImporter.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"
#include "support/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

class FileImporterTest : public velmora::test::ImporterConsoleTest {
protected:
    // The default text is one pair of numbers, for tests that need a file but do not care what it
    // holds.
    std::string file(const std::string& name, const std::string& text = "10 20\n") {
        return scratch_.file(name, text);
    }
    velmora::test::ScratchDir scratch_{"importers"};
    // Declared after scratch_ because members are initialised in declaration order and this one
    // reads scratch_.path().
    const fs::path dir_{scratch_.path()};
};

TEST_F(FileImporterTest, ReaderChosenByTypeName) {
    struct Case {
        const char* name;
        std::optional<VLFileImporter::Kind> kind;
    };
    using K = VLFileImporter::Kind;
    // Names are matched exactly as given: "twtx" in capitals finds nothing here, although
    // importerForURL accepts a file with that extension. An empty name gives no kind instead of a
    // default one.
    const Case cases[] = {
        {"vmrx", K::Document},      {"vmr6", K::Version6Document}, {"diffract", K::Version6Document},
        {"velmora", K::Version6Document}, {"vmrf", K::Version5Document}, {"vmr5", K::Version5Document},
        {"twdf", K::CrystalFile},   {"crystal", K::CrystalFile},  {"twdx", K::TWDX},
        {"txt", K::ObservedText},   {"xye", K::ObservedText},     {"csv", K::ObservedText},
        {"asc", K::StepScanText},   {"cif", K::CIF},              {"struplo", K::TWTX},
        {"str", K::TWTX},           {"xrdml", K::XRDML},          {"TWTX", std::nullopt},
        {"abc", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VLFileImporter::kindForTypeName(c.name), c.kind) << c.name;
}

TEST_F(FileImporterTest, FactoryMakesTheReadersOfThisBuild) {
    auto observed = VLFileImporter::importerForURL(file("scan.xy"));
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->kind(), VLFileImporter::Kind::ObservedText);
    // The filename loses its extension while the save URL keeps the whole path.
    EXPECT_EQ(observed->filename(), "scan");
    EXPECT_EQ(observed->saveURL(), (dir_ / "scan.xy").string());
    EXPECT_FALSE(observed->isDocumentImporter());
    EXPECT_FALSE(observed->isLegacyFormat());
    EXPECT_FALSE(observed->isNativeFormat());
    EXPECT_TRUE(observed->showErrors());
    EXPECT_EQ(observed->iconImage(), "doc-data");

    // The content type's extension is the lower-case one when it is importable.
    auto upper = VLFileImporter::importerForURL(file("Quartz.TWTX", "CELL 1 1 1 90 90 90\n"));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->kind(), VLFileImporter::Kind::TWTX);
    EXPECT_EQ(upper->iconImage(), "doc-twtx");
    EXPECT_EQ(upper->filename(), "Quartz");

    // The cast fails, and with it the test, if the capital extension leads to a reader of another
    // class; isCSVFile() then tells the CSV form from the other observed texts.
    auto csv = std::dynamic_pointer_cast<VLObservedFileImporter>(VLFileImporter::importerForURL(file("a.CSV")));
    ASSERT_TRUE(csv);
    EXPECT_TRUE(csv->isCSVFile());
    auto asc = VLFileImporter::importerForURL(file("b.asc"));
    ASSERT_TRUE(asc);
    EXPECT_EQ(asc->kind(), VLFileImporter::Kind::StepScanText);
    EXPECT_TRUE(velmora::test::logTexts().empty());
}

TEST_F(FileImporterTest, SkippedAndUnknownTypes) {
    // A folder.txt in any case and a webloc link are passed over in silence, while an unknown
    // extension is refused with one log text. The empty log must therefore be checked before
    // data.abc is tried.
    EXPECT_FALSE(VLFileImporter::importerForURL(file("Folder.TXT")));
    EXPECT_FALSE(VLFileImporter::importerForURL(file("link.webloc")));
    EXPECT_TRUE(velmora::test::logTexts().empty());
    const std::string abc = file("data.abc");
    EXPECT_FALSE(VLFileImporter::importerForURL(abc));
    const std::vector<std::string> log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Unable to find an importer for the file '" + abc + "' (unknown typename: 'abc')");
    // Another file named folder.txt in any case but with another extension is a data file.
    EXPECT_TRUE(VLFileImporter::importerForURL(file("folder.xy")));
}

TEST_F(FileImporterTest, AnUnreadableFileGivesNoImporter) {
    EXPECT_FALSE(VLFileImporter::importerForURL((dir_ / "missing.xy").string()));
    // Guards the call to back(), which must not be made on an empty vector.
    ASSERT_FALSE(console_.empty());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix; the reason inside the parentheses is left open.
    EXPECT_EQ(console_.back().rfind("error creating file importer object (", 0), 0u);
}

TEST_F(FileImporterTest, ImportFileTypesListEveryReaderExtension) {
    const auto& types = VLFileImporter::importFileTypes();
    for (const char* ext : {"vmrx", "vmr6", "diffract", "vmr5", "twdf", "twdx", "txt", "dat", "xy", "xye", "csv",
                            "asc", "cif", "twtx", "str", "struplo", "xrdml"})
        EXPECT_NE(std::find(types.begin(), types.end(), ext), types.end()) << ext;
    // The generic text type must stay last in the list, not merely be in it.
    EXPECT_EQ(types.back(), VLFileImporter::kGenericTextType);
    // The icon follows from the extension alone, in any letter case, and a path without an
    // extension gets the generic one.
    EXPECT_EQ(VLFileImporter::iconImageForFileURL("/x/y.CIF"), "doc-cif");
    EXPECT_EQ(VLFileImporter::iconImageForFileURL("/x/y"), "doc-generic");
}

TEST_F(FileImporterTest, DataHandedOverInMemory) {
    const platform::Bytes text{'C', 'E', 'L', 'L'};
    // Unlike kindForTypeName, the format name is accepted in any letter case here. It must still
    // match as a whole: the trailing blank further down is refused.
    for (const char* format : {"TWTX", "twtx", "TwTx"}) {
        auto importer = VLFileImporter::importerForData(text, format);
        ASSERT_TRUE(importer) << format;
        EXPECT_EQ(importer->kind(), VLFileImporter::Kind::TWTX);
        EXPECT_EQ(importer->filename(), "New Pattern");
        EXPECT_FALSE(importer->saveURL());
    }
    EXPECT_FALSE(VLFileImporter::importerForData(text, "CIF"));
    EXPECT_FALSE(VLFileImporter::importerForData(text, "TWTX "));
}

TEST_F(FileImporterTest, BaseImporterAnswersNo) {
    VLFileImporter base(platform::Bytes{1, 2, 3});
    EXPECT_FALSE(base.importData());
    EXPECT_EQ(console_, std::vector<std::string>{"importData called for superclass!"});
    std::optional<std::string> formula, notes, group;
    double density = 0, volume = 0;
    EXPECT_FALSE(base.readFormula(formula, notes, group, density, volume));
    EXPECT_FALSE(base.patterns());
    EXPECT_FALSE(base.plotSpecs());
    EXPECT_FALSE(base.winState());
}

// A reader's preview is the desktop's cached thumbnail of its file, asked
// for 300 × 300 points: the x-large picture before the large one.
TEST_F(FileImporterTest, PreviewIsTheDesktopsThumbnailOfTheFile) {
    velmora::test::ScopedThumbnailCache cache;
    ASSERT_TRUE(cache.valid());
    const std::string xy = file("scan.xy");
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(xy);
    ASSERT_TRUE(importer);
    // Nothing is cached yet, so there is no preview. The same importer finds the pictures put in
    // later, which shows that the first empty answer is not kept.
    EXPECT_FALSE(importer->previewImage());
    ASSERT_TRUE(cache.put("large", xy, velmora::test::validThumbnailPng(xy, 1)));
    EXPECT_EQ(importer->previewImage(), velmora::test::validThumbnailPng(xy, 1));
    // The large picture stays in the cache, and the differing last argument makes the two pictures
    // distinguishable, so the result shows which size wins.
    ASSERT_TRUE(cache.put("x-large", xy, velmora::test::validThumbnailPng(xy, 2)));
    EXPECT_EQ(importer->previewImage(), velmora::test::validThumbnailPng(xy, 2));
    // A reader over bytes handed over in memory has no file, so no thumbnail.
    VLFileImporter base(platform::Bytes{1, 2, 3});
    EXPECT_FALSE(base.previewImage());
}

// Builds input for splitData: each block is a four-byte length in the host's byte order and then
// its payload. Declared and actual lengths are separate so that a block can claim more than it
// holds. The fill byte goes up for an empty block too, so {0, 0}, {5, 5}, {2, 2} gives five bytes
// of 2 and two bytes of 3.
platform::Bytes blocks(std::initializer_list<std::pair<std::uint32_t, std::size_t>> lengths) {
    platform::Bytes out;
    std::uint8_t fill = 1;
    for (auto [declared, actual] : lengths) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&declared);
        out.insert(out.end(), p, p + 4);
        out.insert(out.end(), actual, fill++);
    }
    return out;
}

TEST_F(FileImporterTest, SplitDataKeepsWholeBlocksOnly) {
    const auto three = VLFileImporter::splitData(blocks({{0, 0}, {5, 5}, {2, 2}}));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 3u);
    EXPECT_TRUE((*three)[0].empty());
    EXPECT_EQ((*three)[1], platform::Bytes(5, 2));
    EXPECT_EQ((*three)[2], platform::Bytes(2, 3));
    EXPECT_TRUE(console_.empty());

    // The data is 4 + 9 + 6 = 19 bytes, the range named in the message. The last block starts its
    // payload at 17 and claims 9 bytes, which would end at 26, so only the two blocks before it
    // are kept.
    const platform::Bytes overrun = blocks({{0, 0}, {5, 5}, {9, 2}});
    const auto two = VLFileImporter::splitData(overrun);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_EQ(console_, std::vector<std::string>{"Block length of 9 exceeds valid range (19)"});

    // Fewer than four bytes left for a length, a length near 2^32, no bytes.
    platform::Bytes tail = blocks({{1, 1}});
    tail.push_back(7);
    EXPECT_EQ(VLFileImporter::splitData(tail)->size(), 1u);
    // Without a single whole block the result is no value at all, not an empty list.
    EXPECT_FALSE(VLFileImporter::splitData(blocks({{0xFFFFFFFFu, 3}})));
    EXPECT_FALSE(VLFileImporter::splitData(platform::Bytes{}));
    EXPECT_FALSE(VLFileImporter::splitData(platform::Bytes{1, 0}));
}

TEST_F(FileImporterTest, SplitStringAtBlanksAndTabsOnly) {
    // A run of separators counts as one, and a trailing one adds no empty piece.
    EXPECT_EQ(VLFileImporter::splitString("one  two\tthree "), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(VLFileImporter::splitString("a\nb"), (std::vector<std::string>{"a\nb"}));
    EXPECT_TRUE(VLFileImporter::splitString(" \t ").empty());
}

TEST_F(FileImporterTest, AlertsObeyShowErrorsAndNeverBlockAWorker) {
    VLFileImporter importer(platform::Bytes{});
    importer.setShowErrors(false);
    importer.showErrorAlertWithMessage("hidden", std::string("info"));
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    importer.setShowErrors(true);
    importer.showErrorAlertWithMessage("shown", std::string("info"));
    // On the main thread the alert is there at once, without draining the queue.
    ASSERT_EQ(velmora::test::headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(velmora::test::headlessBackend().alerts()[0].message, "shown");

    // From a worker while the main thread is busy: the worker goes on, and
    // the alert appears once the main thread runs its queue.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        importer.showErrorAlertWithMessage("from a worker", std::nullopt);
        done = true;
    });
    // The main thread does not run its queue while it waits here, so a worker that waited for its
    // alert to be shown would hang the test.
    worker.join();
    EXPECT_TRUE(done);
    // The worker's alert is still queued, so the count has not moved until the drain below.
    EXPECT_EQ(velmora::test::headlessBackend().alerts().size(), 1u);
    platform::MainQueue::drain();
    ASSERT_EQ(velmora::test::headlessBackend().alerts().size(), 2u);
    EXPECT_EQ(velmora::test::headlessBackend().alerts()[1].message, "from a worker");
    velmora::test::clearLog();
}

} // namespace
