// The simulation pane's rules without a widget: sections, lattice
// constraints, volume scaling (checked against the textbook volume formula),
// instrumental width axes, anode lines, the next occupant and the checks of
// typed numbers; and the text of a site's occupants both ways.
#include "document/SimulationRules.h"
#include "document/SiteOccupancyText.h"

#include "crystal/VLSiteOccupant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace velmora;

// V = abc √(1 − cos²α − cos²β − cos²γ + 2 cosα cosβ cosγ), independent of the pane's route.
double textbookVolume(const CellParameters& p) {
    // The cell angles are in degrees, while the standard functions take radians.
    const double r = std::numbers::pi / 180.0;
    const double ca = std::cos(p.alpha * r), cb = std::cos(p.beta * r), cg = std::cos(p.gamma * r);
    // With three right angles all cosines vanish and this is simply abc: 4 · 5 · 6 = 120 for the
    // orthorhombic cell used below.
    return p.a * p.b * p.c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// c* = a b sin γ / V.
double textbookCStar(const CellParameters& p) {
    // For right angles this comes down to 1/c: 20 / 120 = 1/6 for the 4, 5, 6 cell.
    return p.a * p.b * std::sin(p.gamma * std::numbers::pi / 180.0) / textbookVolume(p);
}

TEST(SimulationRules, SectionsFollowTheSelectionAndTheSimulationType) {
    // With all three flags false every section about a pattern is shown, and the simulation type
    // alone picks the one for the instrument.
    const auto none = relevantSimulationSections(1, false, false, false);
    EXPECT_TRUE(none.cw && none.smoothing && none.background && none.mixture && none.sample && none.orientation &&
                none.unitCell && none.siteOccupancy);
    EXPECT_FALSE(none.edx || none.tof || none.tem);

    // The sections not named here stay off, so comparing the whole structure also catches one that
    // is shown by mistake.
    SimulationSections observed;
    observed.cw = observed.smoothing = observed.background = true;
    EXPECT_EQ(relevantSimulationSections(2, false, true, false), observed);

    const auto crystalEDX = relevantSimulationSections(3, true, false, false);
    EXPECT_TRUE(crystalEDX.edx && crystalEDX.sample && crystalEDX.unitCell && crystalEDX.siteOccupancy);
    EXPECT_FALSE(crystalEDX.cw || crystalEDX.smoothing || crystalEDX.mixture);
    EXPECT_TRUE(relevantSimulationSections(4, false, false, true).tof);
    EXPECT_TRUE(relevantSimulationSections(5, false, false, true).mixture);
    EXPECT_TRUE(relevantSimulationSections(5, false, false, true).tem);
}

TEST(SimulationRules, LatticeConstraintsOfEachCrystalSystem) {
    // All six values differ, so each one that is copied or reset shows in the result. In system 6,
    // for example, b and c take the 5 of a, and beta and gamma take the 80 of alpha.
    const CellParameters start{5.0, 6.0, 7.0, 80.0, 85.0, 95.0};
    struct Case {
        int system;
        char axis;
        CellParameters expected;
        std::array<bool, 6> enabled;
        bool setsGroups;
    };
    const Case cases[] = {
        {1, 0, start, {true, true, true, true, true, true}, true},
        {2, 'a', {5, 6, 7, 80, 90, 90}, {true, true, true, true, false, false}, true},
        {2, 'b', {5, 6, 7, 90, 85, 90}, {true, true, true, false, true, false}, true},
        {2, 'c', {5, 6, 7, 90, 90, 95}, {true, true, true, false, false, true}, true},
        {2, 0, {5, 6, 7, 90, 85, 90}, {}, false},
        {3, 0, {5, 6, 7, 90, 90, 90}, {true, true, true, false, false, false}, true},
        {4, 0, {5, 5, 7, 90, 90, 90}, {true, false, true, false, false, false}, true},
        {5, 0, {5, 5, 7, 90, 90, 120}, {true, false, true, false, false, false}, true},
        {6, 0, {5, 5, 5, 80, 80, 80}, {true, false, false, true, false, false}, true},
        {7, 0, {5, 5, 7, 90, 90, 120}, {true, false, true, false, false, false}, true},
        {8, 0, {5, 5, 5, 90, 90, 90}, {true, false, false, false, false, false}, true},
        {0, 0, start, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        const ConstrainedCell r = constrainCell(c.system, c.axis, start);
        EXPECT_EQ(r.cell, c.expected);
        EXPECT_EQ(r.setsGroups, c.setsGroups);
        // Where the groups are not set, the enabled flags carry no meaning and the table leaves
        // them empty. The cell is still compared: system 2 without an axis is constrained as with
        // axis b, and system 0 leaves the cell alone.
        if (c.setsGroups) {
            EXPECT_EQ(r.enabled, c.enabled);
        }
    }
}

TEST(SimulationRules, ScalingToAVolumeKeepsTheAnglesAndReachesTheVolume) {
    const CellParameters cells[] = {
        {4.0, 5.0, 6.0, 90, 90, 90},     // orthorhombic
        {5.1, 6.2, 7.3, 90, 103.5, 90},  // monoclinic
        {5.1, 6.2, 7.3, 78, 95.5, 101},  // triclinic
        {4.9, 4.9, 5.4, 90, 90, 120},    // hexagonal
    };
    for (const CellParameters& cell : cells) {
        const double v0 = textbookVolume(cell);
        // System 1 ties no edges or angles together, so every cell here takes the general route,
        // whatever its shape. The c* passed in has to belong to the same cell.
        const CellParameters scaled = scaleCellToVolume(1, cell, textbookCStar(cell), 2.0 * v0);
        EXPECT_NEAR(textbookVolume(scaled), 2.0 * v0, 1e-9 * v0);
        // Exact equality is meant: the angles must be passed through, not calculated again.
        EXPECT_EQ(scaled.alpha, cell.alpha);
        EXPECT_EQ(scaled.beta, cell.beta);
        EXPECT_EQ(scaled.gamma, cell.gamma);
    }
    // Orthorhombic: every edge by 2^(1/3).
    const CellParameters ortho{4.0, 5.0, 6.0, 90, 90, 90};
    // The cell has a volume of 120, so 240 doubles it.
    const CellParameters doubled = scaleCellToVolume(3, ortho, textbookCStar(ortho), 240.0);
    EXPECT_NEAR(doubled.a, 4.0 * std::cbrt(2.0), 1e-12);
    EXPECT_NEAR(doubled.b, 5.0 * std::cbrt(2.0), 1e-12);
    EXPECT_NEAR(doubled.c, 6.0 * std::cbrt(2.0), 1e-12);
    // Cubic and rhombohedral: all three edges alike.
    EXPECT_NEAR(scaleCellToVolume(8, {3, 3, 3, 90, 90, 90}, 0.0, 64.0).a, 4.0, 1e-12);
    const CellParameters rhombo{5.0, 5.0, 5.0, 70.0, 70.0, 70.0};
    // The c* of 0.0, here and for the cubic cell above, shows that these systems reach the volume
    // without it. The cubic edge is simply the cube root: 64 gives 4.
    const CellParameters r = scaleCellToVolume(6, rhombo, 0.0, 150.0);
    // The edges must be identical, not merely close, since the system demands equal ones.
    EXPECT_EQ(r.a, r.b);
    EXPECT_EQ(r.a, r.c);
    EXPECT_NEAR(textbookVolume(r), 150.0, 1e-9);
}

TEST(SimulationRules, WidthSliderRangesAndAnodes) {
    EXPECT_EQ(peakWidthSliderRange(1), std::make_pair(0.001, 1.0));
    EXPECT_EQ(peakWidthSliderRange(5), std::make_pair(0.001, 1.0));
    EXPECT_EQ(peakWidthSliderRange(2), std::make_pair(0.001, 0.1));

    const auto mo = anodeWavelengths("Mo");
    ASSERT_TRUE(mo);
    EXPECT_EQ(mo->lambda, 0.70926);
    EXPECT_EQ(mo->lambda2, 0.71354);
    EXPECT_EQ(anodeWavelengths("Cu")->lambda, 1.5406);
    EXPECT_EQ(anodeWavelengths("Cu")->lambda2, 1.54434);
    // A name must match exactly: a small first letter, a trailing blank or an element without an
    // entry finds nothing.
    for (const char* bad : {"cu", "Cu ", "", "Ni"}) EXPECT_FALSE(anodeWavelengths(bad)) << bad;
    // Ties the list of names to the wavelengths, so a name cannot be offered without values behind
    // it.
    for (const char* name : anodeNames()) EXPECT_TRUE(anodeWavelengths(name)) << name;
}

TEST(SimulationRules, NextOccupantSymbol) {
    const std::vector<std::string> table = {"H", "He", "Li"};
    // The first symbol of the table that is not yet used is taken, so with only He present the
    // answer goes back to H. When all are used the last one is given again, and only an empty
    // table gives nothing.
    EXPECT_EQ(nextOccupantSymbol(table, {"H"}), "He");
    EXPECT_EQ(nextOccupantSymbol(table, {"He"}), "H");
    EXPECT_EQ(nextOccupantSymbol(table, {"H", "He", "Li"}), "Li");
    EXPECT_FALSE(nextOccupantSymbol({}, {}));
}

TEST(SimulationRules, TypedNumbersOutOfRangeAreRefused) {
    // Every ordered comparison with NaN is false, so a check written as "refuse if not above zero"
    // and one written as "refuse if zero or less" differ on it. That is why it stands among the
    // bad values.
    const double nan = std::nan("");
    // The checks return a message when they refuse a value and nothing when they accept it, so
    // EXPECT_FALSE means accepted.
    EXPECT_FALSE(checkWavelength(1.5406));
    for (double bad : {0.0, -1.0, nan}) {
        EXPECT_TRUE(checkWavelength(bad));
        EXPECT_TRUE(checkPeakWidth(bad));
        EXPECT_TRUE(checkScaleFactor(bad));
        EXPECT_TRUE(checkCellLength(bad));
        EXPECT_TRUE(checkCellVolume(bad));
    }
    EXPECT_FALSE(checkPeakWidth(0.05));
    EXPECT_FALSE(checkScaleFactor(1000.0));
    EXPECT_FALSE(checkCellAngle(120.0));
    // Both ends of the angle range are excluded, as a cell with such an angle would be flat.
    EXPECT_TRUE(checkCellAngle(180.0));
    EXPECT_TRUE(checkCellAngle(0.0));

    // Without the cap the count is ignored, even at 0, and the d-spacing must be positive. With
    // the cap it is the other way round: a d-spacing of 0 passes and a count of 0 does not.
    EXPECT_FALSE(checkReflexionLimit(0.7, false, 0));
    EXPECT_TRUE(checkReflexionLimit(0.0, false, 20000));
    EXPECT_TRUE(checkReflexionLimit(-1.0, false, 20000));
    EXPECT_FALSE(checkReflexionLimit(0.0, true, 20000));
    EXPECT_TRUE(checkReflexionLimit(0.7, true, 0));
    EXPECT_EQ(checkWavelength(0.0)->message, "Invalid wavelength!");
}

// ---- occupants as text ----

std::vector<std::pair<std::string, double>> parsed(const std::string& text) {
    // Only the occupants are kept here; whether the text was accepted has to be checked
    // separately, since a refused text and a blank one can look alike.
    const auto r = VLSiteOccupancyFormatter::occupantsForString(text);
    std::vector<std::pair<std::string, double>> out;
    // Pairs of values are compared by content, while the occupants themselves are held by pointer.
    for (const auto& o : r.occupants) out.emplace_back(o->symbol(), o->occupancy());
    return out;
}

TEST(SiteOccupancyText, ReadsTypedOccupants) {
    using List = std::vector<std::pair<std::string, double>>;
    // A change between letters and digits separates tokens as a blank does, and a number before
    // the first symbol is passed over. Symbols without numbers share the site equally, rounded to
    // five decimals: three of them get 0.33333 each.
    const std::pair<std::string, List> cases[] = {
        {"Fe0.5Mg0.5", {{"Fe", 0.5}, {"Mg", 0.5}}},
        {"fe mg", {{"Fe", 0.5}, {"Mg", 0.5}}},
        {"FE 1", {{"Fe", 1.0}}},
        {"OH 1", {{"OH", 1.0}}},
        {"3Fe", {{"Fe", 1.0}}},
        {"Si 0.25 Al 0.75", {{"Al", 0.75}, {"Si", 0.25}}},   // largest first
        {"Na 0.3 K 0.3 Ca 0.4", {{"Ca", 0.4}, {"Na", 0.3}, {"K", 0.3}}}, // ties keep their order
        {"a b c", {{"A", 0.33333}, {"B", 0.33333}, {"C", 0.33333}}},
        {"Fe 0,5", {{"Fe", 0.0}}},
        {"   ", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A text of blanks is accepted and means no occupants, whereas the empty text is refused
        // in the next test.
        EXPECT_TRUE(VLSiteOccupancyFormatter::occupantsForString(text).ok);
        EXPECT_EQ(parsed(text), expected);
    }
}

TEST(SiteOccupancyText, RefusesWhatIsNotAnOccupantList) {
    // Either every symbol has a number or none has, so one number for Fe and Mg together is
    // refused. In the third case 0.7 + 0.5 = 1.2 goes over the full occupancy of 1.
    const std::pair<std::string, std::string> cases[] = {
        {"", "'' is not a site occupancy string"},
        {"Fe Mg 0.5", "'Fe Mg 0.5' is not a site occupancy string"},
        {"Fe 0.7 Mg 0.5", "Total occupancy for this site must not exceed 1"},
        {"_x 1", "Invalid element symbol '_x' - must begin with a letter A-Z"},
    };
    for (const auto& [text, error] : cases) {
        const auto r = VLSiteOccupancyFormatter::occupantsForString(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error, error);
    }
}

TEST(SiteOccupancyText, PrintsOccupants) {
    const VLSiteOccupancyFormatter::OccupantList two = {std::make_shared<VLSiteOccupant>("Fe", 0.5),
                                                        std::make_shared<VLSiteOccupant>("Mg", 0.5)};
    // The plain text puts two blanks between occupants, the tagged one a single blank.
    EXPECT_EQ(VLSiteOccupancyFormatter::stringForOccupants(two), "Fe 0.5  Mg 0.5");
    EXPECT_EQ(VLSiteOccupancyFormatter::taggedStringForOccupants(two), "Fe<sub>0.5</sub> Mg<sub>0.5</sub>");
    // A whole number keeps one decimal, so full occupancy prints as 1.0 and not as 1.
    EXPECT_EQ(VLSiteOccupancyFormatter::stringForOccupants({std::make_shared<VLSiteOccupant>("O", 1.0)}), "O 1.0");
    EXPECT_EQ(VLSiteOccupancyFormatter::stringForOccupants({}), "");
    // Bytes outside 33..127 (a non-ASCII letter's too) separate tokens.
    EXPECT_EQ(VLSiteOccupancyFormatter::componentsSeparatedByWhiteSpace("Fe\t0.5\xc3\xa9Mg"),
              (std::vector<std::string>{"Fe", "0.5", "Mg"}));
}

} // namespace
