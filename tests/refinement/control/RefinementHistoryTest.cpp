// The history of saved cycles, the refinement's error texts, and the changes
// of range and profile while a refinement is loaded.
#include "refinement/control/RefinementScene.h"

#include <gtest/gtest.h>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

// Each entry gets its own Scale parameter, because saveParameters returns null for an empty list.
// The GOF serves as a label by which a test tells one entry from another.
VLRefinementSavedCyclePtr entry(double gof) {
    auto cycle = VLRefinementSavedCycle::saveParameters({VLRefinementParameter::parameterWithName("Scale")});
    RefinementStatistics s;
    s.GOF = gof;
    cycle->saveStatistics(s);
    return cycle;
}

// Two sites are enough, since the F-centred cubic symmetry generates the rest of the cell, and a
// cubic cell has one free length.
std::shared_ptr<VLCrystal> rockSalt() {
    return makeStructure(
        "F m -3 m", velmora::test::cubicCell(5.64),
        {siteWithUiso("Na1", 0, 0, 0, "Na", 0.01), siteWithUiso("Cl1", 0.5, 0.5, 0.5, "Cl", 0.01)});
}

} // namespace

TEST(RefinementHistory, ANewHistoryHasNothingToStepTo) {
    VLRefinementStack history;
    EXPECT_FALSE(history.canGoBackwards());
    EXPECT_FALSE(history.canGoForwards());
    EXPECT_FALSE(history.lastCycle());
    EXPECT_FALSE(history.nextCycle());
    EXPECT_FALSE(history.currentCycle());
    // With no entries the last index is -1, so an empty history differs from one holding a single
    // entry at index 0.
    EXPECT_EQ(history.endIndex(), -1);
    EXPECT_FALSE(VLRefinementSavedCycle::saveParameters({}));
    EXPECT_FALSE(VLRefinementSavedCycle::saveParameter(nullptr));
}

TEST(RefinementHistory, UndoRedoAndASaveThatDropsTheEntriesAhead) {
    VLRefinementStack history;
    for (double gof : {0.0, 1.0, 2.0}) history.saveCycle(entry(gof));
    // stackDepth is the index of the current entry, not the number of entries: three saves give 2.
    EXPECT_EQ(history.stackDepth(), 2);
    // lastCycle moves the position back and then returns the entry there: index 2 to 1 gives 1.0,
    // then 1 to 0 gives 0.0. A further call returns null and leaves the index at 0. Since each
    // call has this side effect, the order of the expectations matters.
    EXPECT_EQ(history.lastCycle()->GOF(), 1.0);
    EXPECT_EQ(history.lastCycle()->GOF(), 0.0);
    EXPECT_FALSE(history.lastCycle());
    EXPECT_EQ(history.stackDepth(), 0);
    EXPECT_EQ(history.nextCycle()->GOF(), 1.0);
    // The position is index 1 here, so the save discards the entry 2.0 and appends 3.0. The
    // history is then 0.0, 1.0, 3.0 with the new entry current and nothing ahead.
    history.saveCycle(entry(3.0));
    ASSERT_EQ(history.count(), 3u);
    EXPECT_EQ(history.objectAtIndex(2)->GOF(), 3.0);
    EXPECT_EQ(history.stackDepth(), 2);
    EXPECT_FALSE(history.canGoForwards());
}

TEST(RefinementHistory, ASavedStateStaysAsItWasAndIsRestored) {
    auto group = VLRefinementParameter::parameterWithName("Scale");
    double field = 2.0, error = 0.0;
    // The leaf keeps the addresses of field and error, so both variables are declared before it
    // and outlive it.
    auto leaf = std::make_shared<VLRefinementParameter>("Scale", &field, &error);
    leaf->setInitialValueUsingPointedToValue();
    group->setChildren(VLRefinementParameterList{leaf});
    // States are stored under these paths, so they have to exist before the save. Group name and
    // leaf name joined by a dot give Scale.Scale, the key looked up below.
    VLRefinementParametersController::generatePrettyPathNames({group}, std::nullopt);
    double matrix[1] = {1.0};
    VLDynamicMatrix correlation = createDynamicMatrix(1, 1);
    correlation->data[0] = matrix[0];
    VLStack<double> chi2;
    chi2.pushDouble(5.0);
    auto saved =
        VLRefinementSavedCycle::saveCycleWithParameters({group}, correlation.get(), nullptr, &chi2, {});
    // These edits come after the save. The snapshot must hold its own matrix and values, or the
    // 9.0 and 7.0 would show through it.
    leaf->setValue(7.0);
    leaf->setInclude(1);
    correlation->data[0] = 9.0;
    EXPECT_EQ(saved->correlationMatrix()->data[0], 1.0);
    EXPECT_EQ(saved->stateForPath("Scale.Scale")->value, 2.0);
    // The restore writes into the same leaf object the snapshot was taken from, bringing back the
    // include state along with the value.
    saved->restoreParameters();
    EXPECT_EQ(leaf->value(), 2.0);
    EXPECT_EQ(leaf->include(), 0);
    EXPECT_EQ(saved->chi2()->doubleAtIndex(0), 5.0);
}

TEST(RefinementHistory, ErrorTexts) {
    struct Case {
        int code;
        const char* message;
        const char* suggestion;
    };
    // An unlisted code such as 42 gets a general message, with the number placed in the
    // suggestion. Codes 8 and 9 have a message but an empty suggestion.
    const Case cases[] = {
        {0, "Invalid profile parameters were detected during fitting!",
         "Check the profile parameters are sensible."},
        {1, "Failed to calculate the correlation matrix.",
         "Try refining fewer parameters or expanding the fitting range."},
        {3, "A zero diagonal was encountered during fitting.",
         "Check that the included parameters are refinable."},
        {7, "Infinity detected in least squares method", "Check refinement parameters are valid."},
        {8, "Insufficient data points for refinement.", ""},
        {9, "Failed to convert crystal pattern for refinement.", ""},
        {42, "The operation could not be completed.", "An unexpected error occurred (Error Code 42)"},
    };
    for (const Case& c : cases) {
        const VLRefinementError e = refinementError(c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.recoverySuggestion, c.suggestion);
    }
    // No text means no error object, whereas a given text is wrapped under code 10.
    EXPECT_FALSE(refinementErrorWithMessage(std::nullopt));
    EXPECT_EQ(refinementErrorWithMessage(std::string("Bad U"))->code, 10);
    EXPECT_STREQ(VLRefinementError::kDomain, "Velmora.RefinementErrorDomain");
}

TEST(RefinementHistory, ARangeOf49PointsIsRefusedAndTheOldRangeKept) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rockSalt(), flatPoints(20, 100, 0.5), "Gaussian"));
    const int n = s.controller->numObservedPoints();
    s.controller->changeFittingRangeMidRefinement(20, 100); // unchanged: nothing happens
    EXPECT_TRUE(s.host.alerts.empty());
    // At a step of 0.5 this range holds (54 - 30) / 0.5 + 1 = 49 points, one below the minimum of
    // 50.
    s.controller->changeFittingRangeMidRefinement(30, 54); // 49 points
    EXPECT_EQ(s.host.alerts, std::vector<std::string>{"Insufficient data points for refinement."});
    EXPECT_EQ(s.host.errors.back(),
              "*** Error: array allocation failed. Attempting to revert to original minX/maxX ***");
    // The refusal must leave three things as they were: the measured arrays, the profile record's
    // range and the controller's own range. If they disagreed, later calculations would use limits
    // that don't match the arrays.
    EXPECT_EQ(s.controller->numObservedPoints(), n);
    EXPECT_EQ(s.controller->profile()->minX, 20.0);
    EXPECT_EQ(s.controller->minX(), 20.0);
    // A valid range is still accepted after a refusal: (80 - 30) / 0.5 + 1 = 101 points, and both
    // copies of the upper limit follow.
    s.controller->changeFittingRangeMidRefinement(30, 80);
    EXPECT_EQ(s.controller->numObservedPoints(), 101);
    EXPECT_EQ(s.controller->profile()->maxX, 80.0);
    EXPECT_EQ(s.controller->maxX(), 80.0);
}

TEST(RefinementHistory, AProfileChangeRebuildsOnlyTheInstrumentGroupAndKeepsItsStates) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rockSalt(), flatPoints(20, 100, 0.2), "Gaussian"));
    s.set("Instrument.GW", 0.03);
    s.include({"Instrument.GW", "Instrument.Zero"});
    // Keeping the address lets the later check show that the Scale leaf is the same object and not
    // an equal replacement, so pointers held to it stay usable across the change.
    VLRefinementParameter* scale = s.at("Scale.Scale");
    s.controller->changeProfileMidRefinement(2);
    EXPECT_EQ(s.controller->selectedProfile(), "Pseudo-Voigt");
    EXPECT_EQ(s.at("Scale.Scale"), scale);
    std::vector<std::string> names;
    for (const auto& c : *s.at("Instrument")->children()) names.push_back(c->name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Wavelength", "Zero", "GU", "GV", "GW", "LX", "LY", "Asymmetry"}));
    // The Instrument leaves are looked up again by path after the change, as pointers taken
    // earlier could refer to the replaced group. Value and include state carry over by path.
    EXPECT_EQ(s.at("Instrument.GW")->value(), 0.03);
    EXPECT_EQ(s.at("Instrument.GW")->include(), 1);
    EXPECT_EQ(s.at("Instrument.Zero")->include(), 1);
    // LX takes its starting value from the profile record and begins excluded, so changing the
    // profile doesn't by itself add it to the refinement.
    EXPECT_EQ(s.at("Instrument.LX")->value(), s.controller->profile()->LX);
    EXPECT_EQ(s.at("Instrument.LX")->include(), 0);
}
