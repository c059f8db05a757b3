// Scoring and the stages of the phase search, on small databases written
// here, with scores worked out by hand.
#include "pattern/VLPeakPosition.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Peaks = std::vector<VLPhasePeak>;
using Refs = VLDatabaseObject::Reflexions;

std::shared_ptr<VLDatabaseObject> entry(const std::string& title, const std::string& formula, Refs refs) {
    auto e = std::make_shared<VLDatabaseObject>();
    e->title = title;
    e->formula = formula;
    e->a = e->b = e->c = 5.0;
    e->alpha = e->beta = e->gamma = 90.0;
    e->xRayRefs = std::move(refs);
    return e;
}

std::vector<std::shared_ptr<VLPeakPosition>> peakObjects(const Peaks& peaks) {
    std::vector<std::shared_ptr<VLPeakPosition>> list;
    for (const VLPhasePeak& p : peaks) {
        auto peak = std::make_shared<VLPeakPosition>();
        peak->setDSpacing(p.dSpacing);
        peak->setRelativeIntensity(p.relativeIntensity);
        list.push_back(peak);
    }
    return list;
}

// A controller over a shipped database holding the entries.
struct Database {
    velmora::test::ScratchDir dir{"phase-search"};
    std::unique_ptr<VLDatabaseController> controller;

    explicit Database(const VLDatabaseController::EntryList& entries) {
        platform::Bytes file = VLDatabaseController::headerForCount(static_cast<std::uint32_t>(entries.size()));
        const platform::Bytes list = VLDatabaseController::dataForArray(entries);
        file.insert(file.end(), list.begin(), list.end());
        platform::writeFileAtomically(dir.path("PhaseID.data"), file);
        platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
        controller = std::make_unique<VLDatabaseController>(
            VLDatabaseController::Locations{dir.path("user/PhaseID.data"), dir.path("PhaseID.data"), dir.path("lib")});
    }
    std::optional<VLDatabaseController::FitList> search(const Peaks& peaks, double tolerance = 0.01,
                                                        std::optional<std::vector<std::string>> elements = {},
                                                        bool ignoreIntensities = false, bool ignoreMissing = false) {
        return controller->identifyPhaseWithFittedPeaks(peakObjects(peaks), {0.5, 10.0}, elements, tolerance, true,
                                                        ignoreIntensities, ignoreMissing);
    }
};

std::vector<std::string> titles(const VLDatabaseController::FitList& fits) {
    std::vector<std::string> t;
    for (const auto& f : fits) t.push_back(f.title());
    return t;
}

long countLogLines(const std::string& part) {
    const auto lines = velmora::test::logTexts();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

VLDatabaseController::EntryList threeEntries() {
    return {entry("Alpha", "Si O2", {{1, 0, 0, 3.0, 1.0}, {1, 1, 0, 2.0, 0.5}, {1, 1, 1, 1.5, 0.3}}),
            entry("Beta", "Al2O3", {{1, 0, 0, 3.0, 1.0}, {1, 1, 0, 2.0, 0.4}}),
            entry("Gamma", "NaCl", {{1, 0, 0, 3.0, 1.0}})};
}

} // namespace

TEST(PhaseScore, WorkedExample) {
    const Peaks candidates{{2.0, 1.0}, {3.0, 0.5}};
    const Peaks measured{{3.0, 1.0}};
    EXPECT_DOUBLE_EQ(VLDatabaseController::compareCandidatePeaks(candidates, measured, 0.01, false, false), 0.25);
    EXPECT_DOUBLE_EQ(VLDatabaseController::compareCandidatePeaks(candidates, measured, 0.01, false, true), 0.5);
}

TEST(PhaseScore, HandWorkedCases) {
    struct Case {
        const char* what;
        Peaks candidates, measured;
        double tolerance;
        bool ignoreIntensities, ignoreMissing;
        double score;
    } cases[] = {
        // Matched peaks add 1 to W only; the unmatched measured peak 1 to both: (2 - 1) / 2.
        {"intensities ignored", {{2.0, 1.0}, {3.0, 0.5}}, {{3.0, 1.0}, {4.0, 0.2}}, 0.01, true, true, 0.5},
        // A peak exactly one tolerance away does not match (0.25 is exact in binary): D = W.
        {"one tolerance away", {{2.25, 1.0}}, {{2.0, 1.0}}, 0.25, false, false, 0.0},
        // The strongest measured peak matches the third candidate, the second the first;
        // the last match is the first candidate, so the open second adds nothing:
        // W = 1 + 0.5, D = |1 - 0.6| + |0.5 - 1| = 0.9.
        {"last match", {{2.0, 1.0}, {3.0, 0.8}, {4.0, 0.6}}, {{4.0, 1.0}, {2.0, 0.5}}, 0.01, false, false, 0.4},
        // Of two open candidates in the window the stronger is taken: W = 1, D = 0.
        {"stronger in window", {{2.0, 1.0}, {2.004, 0.9}}, {{2.003, 1.0}}, 0.01, false, true, 1.0},
        // No measured peak at all: W = 0 gives 0, not a division by zero.
        {"nothing measured", {{2.0, 1.0}}, {}, 0.01, false, false, 0.0},
        {"all zero", {{2.0, 0.0}}, {{2.0, 0.0}}, 0.01, false, false, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(VLDatabaseController::compareCandidatePeaks(c.candidates, c.measured, c.tolerance,
                                                                     c.ignoreIntensities, c.ignoreMissing),
                         c.score)
            << c.what;
}

TEST(PhaseScore, CandidatePeaksRelativeToTheStrongestInRange) {
    auto e = entry("E", "", {{1, 0, 0, 4.0, 1.0}, {1, 1, 0, 3.0, 0.5}, {1, 1, 1, 2.0, 0.25}});
    const auto peaks = VLDatabaseController::peakPositionsInRange({1.0, 3.0}, *e, true);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].dSpacing, 3.0);
    EXPECT_DOUBLE_EQ(peaks[0].relativeIntensity, 1.0);
    EXPECT_DOUBLE_EQ(peaks[1].relativeIntensity, 0.5);
    // A range whose bound is a reflexion's d includes it; all-zero intensities give zeros.
    auto z = entry("Z", "", {{1, 0, 0, 3.0, 0.0}});
    const auto zero = VLDatabaseController::peakPositionsInRange({3.0, 3.0}, *z, true);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].relativeIntensity, 0.0);
    EXPECT_FALSE(e->strongestReflexionInRange({5.0, 6.0}, true));
    // Neutrons without a neutron list: the X-ray list.
    EXPECT_EQ(e->reflexionsForXRays(false)->size(), 3u);
}

TEST(PhaseSearch, StagesNarrowTheCandidates) {
    velmora::test::clearLog();
    Database db(threeEntries());
    ASSERT_TRUE(db.controller->hasDatabase());
    // Stage 3 leaves exactly one entry: the answer holds it alone.
    auto one = db.search({{3.0, 1.0}, {2.0, 0.5}, {1.5, 0.3}});
    ASSERT_TRUE(one);
    EXPECT_EQ(titles(*one), std::vector<std::string>{"Alpha"});
    EXPECT_NEAR((*one)[0].score, 1.0, 2.0 / 65535); // intensities stored in steps of 1/65535
    // Stage 3 leaves none: the candidates of stage 2 are scored.
    auto two = db.search({{3.0, 1.0}, {2.0, 0.5}, {1.2, 0.3}});
    ASSERT_TRUE(two);
    EXPECT_EQ(titles(*two), (std::vector<std::string>{"Alpha", "Beta"}));
    // A required element: only the entry whose formula holds it.
    auto sodium = db.search({{3.0, 1.0}, {2.0, 0.5}}, 0.01, std::vector<std::string>{"Na"});
    ASSERT_TRUE(sodium);
    EXPECT_EQ(titles(*sodium), std::vector<std::string>{"Gamma"});
    // Nothing passes stage 1: none, not an empty list.
    EXPECT_FALSE(db.search({{7.0, 1.0}, {2.0, 0.5}}));
}

TEST(PhaseSearch, TooFewPeaks) {
    Database db(threeEntries());
    velmora::test::clearLog();
    EXPECT_FALSE(db.search({{3.0, 1.0}}));
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    auto peaks = peakObjects({{3.0, 1.0}, {2.0, 0.5}, {1.5, 0.3}});
    peaks[1]->setInclude(false);
    peaks[2]->setInclude(false);
    EXPECT_FALSE(db.controller->identifyPhaseWithFittedPeaks(peaks, {0.5, 10}, {}, 0.01, true, false, false));
    const auto alerts = velmora::test::headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Insufficient peaks for Phase ID");
    EXPECT_EQ(alerts[0].info, "A minimum of 2 peaks is required for phase ID");
}

TEST(PhaseSearch, EqualScoresInAStableOrderAndTwentyRankingLines) {
    // 25 entries with the same reflexions: equal scores, ranked by title.
    VLDatabaseController::EntryList entries;
    for (int i = 24; i >= 0; --i)
        entries.push_back(entry(platform::format("Phase %02d", i), "", {{1, 0, 0, 3.0, 1.0}, {1, 1, 0, 2.0, 0.5}}));
    Database db(entries);
    Peaks peaks;
    for (int i = 0; i < 25; ++i) peaks.push_back({i % 2 ? 2.0 : 3.0, 1.0 - 0.01 * i});
    velmora::test::clearLog();
    auto fits = db.search(peaks);
    ASSERT_TRUE(fits);
    ASSERT_EQ(fits->size(), 25u);
    for (std::size_t i = 0; i < fits->size(); ++i) EXPECT_EQ((*fits)[i].title(), platform::format("Phase %02zu", i));
    EXPECT_EQ(countLogLines("Starting Phase ID using 20 peaks..."), 1);
    EXPECT_EQ(countLogLines(". Phase "), 20); // the ranking lines "\t  1. Phase 00.... 8.0%"
    EXPECT_EQ(countLogLines("- after stage 20 we have 25 candidate phases"), 1);
}

// A race test: a data race between a search and a reload or clear is found
// only under ThreadSanitizer, which `make test-tsan` (a step of CI) runs it
// under. Other builds catch only a search that answers from a mix of
// snapshots or reads freed memory.
TEST(PhaseSearch, SearchesKeepTheirSnapshotWhileTheDatabaseChanges) {
    Database db(threeEntries());
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop.load()) {
            db.controller->reloadDatabase();
            db.controller->clearDatabase();
            db.controller->reloadDatabase();
        }
    });
    // At least 200 searches, and on until one met a loaded database: under
    // ThreadSanitizer's slow threads the first 200 sometimes all meet a cleared one.
    int answered = 0;
    for (int i = 0; i < 200 || (answered == 0 && i < 20000); ++i)
        if (auto fits = db.search({{3.0, 1.0}, {2.0, 0.5}, {1.2, 0.3}})) {
            EXPECT_EQ(titles(*fits), (std::vector<std::string>{"Alpha", "Beta"}));
            ++answered;
        }
    stop.store(true);
    changer.join();
    EXPECT_GT(answered, 0);
}
