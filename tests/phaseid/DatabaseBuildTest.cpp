// Loading, saving and deleting the database file, building it from
// structure files on a worker, and a whole search: a database of a handful
// of crystals made here against the fitted peaks of a simulated mixture.
#include "crystal/VLCrystal.h"
#include "crystal/VLScatteringFactorsController.h"
#include "formats/StructureTextWriters.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "support/CrystalFixtures.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using velmora::test::makeSite;
using velmora::test::makeStructure;

namespace {

bool logHas(const std::string& part) {
    const auto lines = velmora::test::logTexts();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::shared_ptr<VLCrystal> rockSalt(const std::string& cation, const std::string& anion, double a) {
    return makeStructure("F m -3 m", velmora::test::cubicCell(a),
                         {makeSite(cation, 0, 0, 0, cation), makeSite(anion, 0.5, 0.5, 0.5, anion)});
}

// Crystals of textbook cells (Å): silicon as two interpenetrating F lattices,
// fluorite, and five decoys.
std::vector<std::pair<std::string, std::shared_ptr<VLCrystal>>> handfulOfCrystals() {
    return {
        {"Silicon", makeStructure("F -4 3 m", velmora::test::cubicCell(5.431),
                                  {makeSite("Si1", 0, 0, 0, "Si"), makeSite("Si2", 0.25, 0.25, 0.25, "Si")})},
        {"Fluorite", makeStructure("F m -3 m", velmora::test::cubicCell(5.463),
                                   {makeSite("Ca", 0, 0, 0, "Ca"), makeSite("F", 0.25, 0.25, 0.25, "F")})},
        {"Halite", rockSalt("Na", "Cl", 5.640)},
        {"Sylvite", rockSalt("K", "Cl", 6.293)},
        {"Periclase", rockSalt("Mg", "O", 4.211)},
        {"Copper", makeStructure("F m -3 m", velmora::test::cubicCell(3.615), {makeSite("Cu", 0, 0, 0, "Cu")})},
        {"Caesium chloride", makeStructure("P m -3 m", velmora::test::cubicCell(4.123),
                                           {makeSite("Cs", 0, 0, 0, "Cs"), makeSite("Cl", 0.5, 0.5, 0.5, "Cl")})},
    };
}

// A scratch folder with the user's database path, the shipped one and a structure library.
struct Folders {
    velmora::test::ScratchDir dir{"phase-db"};
    VLDatabaseController::Locations locations{dir.path("data/PhaseID.data"), dir.path("shipped/PhaseID.data"),
                                              dir.path("library")};
    Folders() {
        platform::makeDirectories(dir.path("shipped"));
        platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    }
    std::string writeStructures(const std::string& folder) const {
        const std::string path = dir.path(folder);
        platform::makeDirectories(path);
        for (const auto& [title, crystal] : handfulOfCrystals())
            velmora::writeTWTXToURL(*crystal, path + "/" + title + ".twtx", title);
        return path;
    }
    // A database file of `count` copies of one entry.
    static platform::Bytes fileWithEntries(std::uint32_t count, const std::string& title, std::uint32_t version = 3) {
        VLDatabaseController::EntryList entries;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto e = std::make_shared<VLDatabaseObject>();
            e->title = title;
            e->xRayRefs = VLDatabaseObject::Reflexions{{1, 0, 0, 3.0, 1.0}};
            entries.push_back(e);
        }
        platform::Bytes file = VLDatabaseController::headerForCount(count);
        file[4] = static_cast<std::uint8_t>(version);
        const platform::Bytes list = VLDatabaseController::dataForArray(entries);
        file.insert(file.end(), list.begin(), list.end());
        return file;
    }
};

// Builds and waits until the completion block has run on this (the main) thread.
void buildAndWait(VLDatabaseController& controller, const std::function<bool(VLDatabaseController::Completion)>& start) {
    bool done = false;
    start([&] { done = true; });
    ASSERT_TRUE(platform::MainQueue::runUntil([&] { return done; }, std::chrono::seconds(120)));
    controller.waitForBuild();
}

// The user presses Cancel as soon as the first file is reported.
class CancelAfterFirstFile : public VLProgressController {
public:
    void setProgressMessage(const std::string& message, const std::string& info, double amount) override {
        VLProgressController::setProgressMessage(message, info, amount);
        if (!userCancelled()) first = message;
        cancel();
    }
    std::string first;
};

} // namespace

TEST(DatabaseController, LoadsTheRememberedFileElseTheShippedOne) {
    Folders f;
    platform::writeFileAtomically(f.locations.internalDatabasePath, Folders::fileWithEntries(2, "Shipped"));
    {
        VLDatabaseController c(f.locations);
        EXPECT_TRUE(c.hasDatabase());
        EXPECT_EQ(c.numDatabasePhases(), 2u);
        const platform::Bytes mine = Folders::fileWithEntries(3, "Mine");
        ASSERT_TRUE(c.savePhaseData(platform::Bytes(mine.begin() + 16, mine.end()), 3));
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(VLDatabaseController::kFilePathKey),
                  f.locations.userDatabasePath);
    }
    VLDatabaseController second(f.locations);
    EXPECT_EQ(second.numDatabasePhases(), 3u);
    EXPECT_EQ(second.databaseObjectAtIndex(0)->title, "Mine");
    EXPECT_FALSE(second.databaseObjectAtIndex(3));

    // The remembered file is gone: the shipped one.
    std::filesystem::remove(f.locations.userDatabasePath);
    VLDatabaseController third(f.locations);
    EXPECT_EQ(third.databaseObjectAtIndex(0)->title, "Shipped");
}

TEST(DatabaseController, AUserFileOfAnotherVersionFallsBackToTheShippedOne) {
    Folders f;
    platform::writeFileAtomically(f.locations.internalDatabasePath, Folders::fileWithEntries(2, "Shipped"));
    platform::makeDirectories(f.dir.path("data"));
    for (std::uint32_t version : {2u, 4u}) {
        platform::writeFileAtomically(f.locations.userDatabasePath, Folders::fileWithEntries(1, "Old", version));
        platform::UserDefaults::standard().set(VLDatabaseController::kFilePathKey,
                                               platform::Value(f.locations.userDatabasePath));
        velmora::test::clearLog();
        VLDatabaseController c(f.locations);
        EXPECT_EQ(c.databaseObjectAtIndex(0)->title, "Shipped");
        EXPECT_TRUE(logHas(version == 2 ? "file version (2) is older than expected (3)"
                                        : "file version (4) is newer than this program reads (3)"));
    }
    // A 10-byte file with the right start is refused for its size field.
    platform::writeFileAtomically(f.locations.internalDatabasePath, std::string_view("VERS\3\0\0\0DA", 10));
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    velmora::test::clearLog();
    VLDatabaseController refused(f.locations);
    EXPECT_FALSE(refused.hasDatabase());
    EXPECT_TRUE(logHas("Database loading failed: unable to locate size field"));
}

TEST(DatabaseController, ClearingForgetsTheCountAndDeletesOnlyOurOwnFile) {
    Folders f;
    VLDatabaseController c(f.locations);
    EXPECT_FALSE(c.hasDatabase());
    const platform::Bytes file = Folders::fileWithEntries(4, "Mine");
    ASSERT_TRUE(c.savePhaseData(platform::Bytes(file.begin() + 16, file.end()), 4));
    c.reloadDatabase();
    EXPECT_EQ(c.numDatabasePhases(), 4u);
    c.clearDatabase();
    EXPECT_FALSE(c.hasDatabase());
    EXPECT_EQ(c.numDatabasePhases(), 0u);
    EXPECT_FALSE(exists(f.locations.userDatabasePath));

    // A setting that names some other file never gets it deleted.
    const std::string other = f.dir.file("precious.data", "VERS\3\0\0\0DATA\0\0\0\0");
    platform::UserDefaults::standard().set(VLDatabaseController::kFilePathKey, platform::Value(other));
    EXPECT_FALSE(c.deleteExternalDatabaseFile());
    EXPECT_TRUE(exists(other));
    // Our path as a link to another file, or holding a file that is not a database: kept.
    ASSERT_EQ(::symlink(other.c_str(), f.locations.userDatabasePath.c_str()), 0);
    EXPECT_FALSE(c.deleteExternalDatabaseFile());
    EXPECT_TRUE(exists(other));
    std::filesystem::remove(f.locations.userDatabasePath);
    platform::writeFileAtomically(f.locations.userDatabasePath, std::string_view("notes of mine"));
    EXPECT_FALSE(c.deleteExternalDatabaseFile());
    EXPECT_TRUE(exists(f.locations.userDatabasePath));
}

TEST(DatabaseController, ClearingForgetsARememberedFileElsewhere) {
    // A database outside our data folder, remembered in the settings: cleared,
    // it is neither deleted nor loaded again, now or at the next launch.
    Folders f;
    platform::writeFileAtomically(f.locations.internalDatabasePath, Folders::fileWithEntries(2, "Shipped"));
    const std::string elsewhere = f.dir.path("elsewhere.data");
    platform::writeFileAtomically(elsewhere, Folders::fileWithEntries(5, "Elsewhere"));
    auto remember = [&] {
        platform::UserDefaults::standard().set(VLDatabaseController::kFilePathKey,
                                               platform::Value(elsewhere));
    };
    remember();
    {
        VLDatabaseController c(f.locations);
        EXPECT_EQ(c.databaseObjectAtIndex(0)->title, "Elsewhere");
        c.clearDatabase();
        EXPECT_FALSE(c.hasDatabase());
        EXPECT_FALSE(platform::UserDefaults::standard().stringForKey(VLDatabaseController::kFilePathKey));
        EXPECT_TRUE(exists(elsewhere));
    }
    VLDatabaseController next(f.locations); // the next launch
    EXPECT_EQ(next.numDatabasePhases(), 2u);
    EXPECT_EQ(next.databaseObjectAtIndex(0)->title, "Shipped");

    // Going back to the shipped database forgets it as well.
    remember();
    next.reloadDatabase();
    EXPECT_EQ(next.databaseObjectAtIndex(0)->title, "Elsewhere");
    next.loadInternalDatabaseWithCompletionHandler(nullptr);
    EXPECT_EQ(next.databaseObjectAtIndex(0)->title, "Shipped");
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey(VLDatabaseController::kFilePathKey));
    EXPECT_TRUE(exists(elsewhere));
}

TEST(DatabaseController, StoredFilePathsOpenOnlyAsRegularReadableFiles) {
    velmora::test::ScratchDir dir("phase-paths");
    const std::string regular = dir.file("quartz.twtx", "x");
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {{regular, true}, {dir.path(), false}, {"/dev/zero", false}, {"quartz.twtx", false},
                 {dir.path("missing.twtx"), false}, {"", false}};
    for (const Case& c : cases) {
        VLDatabaseObject e;
        e.filepath = c.path;
        EXPECT_EQ(e.readableFilePath().has_value(), c.opens) << c.path;
    }
    VLDatabaseObject e;
    e.filepath = regular;
    EXPECT_EQ(e.filename(), "quartz.twtx");
}

TEST(DatabaseBuild, NotesGiveReferenceAndACodeOnlyFromTheCIFReadersSpan) {
    struct Case {
        const char* notes;
        bool fromCIF;
        std::optional<std::string> notesOut, publication, code;
    } cases[] = {
        {"Crystal structure data from: J. Chem. 12, 3\n<codcode>9000123</codcode>", true, std::nullopt,
         "J. Chem. 12, 3 ", "9000123"},
        {"Grown in air\tslowly\nCrystal structure data from: Ref 1\n<codcode>1234567</codcode>\n", true,
         "Grown in air slowly ", "Ref 1 ", "1234567"},
        // Not a plain 7-digit number: dropped, and the span still leaves the notes.
        {"Crystal structure data from: R\n<codcode>../../etc</codcode>", true, std::nullopt, "R ", std::nullopt},
        // Markers in notes from any other reader are only text.
        {"see <codcode>1234567</codcode>", false, "see <codcode>1234567</codcode>", std::nullopt, std::nullopt},
        // Inside the notes rather than at their end: not the reader's span.
        {"<codcode>1234567</codcode> then more", true, "<codcode>1234567</codcode> then more", std::nullopt,
         std::nullopt},
        {"", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parts = VLDatabaseController::notePartsFromCrystalNotes(c.notes, c.fromCIF);
        EXPECT_EQ(parts.notes, c.notesOut) << c.notes;
        EXPECT_EQ(parts.publication, c.publication) << c.notes;
        EXPECT_EQ(parts.CODCode, c.code) << c.notes;
    }
}

TEST(DatabaseBuild, TimeRemaining) {
    EXPECT_EQ(VLDatabaseController::timeRemainingStringForStartDate(3725, 1, 2), "1 hr 2 mins remaining");
    EXPECT_EQ(VLDatabaseController::timeRemainingStringForStartDate(125, 1, 2), "2 mins 5 secs remaining");
    EXPECT_EQ(VLDatabaseController::timeRemainingStringForStartDate(1, 1, 2), "1 sec remaining");
    EXPECT_EQ(VLDatabaseController::timeRemainingStringForStartDate(10, 2, 2), "");
}

TEST(DatabaseBuild, StrongestReflexionsOfRockSalt) {
    VLPlotSpecs plot;
    plot.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    auto nacl = rockSalt("Na", "Cl", 5.640);
    const auto refs = VLDatabaseController::strongestReflexionsForCrystal(*nacl, plot);
    ASSERT_TRUE(refs);
    ASSERT_LE(refs->size(), 20u);
    ASSERT_GE(refs->size(), 5u);
    EXPECT_TRUE(std::is_sorted(refs->begin(), refs->end(),
                               [](const auto& x, const auto& y) { return x.dSpacing() > y.dSpacing(); }));
    // The strongest is 200 at a / 2 with relative intensity 1.
    const auto strongest = std::max_element(refs->begin(), refs->end(), [](const auto& x, const auto& y) {
        return x.relativeIntensity() < y.relativeIntensity();
    });
    EXPECT_EQ(strongest->relativeIntensity(), 1.0);
    EXPECT_NEAR(strongest->dSpacing(), 2.820, 1e-9);
    EXPECT_EQ(std::abs(strongest->h()) + std::abs(strongest->k()) + std::abs(strongest->l()), 2);
}

TEST(DatabaseBuild, NeighboursCloserThanTheInstrumentalWidthMerge) {
    VLPlotSpecs plot;
    plot.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    // 100 and 001 of a nearly cubic tetragonal cell lie 0.001 Å apart.
    auto c = makeStructure("P 4/m m m", {4.0, 4.0, 4.001, 90, 90, 90}, {makeSite("Fe", 0, 0, 0, "Fe")});
    ASSERT_TRUE(c->diffractForPlot(plot, false, false, std::nullopt));
    const VLReflexion* r100 = nullptr;
    const VLReflexion* r001 = nullptr;
    for (const VLReflexion& r : c->refs()) {
        if (r.h != 0 && r.k == 0 && r.l == 0 && std::abs(r.h) == 1) r100 = &r;
        if (r.h == 0 && r.k == 0 && std::abs(r.l) == 1) r001 = &r;
    }
    ASSERT_TRUE(r100 && r001);
    const double sum = r100->intensity + r001->intensity;
    const double meanD = (r001->dSpacing + r100->dSpacing) / 2.0;
    const auto refs = VLDatabaseController::strongestReflexionsForCrystal(*c, plot);
    ASSERT_TRUE(refs);
    const auto first = std::find_if(refs->begin(), refs->end(), [](const auto& r) { return r.dSpacing() > 3.9; });
    ASSERT_NE(first, refs->end());
    EXPECT_EQ(std::count_if(refs->begin(), refs->end(), [](const auto& r) { return r.dSpacing() > 3.9; }), 1);
    EXPECT_NEAR(first->dSpacing(), meanD, 1e-12);
    // Its intensity is the sum of the two, relative to the strongest merged reflexion.
    double strongest = 0.0;
    for (const VLReflexion& r : c->refs()) strongest = std::max(strongest, r.intensity);
    EXPECT_NEAR(first->relativeIntensity() * strongest, sum, 1e-9 * sum);
}

TEST(DatabaseBuild, FromAFolderOnAWorker) {
    Folders f;
    const std::string folder = f.writeStructures("structures");
    f.dir.file("structures/broken.twtx", "this is no structure\n");
    VLDatabaseController c(f.locations);
    velmora::test::clearLog();
    buildAndWait(c, [&](auto done) { return c.createDatabaseForFileURLs(VLAppController::descendantsOfDirectoryURL(folder), true, done); });
    ASSERT_EQ(c.numDatabasePhases(), 7u);
    EXPECT_TRUE(logHas("Generating diffraction data for 8 structures..."));
    EXPECT_TRUE(logHas("Processed 8 of 8 files (rejected 1)"));
    EXPECT_TRUE(logHas("*** Error processing structure: broken.twtx ***"));
    const velmora::DatabaseBuildSummary summary = c.lastBuildSummary();
    EXPECT_EQ(summary.files, 8u);
    EXPECT_EQ(summary.read, 8u);
    EXPECT_EQ(summary.added, 7u);
    EXPECT_EQ(summary.refusedCount(), 1u);
    EXPECT_EQ(summary.databaseCount, 7u);
    EXPECT_TRUE(summary.changedDatabase());
    EXPECT_DOUBLE_EQ(c.progressController()->amount(), 1.0);
    bool sawSilicon = false;
    for (std::uint64_t i = 0; i < c.numDatabasePhases(); ++i) {
        auto e = c.databaseObjectAtIndex(i);
        ASSERT_TRUE(e && e->xRayRefs);
        EXPECT_FALSE(e->neutronRefs);
        EXPECT_LE(e->xRayRefs->size(), 20u);
        ASSERT_TRUE(e->filepath);
        EXPECT_EQ(e->filepath->rfind(folder, 0), 0u);
        if (e->title == "Silicon") {
            sawSilicon = true;
            EXPECT_EQ(e->formula, "Si");
            EXPECT_NEAR(e->densityGCC(), 2.329, 0.002); // 8 × 28.0855 u / 5.431³ Å³
        }
    }
    EXPECT_TRUE(sawSilicon);

    // Appending with neutron lists: the old entries first, the count grown.
    c.setGenerateNeutronData(true);
    c.setImportSourceFilePaths(false);
    buildAndWait(c, [&](auto done) {
        return c.createDatabaseForFileURLs({folder + "/Copper.twtx", folder + "/Halite.twtx"}, false, done);
    });
    ASSERT_EQ(c.numDatabasePhases(), 9u);
    EXPECT_EQ(c.lastBuildSummary().added, 2u);
    EXPECT_EQ(c.lastBuildSummary().databaseCount, 9u);
    EXPECT_FALSE(c.databaseObjectAtIndex(0)->neutronRefs);
    auto added = c.databaseObjectAtIndex(8);
    EXPECT_TRUE(added->neutronRefs);
    EXPECT_FALSE(added->filepath);
}

TEST(DatabaseBuild, CancelledOrAllRejectedLeavesTheDatabaseAsItWas) {
    Folders f;
    const std::string folder = f.writeStructures("structures");
    VLDatabaseController c(f.locations);
    buildAndWait(c, [&](auto done) { return c.createDatabaseForFileURLs({folder + "/Copper.twtx"}, true, done); });
    ASSERT_EQ(c.numDatabasePhases(), 1u);
    const auto before = platform::readFile(f.locations.userDatabasePath);

    // Every file rejected.
    const std::string junk = f.dir.file("junk.twtx", "nothing\n");
    buildAndWait(c, [&](auto done) { return c.createDatabaseForFileURLs({junk, junk}, true, done); });
    EXPECT_EQ(c.numDatabasePhases(), 1u);
    EXPECT_EQ(platform::readFile(f.locations.userDatabasePath), before);
    EXPECT_EQ(c.lastBuildSummary().added, 0u);
    EXPECT_EQ(c.lastBuildSummary().refusedCount(), 2u);
    EXPECT_FALSE(c.lastBuildSummary().changedDatabase());

    // Cancelled after the first file: only the files already begun on other
    // workers are read, not the rest of the batch nor the next batches.
    const auto progress = std::make_shared<CancelAfterFirstFile>();
    c.setProgressController(progress);
    const std::size_t files = 2 * VLDatabaseController::kBatchSize + 1;
    std::vector<std::string> many(files, junk);
    many.back() = folder + "/Halite.twtx";
    buildAndWait(c, [&](auto done) { return c.createDatabaseForFileURLs(many, true, done); });
    EXPECT_EQ(c.numDatabasePhases(), 1u);
    EXPECT_EQ(platform::readFile(f.locations.userDatabasePath), before);
    EXPECT_EQ(c.databaseObjectAtIndex(0)->title, "Copper");
    const velmora::DatabaseBuildSummary summary = c.lastBuildSummary();
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.files, files);
    EXPECT_GE(summary.read, 1u);
    EXPECT_LE(summary.read, 1 + platform::workerCount());
    EXPECT_EQ(summary.refusedCount(), summary.read);
    EXPECT_EQ(progress->first,
              platform::format("Processed 1 of %ld files (rejected 1)", static_cast<long>(files)));
}

namespace {

// Counts the files the build reports read; the report of file `holdAt`
// waits for the cancel, so that files are left when the program quits.
class CountingProgress : public VLProgressController {
public:
    explicit CountingProgress(std::size_t holdAt) : holdAt_(holdAt) {}
    void setProgressMessage(const std::string& message, const std::string& info, double amount) override {
        VLProgressController::setProgressMessage(message, info, amount);
        if (++files == holdAt_)
            while (!userCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<std::size_t> files{0};

private:
    std::size_t holdAt_;
};

} // namespace

// Quit during a build, as the application ends: the build's owner goes while
// workers read files (the build is cancelled and waited for), and only then
// do the service object, its log and its scattering-factor table. Once the
// owner is gone no worker reads another file or touches the controller or
// the services, which ThreadSanitizer checks in `make test-tsan`. Several
// times, at different points of the build.
TEST(DatabaseBuild, QuitDuringABuildEndsItsWorkersBeforeTheServicesGo) {
    Folders f;
    const std::string folder = f.writeStructures("structures");
    const std::vector<std::string> structures = VLAppController::descendantsOfDirectoryURL(folder);
    ASSERT_FALSE(structures.empty());
    std::vector<std::string> many;
    while (many.size() < 3 * VLDatabaseController::kBatchSize) many.insert(many.end(), structures.begin(), structures.end());
    for (std::size_t round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto backend = std::make_shared<VLHeadlessBackend>();
        auto services = std::make_shared<VLAppController>(backend, VLScatteringFactorsController::attachTo);
        VLAppController::setAppController(services);
        auto controller = std::make_unique<VLDatabaseController>(f.locations);
        const std::size_t holdAt = 1 + 40 * round;
        const auto progress = std::make_shared<CountingProgress>(holdAt);
        controller->setProgressController(progress);
        ASSERT_TRUE(controller->createDatabaseForFileURLs(many, true, {}));
        ASSERT_TRUE(platform::MainQueue::runUntil([&] { return progress->files.load() >= holdAt; },
                                                  std::chrono::seconds(120)));
        controller.reset();
        const std::size_t read = progress->files.load();
        EXPECT_TRUE(progress->userCancelled());
        VLAppController::setAppController(nullptr);
        services.reset();
        EXPECT_TRUE(platform::waitForGlobalQueues(std::chrono::seconds(60)));
        EXPECT_EQ(progress->files.load(), read);
        EXPECT_LT(read, many.size());
        EXPECT_FALSE(exists(f.locations.userDatabasePath));
    }
    velmora::test::reinstallServiceObject();
}

TEST(DatabaseBuild, TheBlockRunsAlsoWhenNoBuildStarts) {
    Folders f;
    VLDatabaseController c(f.locations);
    platform::makeDirectories(f.dir.path("empty"));
    int calls = 0;
    c.createDatabaseFromFolder(f.dir.path("empty"), [&] { ++calls; });
    c.createDatabaseFromStructuresLibraryWithCompletionHandler([&] { ++calls; }); // no library folder
    // Reloading the shipped database without one: our file goes, the library build has nothing.
    const platform::Bytes file = Folders::fileWithEntries(1, "Mine");
    ASSERT_TRUE(c.savePhaseData(platform::Bytes(file.begin() + 16, file.end()), 1));
    c.loadInternalDatabaseWithCompletionHandler([&] { ++calls; });
    platform::MainQueue::drain();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(exists(f.locations.userDatabasePath));
    EXPECT_FALSE(c.hasDatabase());
}

TEST(PhaseIdentification, AMixtureOfTwoRanksThoseTwoFirst) {
    Folders f;
    const std::string folder = f.writeStructures("structures");
    VLDatabaseController c(f.locations);
    buildAndWait(c, [&](auto done) { return c.createDatabaseForFileURLs(VLAppController::descendantsOfDirectoryURL(folder), true, done); });
    ASSERT_EQ(c.numDatabasePhases(), 7u);

    // The measured pattern: silicon and fluorite in equal parts, its peaks found and fitted.
    VLPlotSpecs plot;
    auto crystals = handfulOfCrystals();
    VLPattern::PatternList parts;
    for (int i : {0, 1}) {
        auto p = std::make_shared<VLCrystalPattern>();
        p->setCrystal(crystals[static_cast<std::size_t>(i)].second);
        p->prepareForPlot(plot, false);
        parts.push_back(p);
    }
    VLObservedPattern measured(parts, plot);
    measured.setNumPeakPositionsRequested(12);
    const auto peaks = measured.findPeakPositionsWithPlotSpecs(plot);
    ASSERT_TRUE(peaks);
    ASSERT_GE(peaks->size(), 4u);
    const auto fits = c.identifyPhaseWithFittedPeaks(*peaks, measured.dSpacingRangeForPlot(plot), std::nullopt, 0.02,
                                                     true, false, false);
    ASSERT_TRUE(fits);
    ASSERT_GE(fits->size(), 2u);
    std::vector<std::string> firstTwo{(*fits)[0].title(), (*fits)[1].title()};
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"Fluorite", "Silicon"}));
    for (std::size_t i = 2; i < fits->size(); ++i) EXPECT_LT((*fits)[i].score, (*fits)[1].score);
}
