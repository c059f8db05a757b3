// The least-squares cycle: the Jacobian against central differences of the
// calculated pattern, the refusals, the history a cycle leaves (also when it
// fails), the group runner's cancel, and the serial worker.
#include "platform/Dispatch.h"
#include "refinement/control/RefinementScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

// Rutile with its titanium site labelled "a", the name of a cell edge.
std::shared_ptr<VLCrystal> rutile(const char* titaniumLabel = "Ti1") {
    return makeStructure("P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90},
                         {siteWithUiso(titaniumLabel, 0, 0, 0, "Ti", 0.006),
                          siteWithUiso("O1", 0.3053, 0.3053, 0, "O", 0.008)});
}

// Rutile with an empty site besides: nothing depends on its displacement.
std::shared_ptr<VLCrystal> rutileWithEmptySite() {
    auto empty = velmora::test::makeSite("Zr1", 0.1, 0.2, 0.3, "Zr", 0.0);
    empty->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));
    return makeStructure("P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90},
                         {siteWithUiso("Ti1", 0, 0, 0, "Ti", 0.006),
                          siteWithUiso("O1", 0.3053, 0.3053, 0, "O", 0.008), empty});
}

// Broad pseudo-Voigt peaks with long Lorentzian tails: a peak spans more
// points than a window of 29 holds.
void broadPeaks(RefinementScene& s) {
    s.set("Scale.Scale", 30.0);
    s.set("Instrument.GW", 0.2);
    s.set("Instrument.LX", 0.15);
    s.set("Instrument.Zero", 0.03);
    s.set("Background.B0", 20.0);
    s.set("Background.B1", -4.0);
}

// Rutile measured with neutrons: its pattern with Poisson noise.
VLPattern::PointList measuredRutile() {
    RefinementScene truth;
    truth.load(experiment(2, 1.5), rutile(), flatPoints(20, 120, 0.05), "Gaussian");
    truth.set("Instrument.GU", 0.002);
    truth.set("Instrument.GV", -0.002);
    truth.set("Instrument.GW", 0.01);
    truth.set("Background.B0", 30.0);
    truth.set("Scale.Scale", 40.0);
    return velmora::test::noisyPattern(*truth.controller, 11);
}

void waitFor(const std::atomic<bool>& done) {
    while (!done.load()) {
        platform::MainQueue::drain();
        std::this_thread::yield();
    }
}

} // namespace

TEST(RefinementCycle, JacobianEqualsCentralDifferencesOfThePattern) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(1), rutile("a"), flatPoints(20, 110, 0.04), "Pseudo-Voigt"));
    broadPeaks(s);
    // The range being edited in the controller is not the refinement's: the
    // background and its derivatives both keep the profile's range.
    s.controller->setFittingRange(0, 150);
    const std::vector<std::pair<std::string, double>> parameters = {
        {"Scale.Scale", 1e-3},
        {"Background.B1", 1e-2},
        {"Instrument.Zero", 1e-4},
        {"Instrument.GW", 1e-4},
        {"Instrument.LX", 1e-4},
        {"Instrument.GU", 1e-4},
        {"UnitCell.a", 1e-5},
        {"UnitCell.c", 1e-5},
        {"FractionalCoordinates.O1.x", 1e-5},
        {"DisplacementParameters.a", 1e-5},
        {"DisplacementParameters.O1", 1e-5},
    };
    std::vector<std::string> keys;
    for (const auto& [path, step] : parameters) {
        ASSERT_TRUE(s.at(path)) << path;
        keys.push_back(path);
    }
    s.include(keys);
    const VLDynamicMatrixRec* J = s.controller->jacobianOfIncludedParameters();
    ASSERT_TRUE(J);
    ASSERT_EQ(J->cols, static_cast<int>(parameters.size()));
    const std::vector<VLRefinementParameter*> included = s.controller->includedParameters();
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        VLRefinementParameter* p = included[j];
        const double step = parameters[j].second;
        const double v = p->value();
        s.set(p->prettyPath(), v + step);
        const std::vector<double> up = s.controller->calculatedY();
        s.set(p->prettyPath(), v - step);
        const std::vector<double> down = s.controller->calculatedY();
        s.set(p->prettyPath(), v);
        double largest = 0.0;
        for (std::size_t i = 0; i < up.size(); ++i)
            largest = std::max(largest, std::fabs(up[i] - down[i]) / (2.0 * step));
        // A point where a peak's span ends may move in or out between the two
        // steps (the pattern jumps there by the cut-off); a handful may differ.
        int differing = 0;
        for (std::size_t i = 0; i < up.size(); ++i)
            if (std::fabs((up[i] - down[i]) / (2.0 * step) - J->row[i][j]) > 2e-4 * largest) ++differing;
        EXPECT_GT(largest, 0.0) << p->prettyPath();
        EXPECT_LE(differing, 6) << p->prettyPath();
    }
}

TEST(RefinementCycle, FirstCycleSavesStartAndResultAndUndoRedoRestoreThem) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), measuredRutile(), "Gaussian"));
    s.set("UnitCell.a", 4.596);
    const double start = s.at("UnitCell.a")->value();
    s.include({"Scale", "Background.B0", "UnitCell"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    VLRefinementStack& history = *s.controller->refinementTimeline();
    ASSERT_EQ(history.count(), 2u);
    EXPECT_EQ(history.stackDepth(), 1);
    const double refined = s.at("UnitCell.a")->value();
    EXPECT_NEAR(refined, 4.5937, 3 * s.at("UnitCell.a")->error());
    EXPECT_GT(s.at("UnitCell.a")->error(), 0.0);
    const auto& entry = *history.currentCycle();
    EXPECT_TRUE(entry.correlationMatrix());
    EXPECT_GT(entry.Rwp(), 0.0);
    EXPECT_GT(entry.chi2()->count(), 0u);
    // χ² of the result agrees with its statistics.
    const int p = static_cast<int>(s.controller->includedParameters().size());
    EXPECT_EQ(p, 4); // scale, B0, a (b follows it) and c
    EXPECT_NEAR(entry.GOF(), entry.statistics().chi2 / (s.controller->numObservedPoints() - p),
                1e-9 * entry.GOF());

    s.controller->revertToEarlierCycle();
    EXPECT_EQ(history.stackDepth(), 0);
    EXPECT_EQ(s.at("UnitCell.a")->value(), start);
    EXPECT_EQ(s.controller->crystals()[0]->a, start);
    s.controller->revertToLaterCycle();
    EXPECT_EQ(history.stackDepth(), 1);
    EXPECT_EQ(s.at("UnitCell.a")->value(), refined);
    EXPECT_EQ(s.controller->crystals()[0]->a, refined);
}

TEST(RefinementCycle, AFailedCycleKeepsTheRedoBranchAndTheValuesOfTheCurrentEntry) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutileWithEmptySite(), measuredRutile(), "Gaussian"));
    s.include({"Scale", "Background.B0"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    s.include({"UnitCell"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    VLRefinementStack& history = *s.controller->refinementTimeline();
    ASSERT_EQ(history.count(), 3u);
    s.controller->revertToEarlierCycle();
    const double scale = s.at("Scale.Scale")->value();
    // The empty site's displacement has no derivative: a zero diagonal ends the cycle.
    ASSERT_TRUE(s.at("DisplacementParameters.Zr1"));
    s.include({"DisplacementParameters.Zr1"});
    s.host.alerts.clear();
    EXPECT_FALSE(s.controller->leastSquaresCycle());
    EXPECT_EQ(s.host.alerts, std::vector<std::string>{"A zero diagonal was encountered during fitting."});
    EXPECT_EQ(history.count(), 3u);
    EXPECT_EQ(history.stackDepth(), 1);
    EXPECT_TRUE(history.canGoForwards());
    EXPECT_EQ(s.at("Scale.Scale")->value(), scale);
}

TEST(RefinementCycle, MoreParametersThanPointsAreRefused) {
    VLCrystal::SiteList sites;
    for (int k = 0; k < 14; ++k)
        sites.push_back(siteWithUiso("Si" + std::to_string(k), 0.05 + 0.07 * k, 0.11 + 0.05 * k,
                                     0.3 + 0.03 * k, "Si", 0.01));
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), makeStructure("P 1", {7, 8, 9, 88, 95, 101}, std::move(sites)),
                       flatPoints(30, 79, 1.0), "Gaussian"));
    ASSERT_EQ(s.controller->numObservedPoints(), 50);
    s.include({"FractionalCoordinates", "DisplacementParameters"});
    s.controller->setIncludeParameters();
    ASSERT_GE(s.controller->includedParameters().size(), 50u);
    s.host.errors.clear();
    EXPECT_FALSE(s.controller->leastSquaresCycle());
    ASSERT_EQ(s.host.errors.size(), 1u);
    EXPECT_NE(s.host.errors[0].find("data points"), std::string::npos);
    EXPECT_TRUE(s.controller->refinementTimeline()->isEmpty());
}

TEST(RefinementCycle, RefusalsLogTheirLines) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), flatPoints(20, 120, 0.1), "Gaussian"));
    s.host.errors.clear();
    EXPECT_FALSE(s.controller->leastSquaresCycle());
    s.include({"Scale"});
    s.controller->profile()->GW = -1.0;
    EXPECT_FALSE(s.controller->leastSquaresCycle());
    EXPECT_TRUE(s.controller->invalidParameters());
    s.controller->profile()->GW = 0.005;
    s.controller->cancelRefinement();
    const std::size_t lines = s.host.log.size();
    EXPECT_FALSE(s.controller->leastSquaresCycle());
    EXPECT_EQ(s.host.log.size(), lines);
    EXPECT_EQ(s.host.errors, (std::vector<std::string>{"*** Error: no parameters for refinement ***",
                                                       "*** Error: invalid profile parameters ***"}));
}

namespace {

// Cancels the refinement at the first χ² of a cycle.
struct CancellingListener : RefinementResultsListener {
    VLRefinementParametersController* controller = nullptr;
    void trajectoryAddValue(double) override { controller->cancelRefinement(); }
};

} // namespace

TEST(RefinementCycle, ACancelStopsTheRunBeforeTheNextRowIsSwitchedOn) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), measuredRutile(), "Gaussian"));
    CancellingListener listener;
    listener.controller = s.controller.get();
    s.controller->setResultsListener(&listener);
    s.controller->startRefinement();
    EXPECT_FALSE(s.controller->runLeastSquaresCycles({{"Scale"}, {"UnitCell"}}, true, false, false));
    s.controller->finishedRefinement();
    EXPECT_EQ(s.at("Scale.Scale")->include(), 1);
    EXPECT_EQ(s.at("UnitCell.a")->include(), 0);
}

TEST(RefinementCycle, TheAutomaticScheduleFollowsTheScatteringPower) {
    RefinementScene s;
    auto crystal = makeStructure("P n m a", {8.48, 5.398, 6.958, 90, 90, 90},
                                 {siteWithUiso("Pb", 0.1882, 0.25, 0.167, "Pb", 0.01),
                                  siteWithUiso("S", 0.063, 0.25, 0.686, "S", 0.01),
                                  siteWithUiso("O1", -0.095, 0.25, 0.6, "O", 0.01),
                                  siteWithUiso("O2", 0.181, 0.25, 0.543, "O", 0.01)});
    ASSERT_TRUE(s.load(experiment(1), crystal, flatPoints(10, 100, 0.1), "Gaussian"));
    const auto rows = s.controller->autoRefinementSequence();
    const std::vector<std::vector<std::string>> expected = {
        {"Scale", "Background.B0"},
        {"Instrument.Zero", "UnitCell"},
        {"Background.B1", "Background.B2", "Background.B3"},
        {"FractionalCoordinates.Pb"},
        {"FractionalCoordinates.S"},
        {"FractionalCoordinates.O1", "FractionalCoordinates.O2"},
        {"Instrument.GU", "Instrument.GV", "Instrument.GW", "Instrument.LX", "Instrument.LY"},
        {"DisplacementParameters"},
        {"Background.B4", "Background.B5", "Background.B6"},
        {"Instrument.Asymmetry"},
    };
    EXPECT_EQ(rows, expected);
}

TEST(RefinementCycle, TheWorkOfOneRefinementRunsOneTaskAtATime) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), measuredRutile(), "Gaussian"));
    s.include({"Scale", "Background.B0"});
    std::atomic<int> inside{0}, most{0};
    std::atomic<bool> cycled{false}, done{false}, besideTheCycle{false};
    auto task = [&] {
        if (!cycled) besideTheCycle = true;
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
    };
    s.controller->runCycleAsync([&](bool) { cycled = true; });
    for (int k = 0; k < 5; ++k) s.controller->performOnRefinementQueue(task);
    s.controller->recalculateAndReplotAsync({s.at("Scale.Scale")});
    s.controller->performOnRefinementQueue([&] {
        task();
        done = true;
    });
    waitFor(done);
    EXPECT_TRUE(cycled.load());
    EXPECT_FALSE(besideTheCycle.load());
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(s.controller->refinementTimeline()->count(), 2u);
}

namespace {

// Rutile with neutrons and pseudo-Voigt peaks that are mostly Lorentzian: the
// Gaussian widths are weakly determined and strongly correlated with the
// Lorentzian ones.
VLPattern::PointList measuredLorentzianRutile() {
    RefinementScene truth;
    truth.load(experiment(2, 1.5), rutile(), flatPoints(20, 120, 0.05), "Pseudo-Voigt");
    truth.set("Instrument.GU", 0.0005);
    truth.set("Instrument.GV", -0.0005);
    truth.set("Instrument.GW", 0.001);
    truth.set("Instrument.LX", 0.05);
    truth.set("Instrument.LY", 0.02);
    truth.set("Background.B0", 30.0);
    truth.set("Scale.Scale", 40.0);
    return velmora::test::noisyPattern(*truth.controller, 11);
}

} // namespace

// Gaussian widths started far too broad: the full step of the five widths
// overshoots into widths whose square is negative over part of the range. Such
// a step is rejected like one that raises χ² (the last values come back, λ
// grows and a shorter step is tried), without ending the cycle, which goes on
// to lower χ².
TEST(RefinementCycle, ATrialStepWithAnImaginaryWidthIsRejectedAndTheCycleGoesOn) {
    RefinementScene s;
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), measuredLorentzianRutile(), "Pseudo-Voigt"));
    s.set("Scale.Scale", 40.0);
    s.set("Background.B0", 30.0);
    s.set("Instrument.GU", 0.02);
    s.set("Instrument.GV", -0.01);
    s.set("Instrument.GW", 0.1);
    ASSERT_TRUE(s.controller->profileParametersAreValid(nullptr));
    s.include({"Instrument.GU", "Instrument.GV", "Instrument.GW", "Instrument.LX", "Instrument.LY"});
    s.host.alerts.clear();
    s.host.log.clear();
    EXPECT_TRUE(s.controller->leastSquaresCycle())
        << (s.controller->lastError() ? s.controller->lastError()->message : "");
    EXPECT_TRUE(s.host.alerts.empty());
    EXPECT_FALSE(s.controller->invalidParameters());
    EXPECT_TRUE(s.controller->profileParametersAreValid(nullptr));
    // Some trial steps were undefined (their χ² is logged as infinite) and the
    // cycle went on past them.
    const auto undefined = std::count_if(s.host.log.begin(), s.host.log.end(), [](const std::string& line) {
        return line.rfind("chi2:", 0) == 0 && line.find("inf") != std::string::npos;
    });
    EXPECT_GE(undefined, 3);
    const VLRefinementStack& history = *s.controller->refinementTimeline();
    ASSERT_EQ(history.count(), 2u);
    EXPECT_LT(history.objectAtIndex(1)->statistics().chi2, 0.8 * history.objectAtIndex(0)->statistics().chi2);
    // The widths moved from their start.
    EXPECT_LT(s.at("Instrument.GW")->value(), 0.09);
}
