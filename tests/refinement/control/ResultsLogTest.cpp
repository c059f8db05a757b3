// The results log: the derived volumes and phase fractions handed to the
// results view after each cycle and history step, and the report of a
// refinement of lead sulphate written to the log.
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "refinement/control/RefinementScene.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

// Lead sulphate (P n m a) with the cell and positions of the IUCr round
// robin's neutron means (Hill, J. Appl. Cryst. 25 (1992) 589).
std::shared_ptr<VLCrystal> leadSulphate() {
    // P n m a repeats each site by its own symmetry. Pb, S, O1 and O2 at y = 1/4 lie on the mirror
    // and occur 4 times, O3 in a general position 8 times. That makes 4 Pb, 4 S and 16 O, the four
    // formula units used for the density in the two-phase test.
    return makeStructure("P n m a", {8.4783, 5.3966, 6.9582, 90, 90, 90},
                         {siteWithUiso("Pb", 0.1877, 0.25, 0.1673, "Pb", 0.018),
                          siteWithUiso("S", 0.0654, 0.25, 0.6843, "S", 0.010),
                          siteWithUiso("O1", -0.0954, 0.25, 0.5956, "O", 0.024),
                          siteWithUiso("O2", 0.1932, 0.25, 0.5435, "O", 0.020),
                          siteWithUiso("O3", 0.0812, 0.0272, 0.8088, "O", 0.019)});
}

// Ti at the origin occurs twice in the cell and O at x, x, 0 four times, so the cell holds two
// formula units, the factor 2 in the density of the two-phase test.
std::shared_ptr<VLCrystal> rutile() {
    return makeStructure("P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90},
                         {siteWithUiso("Ti1", 0, 0, 0, "Ti", 0.006), siteWithUiso("O1", 0.3053, 0.3053, 0, "O", 0.008)});
}

// Lead sulphate measured with neutrons of 1.909 Å: its pattern with Poisson
// noise, the cell edges a little off in the start values.
void loadLeadSulphate(RefinementScene& s) {
    // A second scene serves only as the source of the data. ASSERT_TRUE returns from the function
    // it stands in, so this helper has to return void.
    RefinementScene truth;
    // The flat points only supply the x grid, 2101 points from 15 to 120 in steps of 0.05; their y
    // = 1 never reaches the scene under test.
    ASSERT_TRUE(truth.load(experiment(2, 1.909), leadSulphate(), flatPoints(15, 120, 0.05), "Gaussian"));
    truth.set("Instrument.GU", 0.01);
    truth.set("Instrument.GV", -0.01);
    truth.set("Instrument.GW", 0.02);
    truth.set("Background.B0", 40.0);
    truth.set("Scale.Scale", 5.0);
    // The noise is drawn around the calculated pattern as it stands now, so every value of the
    // truth has to be set before this line.
    const auto points = velmora::test::noisyPattern(*truth.controller, 7);
    ASSERT_TRUE(s.load(experiment(2, 1.909), leadSulphate(), points, "Gaussian"));
    // Widths, background and scale start at the values the data were made with, which leaves the
    // cell as the only thing to correct. Edge a starts 0.0017 too long and c 0.0012 too short,
    // while b starts at its true value.
    s.set("Instrument.GU", 0.01);
    s.set("Instrument.GV", -0.01);
    s.set("Instrument.GW", 0.02);
    s.set("Background.B0", 40.0);
    s.set("Scale.Scale", 5.0);
    s.set("UnitCell.a", 8.4800);
    s.set("UnitCell.c", 6.9570);
}

// The number in front of a value(esd) text, and its esd in the last digits.
std::pair<double, double> valueAndEsd(const std::string& text) {
    // For "0.2500(3)" the parenthesis is at index 6 and the point at 1, so there are 6 - 1 - 1 = 4
    // decimals and the esd is 3 × 10^-4. Leading blanks shift both indices alike and change
    // nothing. A text without a parenthesis, such as a grey one, gives an esd of 0.
    std::size_t used = 0;
    const double value = platform::leadingDouble(text, &used);
    const std::size_t open = text.find('(', used);
    if (open == std::string::npos) return {value, 0.0};
    const std::size_t point = text.find('.');
    // A point that comes after the parenthesis does not belong to the value, so it counts as no
    // decimals, as does a text without a point.
    const int decimals = point == std::string::npos || point > open ? 0 : static_cast<int>(open - point - 1);
    return {value, platform::leadingDouble(text.substr(open + 1)) * std::pow(10.0, -decimals)};
}

// The lines of the log from the report's first line on.
std::vector<std::string> reportLines(const RefinementScene& s) {
    const auto& log = s.host.log;
    // Entries logged while loading and refining come before the report and are skipped. The result
    // is a copy, empty if no report was written.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].starts_with("\nRietveld Refinement Results for ")) return {log.begin() + static_cast<long>(i), log.end()};
    return {};
}

// Returns the first match as a pointer into the caller's vector, so it holds only while that
// vector lives unchanged; null means no such line. Callers pass labels padded to ten columns,
// which keeps a short label from matching a longer one that begins alike.
const std::string* lineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
        if (l.starts_with(start)) return &l;
    return nullptr;
}

} // namespace

// One cycle runs on the noisy data, then the report's texts are compared with the statistics and
// the engine phase they come from, and the derived volume with the refined edges.
TEST(ResultsLog, TheReportOfLeadSulphateCarriesItsRefinedNumbers) {
    RefinementScene s;
    loadLeadSulphate(s);
    VLRefinementResultsController results;
    // The view is attached before the cycle so that the cycle has somewhere to hand its derived
    // volume, which is checked at the end.
    s.controller->setResultsController(&results);
    s.include({"Scale", "Background.B0", "UnitCell", "Instrument.Zero", "FractionalCoordinates.Pb"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    platform::MainQueue::drain();
    // The name goes in with its file extension, and the title expected below has none.
    s.controller->writeResultsToLog("Lead Sulphate.vmrx");
    const auto lines = reportLines(s);
    ASSERT_FALSE(lines.empty());
    // Writing the report brings up the log window exactly once.
    EXPECT_EQ(s.host.logWindowShown, 1);
    const RefinementStatistics st = s.controller->calculateStatistics();
    // GOF is χ² over the degrees of freedom, the residuals in percent.
    const int n = s.controller->numObservedPoints(), p = static_cast<int>(s.controller->includedParameters().size());
    // No square root is taken: GOF is the reduced χ² itself. p counts the parameters included
    // above, so it has to be read before any include state changes.
    EXPECT_NEAR(st.GOF, st.chi2 / (n - p), 1e-9 * st.GOF);
    const std::vector<std::string> head{
        "\nRietveld Refinement Results for Lead Sulphate",
        platform::format("\xCE\xA7\xCE\xBD\xC2\xB2:    %.3f   (goodness-of-fit)", st.GOF),
        platform::format("Rwp:    %.3f%%  (weighted residual)", st.Rwp),
        platform::format("Rexp:   %.3f%%  (expected residual)", st.Rexp),
        "\nBackground\n"};
    // The first five entries are compared as one list, which checks their order as well as their
    // text.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), head);
    // Every background coefficient, refined or not; of the instrument only
    // what can be refined (not the wavelength); the one phase by its name.
    const std::string phase = "\n" + s.controller->uniqueCrystalNames().at(0) + "\n";
    // The braces hold C strings, so the phase name goes in through c_str() and its string has to
    // outlive the loop.
    for (const std::string name : {"B0        ", "B1        ", "Zero      ", "GU        ", phase.c_str(), "\nUnit Cell",
                                   "\nFractional Coordinates"})
        EXPECT_TRUE(lineStarting(lines, name)) << name;
    EXPECT_FALSE(lineStarting(lines, "Wavelength"));
    // A numbered phase header appears only when there are several phases, as in the two-phase test
    // below.
    EXPECT_FALSE(lineStarting(lines, "\nPhase 1 of"));

    // The cell lines carry the refined edges with their esds, and the angles
    // under their Greek labels, not refined and so grey.
    const VLRefinementCrystal& x = *s.controller->crystals()[0];
    // These are the engine's own values at full precision, against which the rounded texts of the
    // report are measured.
    const std::pair<const char*, double> edges[] = {{"a         ", x.a}, {"b         ", x.b}, {"c         ", x.c}};
    for (const auto& [label, edge] : edges) {
        const std::string* line = lineStarting(lines, label);
        ASSERT_TRUE(line) << label;
        // The label fills the first ten characters, so the number is read from what follows it.
        const auto [value, esd] = valueAndEsd(line->substr(10));
        EXPECT_GT(esd, 0.0) << *line;
        // The text is rounded to the last digit of its esd, so it may differ from the engine's
        // value by less than one esd.
        EXPECT_NEAR(value, edge, esd) << *line;
        // The refined edge has to return to the value the data were made with. Four esds allow for
        // the noise, and 1e-4 keeps the limit from becoming too tight when the esd is very small.
        EXPECT_NEAR(edge, label[0] == 'a' ? 8.4783 : label[0] == 'b' ? 5.3966 : 6.9582, 4 * esd + 1e-4) << *line;
    }
    // The Greek letter takes two bytes but one column, so nine blanks bring the label to ten
    // columns.
    EXPECT_TRUE(lineStarting(lines, "\xCE\xB1         <grey>  90.00</grey>"));
    EXPECT_TRUE(lineStarting(lines, "\xCE\xB3         <grey>  90.00</grey>"));
    // Pb lies on the mirror: x and z refined, y = 1/4 fixed.
    const std::string* pb = lineStarting(lines, "Pb        ");
    ASSERT_TRUE(pb);
    // Three blanks stand where a refined value carries its esd in parentheses, which keeps the
    // columns aligned.
    EXPECT_NE(pb->find("     <grey>0.2500   </grey>"), std::string::npos) << *pb;
    EXPECT_NE(pb->find(*s.at("FractionalCoordinates.Pb.x")->formattedValue()), std::string::npos) << *pb;
    // The volume is registered as a parameter for the view, yet the report has no line for it.
    EXPECT_FALSE(lineStarting(lines, "Volume"));

    // The derived volume: a b c of the orthorhombic cell, its esd from the
    // edges' relative esds in quadrature.
    ASSERT_TRUE(results.refinedParameters());
    const VLRefinementParameter* volume = s.at("UnitCell.Volume");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->include(), 1);
    // With the true edges this is 8.4783 × 5.3966 × 6.9582, about 318.37 Å³. The plain product
    // holds because all three angles are 90°.
    EXPECT_NEAR(volume->value(), x.a * x.b * x.c, 1e-9 * volume->value());
    // This is the rule for a product of independent factors; correlations between the edges do not
    // enter. If each edge had a relative esd of 1e-4, the volume's would be √3 × 1e-4, about 0.055
    // Å³.
    const double relative = std::hypot(x.errors.a / x.a, x.errors.b / x.b, x.errors.c / x.c);
    EXPECT_NEAR(volume->error(), volume->value() * relative, 1e-6 * volume->error());
}

TEST(ResultsLog, TheReportKeepsTheDerivedParametersTheViewShows) {
    RefinementScene s;
    loadLeadSulphate(s);
    VLRefinementResultsController results;
    s.controller->setResultsController(&results);
    s.include({"Scale", "Background.B0", "UnitCell"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    // The address is kept, not the value: the check after the report asks whether the dictionary
    // still holds the very same object.
    const VLRefinementParameter* shown = s.at("UnitCell.Volume");
    s.controller->writeResultsToLog("Lead Sulphate");
    // Writing the report registers no new volume in place of the shown one…
    EXPECT_EQ(s.at("UnitCell.Volume"), shown);
    // …so the next cycle's volume reaches the view.
    s.set("UnitCell.a", 8.4850);
    // Edge a was just moved 0.0067 from the value the data were made with, so this cycle has a
    // real shift to make. The tight tolerance below would then show a volume left over from the
    // first cycle.
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    const VLRefinementCrystal& x = *s.controller->crystals()[0];
    ASSERT_TRUE(results.refinedParameters());
    // The view holds a tree of groups, so it is flattened to its leaves before the volume is
    // looked up by name.
    const auto leaves = VLRefinementParameter::flattenParameterTree(*results.refinedParameters());
    ASSERT_TRUE(leaves);
    const auto found = std::find_if(leaves->begin(), leaves->end(),
                                    [](const VLRefinementParameter* p) { return p->name() == "Volume"; });
    ASSERT_NE(found, leaves->end());
    EXPECT_NEAR((*found)->value(), x.a * x.b * x.c, 1e-9 * x.volume);
}

// Two cycles from different starts give two volumes, which stepping back and forth through the
// history has to bring back; then the cell group is switched out and in again.
TEST(ResultsLog, TheVolumeFollowsTheCellGroupsIncludeAndHistorySteps) {
    RefinementScene s;
    loadLeadSulphate(s);
    VLRefinementResultsController results;
    s.controller->setResultsController(&results);
    s.include({"Scale", "Background.B0", "UnitCell"});
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    // The value is copied out at once, because the next cycle gives the parameter a new one.
    const double first = s.at("UnitCell.Volume")->value();
    s.set("UnitCell.a", 8.4900);
    ASSERT_TRUE(s.controller->leastSquaresCycle());
    const double second = s.at("UnitCell.Volume")->value();
    // If both cycles ended at the same volume, the history checks below would pass without any
    // step being made.
    ASSERT_NE(first, second);
    s.controller->revertToEarlierCycle();
    EXPECT_NEAR(s.at("UnitCell.Volume")->value(), first, 1e-12 * first);
    s.controller->revertToLaterCycle();
    EXPECT_NEAR(s.at("UnitCell.Volume")->value(), second, 1e-12 * second);
    // The statistics reach the view through the main queue, so it is emptied before they are read.
    platform::MainQueue::drain();
    EXPECT_EQ(results.goodnessOfFit(), s.controller->currentStatistics()->GOF);

    // Only the group is switched. The volume takes over the group's state when updateLogParameters
    // runs, so that call has to come after includeChanged.
    s.at("UnitCell")->setIncludeForKey(0);
    s.at("UnitCell")->includeChanged();
    s.controller->updateLogParameters();
    EXPECT_EQ(s.at("UnitCell.Volume")->include(), 0);
    s.at("UnitCell")->setIncludeForKey(1);
    s.at("UnitCell")->includeChanged();
    s.controller->updateLogParameters();
    EXPECT_EQ(s.at("UnitCell.Volume")->include(), 1);
    // The history stands at the later cycle, and switching the group must leave the volume in step
    // with that cycle's cell.
    const VLRefinementCrystal& x = *s.controller->crystals()[0];
    EXPECT_NEAR(s.at("UnitCell.Volume")->value(), x.a * x.b * x.c, 1e-9 * x.volume);
}

// No cycle is run: the fractions follow from the scales and cells alone, so any measured pattern
// will do.
TEST(ResultsLog, TwoPhasesGetHeadersAndFractions) {
    RefinementScene s;
    s.host.specs = experiment(2, 1.5);
    s.observed = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(flatPoints(20, 100, 0.1)), "Data");
    // The patterns are built here because loadPhases gives every phase the same title.
    for (auto [title, crystal] : {std::pair{"Rutile", rutile()}, std::pair{"Anglesite", leadSulphate()}}) {
        auto pattern = std::make_shared<VLCrystalPattern>();
        pattern->setTitle(title);
        pattern->setCrystal(crystal);
        s.crystals.push_back(pattern);
    }
    s.controller = std::make_unique<VLRefinementParametersController>(&s.host);
    s.controller->setCurrentPatterns(s.observed, s.crystals);
    s.controller->setFittingRange(20, 100);
    s.controller->setSelectedProfile("Gaussian");
    ASSERT_TRUE(s.controller->prepareForNewRefinement());
    VLRefinementResultsController results;
    s.controller->setResultsController(&results);
    // The scales are written straight into the engine's phases, and updateLogParameters works out
    // the fractions from them.
    s.controller->crystals()[0]->scale = 2.0;
    s.controller->crystals()[1]->scale = 1.0;
    s.include({"Scale"});
    s.controller->updateLogParameters();
    const auto& names = s.controller->uniqueCrystalNames();
    ASSERT_EQ(names.size(), 2u);
    // The extension belongs to one phase and goes into the group part of the dictionary path,
    // which keeps the entries of the two phases apart.
    const std::string first = *s.controller->keyExtensionForCrystalName(names[0]);
    const std::string second = *s.controller->keyExtensionForCrystalName(names[1]);
    const VLRefinementParameter* w1 = s.at("PhaseWeight" + first + ".PhaseWeight");
    const VLRefinementParameter* w2 = s.at("PhaseWeight" + second + ".PhaseWeight");
    const VLRefinementParameter* v1 = s.at("PhaseVolume" + first + ".PhaseVolume");
    ASSERT_TRUE(w1 && w2 && v1);
    EXPECT_EQ(w1->include(), 1);
    // Volume fractions s/Σs; weight fractions ρs/Σρs with the densities of the two cells.
    EXPECT_NEAR(v1->value(), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(w1->value() + w2->value(), 1.0, 1e-12);
    // Mass per cell over cell volume, in atomic mass units per Å³; the factor to g/cm³ cancels in
    // the ratio. Rutile gives 159.73 / 62.43 = 2.558 and lead sulphate 1213.02 / 318.37 = 3.810.
    const double rhoRutile = 2 * (47.867 + 2 * 15.999) / (4.5937 * 4.5937 * 2.9587);
    const double rhoAnglesite = 4 * (207.2 + 32.06 + 4 * 15.999) / (8.4783 * 5.3966 * 6.9582);
    // With scales 2 and 1 this is 5.117 / (5.117 + 3.810), about 0.573. The tolerance leaves room
    // for small differences in the atomic masses.
    EXPECT_NEAR(w1->value(), 2 * rhoRutile / (2 * rhoRutile + rhoAnglesite), 2e-4);

    s.controller->writeResultsToLog("Two");
    const auto lines = reportLines(s);
    EXPECT_TRUE(lineStarting(lines, "\nPhase 1 of 2: " + names[0] + "\n"));
    EXPECT_TRUE(lineStarting(lines, "\nPhase 2 of 2: " + names[1] + "\n"));

    // The fractions follow the scale group as the volume follows the cell. They are read through
    // the pointers taken above, so updateLogParameters has to change these parameters in place.
    s.at("Scale")->setIncludeForKey(0);
    s.at("Scale")->includeChanged();
    s.controller->updateLogParameters();
    EXPECT_EQ(w1->include(), 0);
    EXPECT_EQ(v1->include(), 0);
}

// The controller has no patterns loaded: both writers work from the parameters they are given
// alone.
TEST(ResultsLog, GroupAndParameterLines) {
    velmora::test::RecordingHost host;
    VLRefinementParametersController controller(&host);
    // Thirteen characters, of which the log keeps the first ten.
    auto site = VLRefinementParameter::parameterWithName("LongSiteName1");
    auto x = std::make_shared<VLRefinementParameter>("x");
    x->setValue(0.25);
    x->setError(0.0003);
    auto y = std::make_shared<VLRefinementParameter>("y");
    y->setValue(-0.25);
    y->setError(0.0003);
    // A parameter linked by value is printed in blue with its own value and esd.
    y->setMode(VLRefinementParameterMode::LinkedByValue);
    y->setMaster(x.get());
    auto z = std::make_shared<VLRefinementParameter>("z");
    // A locked parameter is printed in grey without an esd; its value was never set and shows as
    // 0.0000.
    z->setMode(VLRefinementParameterMode::Locked);
    site->setChildren(VLRefinementParameterList{x, y, z});
    controller.writeGroupParametersToLog(site.get());
    auto empty = VLRefinementParameter::parameterWithName("O1");
    // A group without children still gets a line with its padded name, whereas a null group adds
    // nothing.
    controller.writeGroupParametersToLog(empty.get());
    controller.writeGroupParametersToLog(nullptr);

    auto scale = std::make_shared<VLRefinementParameter>("Scale");
    scale->setValue(12.3456);
    // Without the refinable flag the value is grey and has two decimals, 12.35.
    scale->setFlags(0);
    controller.writeParameterToLog(scale.get(), "");
    scale->setFlags(VLRefinementParameterFlags::Refinable);
    // The esd sets the decimals: 0.002 ends in the third place, so 12.3456 becomes 12.346(2).
    scale->setError(0.002);
    // A label that is given replaces the parameter's name; the empty one above left the name in
    // place.
    controller.writeParameterToLog(scale.get(), "\xCE\xB1");
    controller.writeParameterToLog(nullptr, "a");
    const std::vector<std::string> expected{
        "LongSiteNa     0.2500(3)    <blue>-0.2500(3)</blue>     <grey>0.0000   </grey>",
        "O1        ",
        "Scale     <grey>  12.35</grey>",
        "\xCE\xB1         12.346(2)",
    };
    // The whole log is compared, so a line written for one of the null calls would fail here.
    EXPECT_EQ(host.log, expected);
}
