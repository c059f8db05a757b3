// The load of a refinement: measured arrays and weights, the phases' names
// and refined copies, the profile record from the plot settings, and the
// curves and copies it hands to the document.
#include "formats/VLFileImporter.h"
#include "refinement/control/RefinementScene.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

// The anonymous namespace gives this helper internal linkage, so a function of the same name in
// another test source doesn't clash when they are linked together.
std::shared_ptr<VLCrystal> rockSalt() {
    return makeStructure(
        "F m -3 m", velmora::test::cubicCell(5.64),
        {siteWithUiso("Na1", 0, 0, 0, "Na", 0.01), siteWithUiso("Cl1", 0.5, 0.5, 0.5, "Cl", 0.01)});
}

} // namespace

TEST(RefinementLoad, WeightsNeverVanishAndFollowTheUncertainties) {
    // Counting statistics 1/y above 1, and 1 where y ≤ 1, so that data
    // normalised to 1 keep their weight; a given σ gives 1/σ².
    struct Case {
        std::vector<double> y;
        std::vector<double> sigma; // empty: none
        std::vector<double> weights;
    };
    // In the last case σ = 0.1 gives 1/0.01 = 100 and σ = 10 gives 0.01. A σ of 0 has no inverse
    // square, so that point gets weight 1 instead of infinity.
    const Case cases[] = {
        {{4.0, 100.0, 0.0, 1.0}, {}, {0.25, 0.01, 1.0, 1.0}},
        {{0.2, 0.5, 1.0}, {}, {1.0, 1.0, 1.0}},
        {{0.2, 0.5, 400.0}, {0.1, 0.0, 10.0}, {100.0, 1.0, 0.01}},
    };
    for (const Case& c : cases) {
        // A null pointer stands for data without uncertainties, so an empty column in the table is
        // turned into one here.
        const auto w =
            VLRefinementParametersController::weightsForPts(c.y, c.sigma.empty() ? nullptr : &c.sigma);
        ASSERT_EQ(w.size(), c.weights.size());
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(w[i], c.weights[i]) << i;
    }
}

// The σ column of an xye file goes with the measured pattern into the
// weights, 1/σ², for the points inside the fitting range; a file of two
// columns is weighted by counting statistics.
TEST(RefinementLoad, UncertaintiesOfAnXyeFileReachTheWeights) {
    velmora::test::ScratchDir dir("xye");
    struct Case {
        const char* name;
        bool withSigma;
    };
    for (const Case& c : {Case{"data.xye", true}, Case{"data.xy", false}}) {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // importer opens it.
        const std::string path = dir.path() + "/" + c.name;
        {
            std::ofstream out(path);
            out << "# 2theta counts esd\n";
            // The 120 points run from 20 to 79.5. Counts and σ both change with i, so weights
            // shifted by even one point would fail the comparison.
            for (int i = 0; i < 120; ++i) {
                out << 20.0 + 0.5 * i << " " << 100.0 + i;
                if (c.withSigma) out << " " << 2.0 + 0.01 * i;
                out << "\n";
            }
        }
        auto importer = VLFileImporter::importerForURL(path);
        ASSERT_TRUE(importer && importer->importData()) << c.name;
        std::shared_ptr<VLObservedPattern> data;
        const auto imported = importer->patterns();
        ASSERT_TRUE(imported);
        // The importer returns patterns of a general type, so the measured one is found by a cast.
        // If several match, the last one is kept.
        for (const auto& p : *imported)
            if (auto o = std::dynamic_pointer_cast<VLObservedPattern>(p)) data = o;
        ASSERT_TRUE(data) << c.name;
        // A file without the third column must give a null error list, which is what selects
        // counting statistics later on.
        EXPECT_EQ(data->measurementErrors() != nullptr, c.withSigma) << c.name;

        RefinementScene scene;
        // The load receives the bare point list, while the σ values belong to the imported
        // pattern. That pattern is therefore handed over in a separate call to
        // prepareArraysForObservedPattern, which builds the weights again.
        ASSERT_TRUE(scene.load(experiment(2, 1.5), rockSalt(), *data->points(), "Gaussian"));
        scene.observed = data;
        // From x = 30 (the 21st point) to 70.
        ASSERT_TRUE(scene.controller->prepareArraysForObservedPattern(data, 30.0, 70.0));
        const std::vector<double>& w = scene.controller->weights();
        // Both ends of the range count: (70 - 30) / 0.5 + 1 = 81 points.
        ASSERT_EQ(w.size(), 81u) << c.name;
        for (std::size_t k = 0; k < w.size(); ++k) {
            // Weights are indexed from the start of the fitting range, and the file's points from
            // x = 20. The first weight belongs to i = 20, where σ = 2.2 gives 1/4.84 and the
            // counts give 1/120.
            const int i = static_cast<int>(k) + 20;
            const double sigma = 2.0 + 0.01 * i;
            EXPECT_DOUBLE_EQ(w[k], c.withSigma ? 1.0 / (sigma * sigma) : 1.0 / (100.0 + i))
                << c.name << " " << i;
        }
    }
}

TEST(RefinementLoad, NormalisedDataRefine) {
    // Counts divided by their largest value: every y ≤ 1. The cycle runs and
    // lowers χ² instead of stopping on a zero diagonal.
    RefinementScene truth;
    ASSERT_TRUE(truth.load(experiment(2, 1.5), rockSalt(), flatPoints(20, 100, 0.05), "Gaussian"));
    // The first scene acts as the known answer: its scale is set, and a noisy pattern calculated
    // from it becomes the measured data of the second scene.
    truth.set("Scale.Scale", 50.0);
    auto points = velmora::test::noisyPattern(*truth.controller, 7);
    double top = 0.0;
    for (const auto& p : points) top = std::max(top, p.y);
    // After the division the largest value is exactly 1, so every point falls under the rule that
    // gives weight 1.
    for (auto& p : points) p.y /= top;
    RefinementScene scene;
    ASSERT_TRUE(scene.load(experiment(2, 1.5), rockSalt(), points, "Gaussian"));
    // A path may name a whole group, as with Scale and UnitCell, or a single leaf, as with
    // Background.B0.
    scene.include({"Scale", "Background.B0", "UnitCell"});
    EXPECT_TRUE(scene.controller->leastSquaresCycle());
    const auto entries = scene.controller->refinementTimeline()->objects();
    // One cycle on an empty history leaves two entries, and χ² has to fall from the first to the
    // second while staying above zero.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_LT(entries[1]->statistics().chi2, entries[0]->statistics().chi2);
    EXPECT_GT(entries[1]->statistics().chi2, 0.0);
}

TEST(RefinementLoad, TooFewPointsRaiseTheAlertBeforeAndAfterTheRangeScan) {
    struct Case {
        int points;
        double lo, hi;
        bool loads;
    };
    // The limits are offsets from x = 20 and the points lie 1 apart. An upper offset of 48.5 keeps
    // offsets 0 to 48, which is 49 points. Offsets 600 to 700 lie beyond the last point at 499 and
    // keep none.
    const Case cases[] = {
        {50, 0, 100, true},
        {49, 0, 100, false},
        {500, 0, 48.5, false}, // 49 points inside the range
        {500, 600, 700, false},
    };
    for (const Case& c : cases) {
        RefinementScene scene;
        VLPattern::PointList points;
        for (int i = 0; i < c.points; ++i) points.push_back({20.0 + i, 10.0});
        // The load serves as setup and its result isn't checked, since a case may have too few
        // points to load. Clearing the alerts afterwards makes sure that the one counted below
        // comes from the direct call.
        scene.load(experiment(2, 1.5), rockSalt(), points, "Gaussian");
        scene.host.alerts.clear();
        const bool loaded =
            scene.controller->prepareArraysForObservedPattern(scene.observed, 20.0 + c.lo, 20.0 + c.hi);
        EXPECT_EQ(loaded, c.loads) << c.points << " " << c.hi;
        if (!c.loads) {
            ASSERT_EQ(scene.host.alerts.size(), 1u);
            EXPECT_EQ(scene.host.alerts[0], "Insufficient data points for refinement.");
        }
    }
}

TEST(RefinementLoad, NegativeCountsEnterAsZero) {
    RefinementScene scene;
    VLPattern::PointList points = flatPoints(20, 60, 0.5);
    points[3].y = -7.0;
    ASSERT_TRUE(scene.load(experiment(2, 1.5), rockSalt(), points, "Gaussian"));
    // The count of -7 is raised to 0 before the weights are formed. It then falls under the y ≤ 1
    // rule and gets weight 1, where 1/y would have given a negative weight.
    EXPECT_EQ(scene.controller->observedY()[3], 0.0);
    EXPECT_EQ(scene.controller->weights()[3], 1.0);
}

TEST(RefinementLoad, PhaseNamesAreUniqueAndCopiesTitledAfterThem) {
    RefinementScene scene;
    // Naming phases needs just the list of patterns, so the controller is created directly and no
    // load is run.
    scene.controller = std::make_unique<VLRefinementParametersController>(&scene.host);
    std::vector<std::shared_ptr<VLCrystalPattern>> patterns;
    for (const char* title : {"Quartz", "Quartz", "", " .,", "Quartz"}) {
        patterns.push_back(std::make_shared<VLCrystalPattern>());
        patterns.back()->setTitle(title);
    }
    scene.controller->setCurrentPatterns({}, patterns);
    const auto names = scene.controller->generateUniqueCrystalPatternNames();
    ASSERT_TRUE(names);
    // Numbers are counted per base name and start at 2, so the last Quartz becomes Quartz3
    // although other phases lie between. An empty title and one of only spaces and punctuation
    // both become Untitled and share one count.
    EXPECT_EQ(*names, (std::vector<std::string>{"Phase Quartz", "Phase Quartz2", "Phase Untitled",
                                                "Phase Untitled2", "Phase Quartz3"}));
    const auto copies =
        VLRefinementParametersController::generateCrystalPatternsWithTitles(*names, " (Refined)");
    ASSERT_TRUE(copies);
    EXPECT_EQ((*copies)[1]->title(), "Phase Quartz2 (Refined)");
    // An empty list of names gives no result at all, not an empty list, so callers have to test it
    // before use.
    EXPECT_FALSE(VLRefinementParametersController::generateCrystalPatternsWithTitles({}, std::nullopt));
}

TEST(RefinementLoad, ProfileRecordFromThePlotSettings) {
    VLRefinementParametersController c;
    // Range and profile name are set before the record is created, because it takes its minX and
    // its profileType from them.
    c.setFittingRange(10, 100);
    c.setSelectedProfile("Pseudo-Voigt");
    auto xray = experiment(1);
    xray->setMonochromatic(false);
    xray->setLambda2(1.5444);
    xray->setLambdaRatio(2.0);
    auto p = c.createRefinementProfileFromPlotSpecs(*xray);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->simulationType, 1);
    EXPECT_EQ(p->profileType, 2);
    // Two wavelengths are used for simulation type 1 when the experiment isn't monochromatic. The
    // type 2 experiment below has the same setting and still gets a single wavelength.
    EXPECT_TRUE(p->isDualWavelength);
    EXPECT_DOUBLE_EQ(p->lambda2, 1.5444);
    EXPECT_EQ(p->minX, 10.0);

    auto neutrons = experiment(2, 1.909);
    neutrons->setMonochromatic(false);
    p = c.createRefinementProfileFromPlotSpecs(*neutrons);
    EXPECT_EQ(p->simulationType, 2);
    EXPECT_FALSE(p->isDualWavelength);

    auto electrons = experiment(5, 0.037);
    // Type 5 is recorded as type 2, so electron data share the neutrons' simulation type in the
    // record.
    EXPECT_EQ(c.createRefinementProfileFromPlotSpecs(*electrons)->simulationType, 2);

    auto tof = experiment(4);
    // The name has to change before the next record is made, or profileType would still be 2 from
    // Pseudo-Voigt.
    c.setSelectedProfile("TOF Profile 1");
    p = c.createRefinementProfileFromPlotSpecs(*tof);
    EXPECT_EQ(p->simulationType, 4);
    EXPECT_EQ(p->profileType, 3);
    // thetaTOF is half the scattering angle in radians, so it is doubled and converted to degrees
    // for the record.
    EXPECT_NEAR(p->twoTheta, 2.0 * tof->thetaTOF() * 180.0 / 3.14159265358979, 1e-6);
    // dtt1 is the time of flight at a d-spacing of 1, multiplied by 1000.
    EXPECT_NEAR(p->dtt1, tof->tofForDSpacing(1.0) * 1000.0, 1e-9);
}

TEST(RefinementLoad, ProfileNamesAndTypes) {
    VLRefinementParametersController c;
    EXPECT_EQ(VLRefinementParametersController::refinementProfileNames(4),
              (std::vector<std::string>{"TOF Profile 1", "TOF Profile 2"}));
    EXPECT_EQ(VLRefinementParametersController::refinementProfileNames(1),
              (std::vector<std::string>{"Gaussian", "Lorentzian", "Pseudo-Voigt"}));
    // A name that isn't known, here x, gives 4, the same type as TOF Profile 2. The number alone
    // therefore doesn't prove that the name was valid.
    const std::pair<const char*, int> types[] = {{"Gaussian", 0},      {"Lorentzian", 1},
                                                 {"Pseudo-Voigt", 2},  {"TOF Profile 1", 3},
                                                 {"TOF Profile 2", 4}, {"x", 4}};
    for (const auto& [name, type] : types) {
        c.setSelectedProfile(name);
        EXPECT_EQ(c.refinementProfileType(), type) << name;
    }
    RefinementScene scene;
    scene.controller = std::make_unique<VLRefinementParametersController>(&scene.host);
    scene.controller->setSelectedProfile("Lorentzian");
    // An index outside the known profiles is logged and ignored, both above and below the range,
    // so the earlier selection remains.
    scene.controller->updateSelectedProfile(5);
    scene.controller->updateSelectedProfile(-1);
    EXPECT_EQ(scene.controller->selectedProfile(), "Lorentzian");
    EXPECT_EQ(scene.host.errors, (std::vector<std::string>{"*** Error: unknown profile type 5 ***",
                                                           "*** Error: unknown profile type -1 ***"}));
}

TEST(RefinementLoad, WithoutPatternsTheLoadLogsAndFails) {
    RefinementScene scene;
    scene.controller = std::make_unique<VLRefinementParametersController>(&scene.host);
    // No patterns have been set, so the preparation stops with false and one line in the error
    // log.
    EXPECT_FALSE(scene.controller->prepareForNewRefinement());
    EXPECT_EQ(scene.host.errors, std::vector<std::string>{
                                     "Error: No observed pattern or no crystal patterns for refinement ***"});
}

TEST(RefinementLoad, ConstantWavelengthLoadRefinesScaleAndWidthsThenSwitchesAllOff) {
    RefinementScene truth;
    ASSERT_TRUE(truth.load(experiment(2, 1.5), rockSalt(), flatPoints(20, 100, 0.05), "Gaussian"));
    truth.set("Scale.Scale", 50.0);
    truth.set("Instrument.GW", 0.02);
    const auto points = velmora::test::noisyPattern(*truth.controller, 3);
    RefinementScene scene;
    ASSERT_TRUE(scene.load(experiment(2, 1.5), rockSalt(), points, "Gaussian"));
    // No cycle is called here: the load itself has moved the scale and the width close to the
    // values behind the data. The tolerances, 5% for the scale and 20% for the width, leave room
    // for the noise.
    EXPECT_NEAR(scene.at("Scale.Scale")->value(), 50.0, 2.5);
    EXPECT_NEAR(scene.at("Instrument.GW")->value(), 0.02, 0.004);
    // The list of included parameters is gathered from the include states by this call, so it
    // comes before the check that the load has switched them all off.
    scene.controller->setIncludeParameters();
    EXPECT_TRUE(scene.controller->includedParameters().empty());
    // The history starts empty; the load's cycles leave nothing in it.
    ASSERT_TRUE(scene.controller->refinementTimeline());
    EXPECT_TRUE(scene.controller->refinementTimeline()->isEmpty());
}

TEST(RefinementLoad, ReplotAddsThreeCurvesAndAHiddenCopyOnceAndRemakesADeletedCurve) {
    RefinementScene scene;
    ASSERT_TRUE(scene.load(experiment(2, 1.5), rockSalt(), flatPoints(20, 100, 0.1), "Gaussian"));
    scene.controller->replotCalculatedPatternAfterRefinementCycle();
    // added records each pattern ever handed to the host, while held lists those it has now.
    // Adding is therefore checked by the growth of the first, and removal by the second.
    ASSERT_EQ(scene.host.added.size(), 4u);
    const std::pair<const char*, bool> expected[] = {
        {"Calculated", true}, {"Background", true}, {"Difference", false}, {"Phase Sample (Refined)", false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scene.host.added[i]->title(), expected[i].first);
        EXPECT_EQ(scene.host.added[i]->visible(), expected[i].second) << i;
    }
    EXPECT_TRUE(scene.host.added[3]->isCrystal());
    // The calculated curve has one point for each measured x in the fitting range, so the two can
    // be compared index by index.
    const auto& calculated = *scene.host.added[0]->points();
    ASSERT_EQ(calculated.size(), scene.controller->observedX().size());
    EXPECT_EQ(calculated[5].y, scene.controller->calculatedY()[5]);
    // A second replot reuses the patterns already in the document, so the count stays at 4.
    scene.controller->replotCalculatedPatternAfterRefinementCycle();
    EXPECT_EQ(scene.host.added.size(), 4u);
    // Removing the difference curve through the host stands for a deletion in the document. The
    // next replot notices that it is gone and adds that one alone, again hidden.
    scene.host.removePatterns({scene.controller->differencePattern()});
    scene.controller->replotCalculatedPatternAfterRefinementCycle();
    ASSERT_EQ(scene.host.added.size(), 5u);
    EXPECT_EQ(scene.host.added[4]->title(), "Difference");
    EXPECT_FALSE(scene.host.added[4]->visible());
    // The removal also covers the hidden refined copy and the remade curve, leaving the host with
    // nothing.
    scene.controller->removeCalculatedPatterns();
    EXPECT_TRUE(scene.host.held.empty());
}
