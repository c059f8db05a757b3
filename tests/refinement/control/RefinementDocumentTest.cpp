// A refinement saved in a document and opened again. The document keeps what
// the refinement hands it: the refined phases and the three curves, beside the
// measured pattern (with its uncertainties, which weigh the fit) and the plot
// settings a load reads (radiation, wavelengths, the doublet). All of it comes
// back exactly, and a new load from the refined phase starts where the
// refinement ended, with the same weights and the same doublet.
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/DocumentModel.h"
#include "refinement/control/RefinementScene.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

std::shared_ptr<VLCrystal> rutile(double a, double c, double x) {
    return makeStructure(
        "P 42/m n m", {a, a, c, 90, 90, 90},
        {siteWithUiso("Ti1", 0, 0, 0, "Ti", 0.006), siteWithUiso("O1", x, x, 0, "O", 0.008)});
}

// X-rays with the Kα doublet.
std::shared_ptr<VLPlotSpecs> doubletSettings() {
    auto specs = experiment(1, 1.5406);
    specs->setMonochromatic(false);
    specs->setLambda2(1.54439);
    specs->setLambdaRatio(1.9);
    return specs;
}

template <class T>
std::shared_ptr<T> titled(const VLPattern::PatternList& patterns, const std::string& title) {
    for (const VLPattern::Ptr& p : patterns)
        if (p && p->title() == title) return std::dynamic_pointer_cast<T>(p);
    return nullptr;
}

std::vector<double> structureValues(const RefinementScene& scene) {
    std::vector<double> values;
    if (const auto leaves = scene.controller->leafParametersForDictionaryKeys(
            {"UnitCell", "FractionalCoordinates", "DisplacementParameters"}))
        for (const VLRefinementParameter* p : *leaves) values.push_back(p->value());
    return values;
}

TEST(RefinementDocument, WhatASavedRefinementKeepsComesBackAndANewLoadStartsFromIt) {
    // A measurement of rutile with counting noise and its uncertainties.
    RefinementScene truth;
    ASSERT_TRUE(truth.load(doubletSettings(), rutile(4.5937, 2.9587, 0.3053), flatPoints(20, 100, 0.04),
                           "Pseudo-Voigt"));
    truth.set("Background.B0", 150.0);
    truth.set("Scale", truth.at("Scale")->value() * 20.0);
    VLPattern::PointList points = velmora::test::noisyPattern(*truth.controller, 20251218);
    auto sigmas = std::make_shared<std::vector<double>>();
    for (const platform::Point& p : points) sigmas->push_back(std::sqrt(std::max(p.y, 1.0)));
    auto measured =
        std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(points), "Data");
    measured->setMeasurementErrors(sigmas);

    // Refined from a start away from the truth.
    auto start = std::make_shared<VLCrystalPattern>();
    start->setTitle("Rutile");
    start->setCrystal(rutile(4.6005, 2.9560, 0.3093));
    RefinementScene scene;
    ASSERT_TRUE(scene.loadPatterns(doubletSettings(), measured, {start}, "Pseudo-Voigt"));
    scene.include({"Scale", "Background.B0", "Background.B1", "UnitCell", "FractionalCoordinates",
                   "DisplacementParameters", "Instrument.Zero", "Instrument.GW"});
    for (int cycle = 0; cycle < 3; ++cycle) ASSERT_TRUE(scene.controller->leastSquaresCycle()) << cycle;
    ASSERT_EQ(scene.controller->refinedCrystalPatterns().size(), 1u);
    const auto refined = scene.controller->refinedCrystalPatterns()[0];
    ASSERT_TRUE(refined->crystal() && scene.controller->calculatedPattern());
    EXPECT_NE(refined->crystal()->a(), 4.6005) << "the refined phase holds the refined cell";

    // Saved with everything the document holds, and opened again.
    velmora::DocumentModel document;
    document.setPlotSpecs(scene.host.specs);
    VLPattern::PatternList contents{measured, start};
    contents.insert(contents.end(), scene.host.held.begin(), scene.host.held.end());
    document.setContents(contents);
    const std::optional<platform::Bytes> bytes = VLDocumentExporter::dataForDocument(document);
    ASSERT_TRUE(bytes);
    VLDocumentImporter reader(*bytes);
    ASSERT_TRUE(reader.importData());
    const VLPattern::PatternList reopened = reader.patterns().value_or(VLPattern::PatternList{});
    ASSERT_EQ(reopened.size(), contents.size());

    const auto measuredAgain = titled<VLObservedPattern>(reopened, "Data");
    ASSERT_TRUE(measuredAgain && measuredAgain->measurementErrors());
    EXPECT_EQ(*measuredAgain->points(), *measured->points());
    EXPECT_EQ(*measuredAgain->measurementErrors(), *sigmas);
    for (const auto& curve : {scene.controller->calculatedPattern(), scene.controller->backgroundPattern(),
                              scene.controller->differencePattern()}) {
        ASSERT_TRUE(curve);
        const auto again = titled<VLObservedPattern>(reopened, curve->title());
        ASSERT_TRUE(again) << curve->title();
        EXPECT_EQ(*again->points(), *curve->points()) << curve->title();
        EXPECT_EQ(again->visible(), curve->visible()) << curve->title();
    }
    const auto refinedAgain = titled<VLCrystalPattern>(reopened, "Phase Rutile (Refined)");
    ASSERT_TRUE(refinedAgain && refinedAgain->crystal());
    EXPECT_FALSE(refinedAgain->visible());
    const VLCrystal& was = *refined->crystal();
    const VLCrystal& is = *refinedAgain->crystal();
    EXPECT_EQ(std::vector<double>({is.a(), is.b(), is.c(), is.alpha(), is.beta(), is.gamma()}),
              std::vector<double>({was.a(), was.b(), was.c(), was.alpha(), was.beta(), was.gamma()}));
    ASSERT_EQ(is.sites().size(), was.sites().size());
    for (std::size_t i = 0; i < is.sites().size(); ++i) {
        const VLSite& s = *is.sites()[i];
        const VLSite& t = *was.sites()[i];
        EXPECT_EQ(
            std::vector<double>({s.x, s.y, s.z, s.thermalEllipsoid()->uIso(), s.occupants()[0]->occupancy()}),
            std::vector<double>({t.x, t.y, t.z, t.thermalEllipsoid()->uIso(), t.occupants()[0]->occupancy()}))
            << s.label();
    }
    const std::shared_ptr<VLPlotSpecs> specs = reader.plotSpecs();
    ASSERT_TRUE(specs);
    EXPECT_EQ(std::make_tuple(specs->simulationType(), specs->monochromatic(), specs->lambda(),
                              specs->lambda2(), specs->lambdaRatio()),
              std::make_tuple(1, false, 1.5406, 1.54439, 1.9));

    // A new load of the reopened refined phase starts from the refined
    // structure, weighs the points as before and keeps the doublet.
    RefinementScene again;
    ASSERT_TRUE(again.loadPatterns(specs, measuredAgain, {refinedAgain}, "Pseudo-Voigt"));
    EXPECT_EQ(again.controller->weights(), scene.controller->weights());
    ASSERT_TRUE(again.controller->profile());
    EXPECT_TRUE(again.controller->profile()->isDualWavelength);
    EXPECT_EQ(again.controller->profile()->lambda2, 1.54439);
    const std::vector<double> refinedValues = structureValues(scene), startValues = structureValues(again);
    ASSERT_EQ(startValues.size(), refinedValues.size());
    ASSERT_FALSE(startValues.empty());
    for (std::size_t i = 0; i < startValues.size(); ++i)
        EXPECT_NEAR(startValues[i], refinedValues[i], 1e-12 * std::max(1.0, std::fabs(refinedValues[i])))
            << i;

    // The saved curves and phase are known as the refinement's; a new load
    // of the same patterns in the reopened document takes them over where
    // they are, so that the document holds one set, which Clear removes.
    const std::vector<std::pair<std::string, int>> roles{{"Calculated", RefinementRole::Calculated},
                                                         {"Background", RefinementRole::Background},
                                                         {"Difference", RefinementRole::Difference},
                                                         {"Phase Rutile (Refined)", RefinementRole::RefinedPhase}};
    for (const auto& [title, role] : roles) {
        const auto p = titled<VLPattern>(reopened, title);
        ASSERT_TRUE(p) << title;
        EXPECT_EQ(p->refinementRole(), role) << title;
    }
    EXPECT_EQ(titled<VLPattern>(reopened, "Data")->refinementRole(), RefinementRole::None);
    RefinementScene reloaded;
    reloaded.host.held = reopened;
    const auto startAgain = titled<VLCrystalPattern>(reopened, "Rutile");
    ASSERT_TRUE(reloaded.loadPatterns(specs, measuredAgain, {startAgain}, "Pseudo-Voigt"));
    reloaded.controller->replotCalculatedPatternAfterRefinementCycle();
    EXPECT_TRUE(reloaded.host.added.empty()) << reloaded.host.added.size() << " patterns added";
    EXPECT_EQ(reloaded.host.held.size(), reopened.size());
    EXPECT_EQ(reloaded.controller->calculatedPattern(), titled<VLObservedPattern>(reopened, "Calculated"));
    EXPECT_EQ(reloaded.controller->refinedCrystalPatterns().at(0), refinedAgain);
    EXPECT_EQ(refinedAgain->crystal()->a(), 4.6005) << "it shows the new load's phase";
    reloaded.controller->removeCalculatedPatterns();
    EXPECT_EQ(reloaded.host.held, (VLPattern::PatternList{measuredAgain, startAgain}));

    // A pattern of the same title that is none of the refinement's is left alone.
    auto own = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(*measured->points()),
                                                   "Calculated");
    RefinementScene beside;
    beside.host.held = {measuredAgain, startAgain, own};
    ASSERT_TRUE(beside.loadPatterns(specs, measuredAgain, {startAgain}, "Pseudo-Voigt"));
    beside.controller->replotCalculatedPatternAfterRefinementCycle();
    EXPECT_NE(beside.controller->calculatedPattern(), own);
    EXPECT_EQ(*own->points(), *measured->points());
    EXPECT_EQ(beside.host.added.size(), 4u) << "three curves and the refined phase";
}

} // namespace
