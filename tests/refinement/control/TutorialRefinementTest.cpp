// The Tutorial's refinement exercise, run on the shipped example as the
// Tutorial tells a user to: the measured corundum pattern and the published
// structure selected, the fitting range typed as 10 to 70° in the setup,
// loaded with the first profile offered; scale and background refined in two
// cycles, then the cell and the zero shift with Auto Refine, then the
// Gaussian widths with Auto Refine again. The Tutorial states the cell and
// Rwp this reaches; they are checked here, beside the cell the measurement
// was made with (the published one with every edge 0.3 % longer).
#include "formats/VLDocumentImporter.h"
#include "refinement/control/RefinementScene.h"
#include "refinement/control/VLRefinementStack.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using velmora::test::RefinementScene;

constexpr const char* kExample =
    VELMORA_TEST_DATA_DIR "/../../resources/Gallery/01 Examples/07 Corundum refinement.vmrx";

template <class T>
std::shared_ptr<T> first(const VLPattern::PatternList& patterns) {
    for (const VLPattern::Ptr& p : patterns)
        if (auto found = std::dynamic_pointer_cast<T>(p)) return found;
    return nullptr;
}

double valueAt(const RefinementScene& scene, const std::string& suffix) {
    for (const auto& [path, p] : scene.controller->parameterDictionary())
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 && !p->children())
            return p->value();
    ADD_FAILURE() << "no parameter " << suffix;
    return 0.0;
}

double errorAt(const RefinementScene& scene, const std::string& suffix) {
    for (const auto& [path, p] : scene.controller->parameterDictionary())
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 && !p->children())
            return p->error();
    return 0.0;
}

TEST(TutorialRefinement, TheCorundumExampleReachesTheTutorialsCellAndRwp) {
    std::FILE* file = std::fopen(kExample, "rb");
    ASSERT_TRUE(file) << kExample;
    platform::Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    VLDocumentImporter reader(bytes);
    ASSERT_TRUE(reader.importData());
    const VLPattern::PatternList patterns = reader.patterns().value_or(VLPattern::PatternList{});
    const auto measured = first<VLObservedPattern>(patterns);
    const auto structure = first<VLCrystalPattern>(patterns);
    ASSERT_TRUE(measured && structure && reader.plotSpecs());
    const double startA = structure->crystal()->a(), startC = structure->crystal()->c();

    // Load Parameters, with the profile the pane offers first for X-rays.
    RefinementScene scene;
    const std::string profile =
        VLRefinementParametersController::refinementProfileNames(reader.plotSpecs()->simulationType())
            .front();
    ASSERT_TRUE(scene.loadPatterns(reader.plotSpecs(), measured, {structure}, profile, 10.0, 70.0));
    // Scale and background, two cycles.
    scene.include({"Scale", "Background"});
    ASSERT_TRUE(scene.controller->leastSquaresCycle());
    ASSERT_TRUE(scene.controller->leastSquaresCycle());
    // The cell (a and c in R -3 c) and the zero shift, Auto Refine.
    scene.include({"UnitCell", "Instrument.Zero"});
    ASSERT_TRUE(scene.controller->autoLeastSquaresCycles());
    // The Gaussian widths U, V and W, Auto Refine again.
    scene.include({"Instrument.GU", "Instrument.GV", "Instrument.GW"});
    ASSERT_TRUE(scene.controller->autoLeastSquaresCycles());

    const auto statistics = scene.controller->currentStatistics();
    ASSERT_TRUE(statistics);
    const double a = valueAt(scene, ".a"), c = valueAt(scene, ".c");
    std::printf(
        "start a %.4f c %.4f; refined a %.5f(%.5f) c %.5f(%.5f) zero %.4f; Rwp %.2f %%, Rexp %.2f %%, "
        "GoF %.3f\n",
        startA, startC, a, errorAt(scene, ".a"), c, errorAt(scene, ".c"), valueAt(scene, "Zero"),
        statistics->Rwp, statistics->Rexp, statistics->GOF);
    // The Tutorial: from 4.760 Å and 12.993 Å to "a = 4.7745 Å and c = 13.032 Å",
    // Rwp "about 6 %, as low as the expected Rexp".
    EXPECT_NEAR(startA, 4.760, 5e-4);
    EXPECT_NEAR(startC, 12.993, 5e-4);
    EXPECT_NEAR(a, 4.7745, 2e-4);
    EXPECT_NEAR(c, 13.032, 5e-4);
    // The cell the measurement was made with, within 4 esd.
    EXPECT_NEAR(a, startA * 1.003, 4.0 * errorAt(scene, ".a"));
    EXPECT_NEAR(c, startC * 1.003, 4.0 * errorAt(scene, ".c"));
    EXPECT_GT(statistics->Rwp, 5.5);
    EXPECT_LT(statistics->Rwp, 6.5);
    EXPECT_LT(statistics->Rwp, 1.05 * statistics->Rexp);
}

} // namespace
