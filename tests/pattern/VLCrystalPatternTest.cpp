/*
 * Checks how a crystal's reflexions become a sampled profile, single-peak overlay curves, peak
 * heights and labels. Many tests hand the pattern made-up reflexions, so that positions follow
 * from Bragg's law and areas from the given intensities, and then integrate or search the samples.
 * These call profileForPlot directly on the list as given, while the rock-salt test goes through
 * prepareForPlot and lets a real structure produce its own list. The plot settings carry the axis
 * range, step and peak shape and are often changed between calls within one test.
 */
#include "pattern/VLCrystalPattern.h"

#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// Solves Bragg's law, sin θ = λ / 2d, and returns 2θ in degrees: d = 3.2 gives about 27.86. A
// spacing below λ / 2, here about 0.77, has no solution and would return NaN, so the callers stay
// above it.
double braggTwoTheta(double d, double lambda = 1.5405) {
    return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / kPi;
}

VLReflexion reflexion(int h, int k, int l, double d, double intensity, double relative) {
    VLReflexion r;
    r.h = h, r.k = k, r.l = l;
    r.dSpacing = d;
    r.twoTheta = braggTwoTheta(d);
    r.intensity = intensity;
    r.relativeIntensity = relative;
    r.halfWidth = 0.05;
    return r;
}

// 0 to 90 degrees in steps of 0.002, Gaussian peaks 0.1 wide.
std::unique_ptr<VLPlotSpecs> fineSettings() {
    auto p = std::make_unique<VLPlotSpecs>();
    p->setXMinLimit(0.0);
    p->setXMaxLimit(90.0);
    // This step puts about 50 samples across a peak 0.1 wide, which is what lets a plain sum match
    // an area to within 1e-5.
    p->setNumProfilePoints(45000);
    p->setProfileType(VLProfileType::Gaussian);
    return p;
}

std::shared_ptr<VLCrystalPattern> patternWith(std::vector<VLReflexion> refs) {
    auto crystal = std::make_shared<VLCrystal>();
    crystal->setRefs(std::move(refs));
    auto pattern = std::make_shared<VLCrystalPattern>();
    // The phase-name labels print this title, so the label tests expect it.
    pattern->setTitle("Halite");
    pattern->setCrystal(crystal);
    return pattern;
}

// Sums each sample's height times the distance to the next sample, so uneven spacing is handled
// too. The last point has no successor and adds nothing, and writing the condition as i + 1 < size
// keeps an empty list from wrapping around. The range includes its start and excludes its end, so
// adjoining ranges never count a sample twice.
double areaBetween(const VLPattern::PointList& pts, double from, double to) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        if (pts[i].x >= from && pts[i].x < to) s += pts[i].y * (pts[i + 1].x - pts[i].x);
    return s;
}

} // namespace

TEST(VLCrystalPattern, NewPatternReadsItsFactorySettings) {
    VLCrystalPattern p;
    EXPECT_FALSE(p.isContainer());
    EXPECT_TRUE(p.isCrystal());
    EXPECT_EQ(p.ranking(), 2);
    EXPECT_EQ(p.title(), "Crystal Pattern");
    EXPECT_EQ(p.iconImage(), "VLCrystalLoaded");
    EXPECT_EQ(p.crystal(), nullptr);
    EXPECT_EQ(p.overlayStyle(), 2);
    EXPECT_EQ(p.overlayWidth(), 0.5);
    EXPECT_TRUE(p.labelHKL());
    EXPECT_FALSE(p.labelPhaseName());
    EXPECT_EQ(p.labelThreshold(), 10.0);
    EXPECT_FALSE(p.lockMixtureTotal());
    EXPECT_EQ(p.backgroundLineWidth(), 1.0);
    // The count makes the test fail when a default is added or dropped, even one not checked
    // above.
    EXPECT_EQ(VLCrystalPattern::factoryDefaults().size(), 18u);
}

TEST(VLCrystalPattern, ProfileOfTheCrystalsReflexions) {
    auto settings = fineSettings();
    auto pattern = patternWith({reflexion(1, 1, 1, 3.2, 10.0, 1.0), reflexion(2, 0, 0, 2.8, 4.0, 0.4)});
    int told = 0;
    auto token =
        pattern->addPropertyObserver({"points"}, nullptr, [&](const platform::PropertyChange&) { ++told; });
    pattern->profileForPlot(*settings, false);
    // The finished profile is announced once, not once for each of the two reflexions.
    EXPECT_EQ(told, 1);
    ASSERT_NE(pattern->points(), nullptr);
    const auto& pts = *pattern->points();
    ASSERT_EQ(pts.size(), 45000u);
    // Widths come from the instrument: 0.1° full width, 0.05° half width.
    for (const VLReflexion& r : pattern->crystal()->refs()) EXPECT_NEAR(r.halfWidth, 0.05, 1e-12);
    const double x1 = braggTwoTheta(3.2), x2 = braggTwoTheta(2.8);
    // The peaks lie near 27.86° and 31.94°, so windows of 1° on each side do not overlap, and each
    // holds practically the whole Gaussian.
    EXPECT_NEAR(areaBetween(pts, x1 - 1, x1 + 1), 10.0, 1e-5);
    EXPECT_NEAR(areaBetween(pts, x2 - 1, x2 + 1), 4.0, 1e-5);
    double lo = 0, hi = 0;
    ASSERT_TRUE(pattern->getDataRange(&lo, &hi));
    // The data range ends 0.25 beyond the outermost peaks, which is five half widths of 0.05. The
    // tolerance of 0.003 allows for the limits falling on grid points 0.002 apart.
    EXPECT_NEAR(lo, x1 - 0.25, 0.003);
    EXPECT_NEAR(hi, x2 + 0.25, 0.003);

    // Without reflexions, or with an unknown shape, the profile stays as it was.
    const auto before = pattern->points();
    settings->setProfileType(5);
    // Google Test allows one capture of standard error at a time, so each capture has to be read
    // before the next one starts.
    testing::internal::CaptureStderr();
    pattern->profileForPlot(*settings, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown profile type detected at profileForPlot:\n");
    EXPECT_EQ(pattern->points(), before);
    settings->setProfileType(VLProfileType::Gaussian);
    pattern->crystal()->setRefs({});
    pattern->profileForPlot(*settings, false);
    EXPECT_EQ(pattern->points(), before);
    // Having no crystal at all is a separate case from having a crystal with an empty list, and
    // must leave the points null.
    VLCrystalPattern empty;
    empty.prepareForPlot(*settings, false);
    EXPECT_EQ(empty.points(), nullptr);
}

TEST(VLCrystalPattern, ReferenceProfileAtTheInstrumentalWidth) {
    auto settings = fineSettings();
    settings->setProfileType(VLProfileType::Lorentzian);
    // d = 0.5 Å has no position on the two-theta axis and is left out.
    auto profile =
        VLCrystalPattern::profileForDatabaseReflexions({{2.0, 1.0}, {3.0, 0.5}, {0.5, 1.0}}, *settings);
    ASSERT_NE(profile, nullptr);
    // No minimum window here: the window is 100 half widths, 5° on each side.
    const double share = 2.0 / kPi * std::atan(100.0);
    // The positions are near 45.3° and 29.8°, far enough apart that neither 5° window reaches into
    // the other peak's integration range of 6° on each side.
    const double x = braggTwoTheta(2.0), y = braggTwoTheta(3.0);
    EXPECT_NEAR(areaBetween(*profile, x - 6, x + 6), share, 1e-4);
    EXPECT_NEAR(areaBetween(*profile, y - 6, y + 6), 0.5 * share, 1e-4);
    // A reflexion without a position must not end up as a peak at the start of the axis.
    EXPECT_EQ(areaBetween(*profile, 0, 1), 0.0);
    settings->setProfileType(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VLCrystalPattern::profileForDatabaseReflexions({{2.0, 1.0}}, *settings), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(VLCrystalPattern, OverlaysAndPeakHeights) {
    auto settings = fineSettings();
    settings->setXMin(20.0);
    settings->setXMax(40.0);
    auto pattern = patternWith({reflexion(1, 0, 0, 4.0, 3.0, 0.3), reflexion(1, 1, 1, 3.2, 10.0, 1.0),
                                reflexion(2, 0, 0, 2.8, 4.0, 0.4), reflexion(3, 0, 0, 1.0, 1.0, 0.1)});
    // Near the visible range: 27.9°, 32.0° and 22.2°; 100.6° is far out.
    auto curves = pattern->overlayForPlot(*settings, 0.01);
    ASSERT_EQ(curves.size(), 3u);
    const double x1 = braggTwoTheta(3.2);
    // A Gaussian curve spans 2° on each side of its peak (more than 5 half widths).
    ASSERT_EQ(curves[1].size(), 400u);
    // At a step of 0.01 the 4° span gives 400 samples, the last at x1 + 1.99. The curves keep the
    // order of the reflexions, which makes index 1 the one with d = 3.2.
    EXPECT_NEAR(curves[1].front().x, x1 - 2.0, 1e-12);
    const auto top =
        std::max_element(curves[1].begin(), curves[1].end(), [](auto& a, auto& b) { return a.y < b.y; });
    EXPECT_NEAR(top->x, x1, 0.01);
    // A Lorentzian curve spans the visible range.
    settings->setProfileType(VLProfileType::Lorentzian);
    auto whole = pattern->overlayForReflexion(pattern->crystal()->refs()[1], *settings, 0.01);
    // The visible 20° divided by the step of 0.01 gives 2000 samples.
    EXPECT_EQ(whole.size(), 2000u);
    EXPECT_EQ(whole.front().x, 20.0);

    // Heights: the shape at its own centre times the intensity, displayed.
    const VLReflexion& r = pattern->crystal()->refs()[1];
    settings->setProfileType(VLProfileType::Gaussian);
    pattern->setRelativeScale(2.0);
    pattern->setMixtureFraction(0.5);
    pattern->setYOffset(1.0);
    // A scale of 2.0 and a fraction of 0.5 cancel out, so only the offset of 1.0 remains visible.
    // The centre of a unit-area Gaussian is √(ln 2 / π) divided by the half width, hence 0.4697186
    // / 0.05 · 10 ≈ 93.94, plus 1.
    EXPECT_NEAR(pattern->peakHeightForReflexion(r, *settings), 0.4697186 / 0.05 * 10.0 + 1.0, 1e-9);
    settings->setProfileType(VLProfileType::Lorentzian);
    // A unit-area Lorentzian has the height 1 / (π · half width) at its centre, so this comes to
    // about 63.66 + 1.
    EXPECT_NEAR(pattern->peakHeightForReflexion(r, *settings), 10.0 / (kPi * 0.05) + 1.0, 1e-9);
    settings->setProfileType(VLProfileType::Delta);
    // A delta peak has no width to divide by, and the intensity itself is the height.
    EXPECT_NEAR(pattern->peakHeightForReflexion(r, *settings), 10.0 + 1.0, 1e-12);
    settings->setProfileType(7);
    testing::internal::CaptureStderr();
    // The fallback is a bare 0, without the offset of 1 that the other heights include.
    EXPECT_EQ(pattern->peakHeightForReflexion(r, *settings), 0.0);
    EXPECT_TRUE(pattern->overlayForPlot(*settings, 0.01).empty());
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Unknown profile type '7' detected at overlayForPlot"),
        std::string::npos);
}

TEST(VLCrystalPattern, LabelsAboveTheThresholdInTheVisibleRange) {
    auto p = patternWith({reflexion(1, 0, 0, 4.0, 1.0, 0.10), reflexion(1, 1, 1, 3.2, 10.0, 1.0),
                          reflexion(2, 0, 0, 2.8, 1.1, 0.11)});
    const double x1 = braggTwoTheta(3.2), x2 = braggTwoTheta(2.8);
    EXPECT_TRUE(p->labelsInRange(0, 90).empty()); // labels are off
    p->setShowLabels(true);
    p->setXOffset(0.5);
    // The range end lies exactly at the displayed position of the last reflexion.
    auto labels = p->labelsInRange(0, x2 + 0.5);
    ASSERT_EQ(labels.size(), 2u); // 0.10 does not exceed the threshold of 10 %
    const auto& refs = p->crystal()->refs();
    EXPECT_EQ(labels[0].text(), refs[1].labelWithHKL());
    EXPECT_EQ(labels[0].pt().x, x1 + 0.5);
    EXPECT_EQ(labels[0].intensity(), 10.0);
    EXPECT_EQ(labels[1].text(), refs[2].labelWithHKL());
    // Ending 0.01 before the displayed position loses the last label, so both the offset and the
    // inclusive end matter to the two labels found above.
    EXPECT_EQ(p->labelsInRange(0, x2 + 0.49).size(), 1u);

    const VLReflexion& r = refs[1];
    // A bullet in UTF-8 with two spaces on each side. It stands only between parts that are
    // present, so a single part has none and no parts give an empty string.
    const std::string sep = "  \xE2\x80\xA2  ";
    // The flags switch on, in order, the phase name, the indices, the d-spacing, the position and
    // the relative intensity. The parts appear in that same order.
    EXPECT_EQ(p->labelStringForReflexion(r, false, true, true, false, false),
              r.labelWithHKL() + sep + "3.200 Å");
    EXPECT_EQ(p->labelStringForReflexion(r, false, false, false, false, false), "");
    EXPECT_EQ(p->labelStringForReflexion(r, true, false, false, false, false), "Halite");
    // The position carries a marker where the axis unit belongs, which this call leaves in the
    // text.
    EXPECT_EQ(p->labelStringForReflexion(r, true, false, false, true, true),
              "Halite" + sep + "27.86<XAxisUnits>" + sep + "100%");
}

TEST(VLCrystalPattern, PeakTipsAndStrongestReflexions) {
    auto p = patternWith({reflexion(1, 0, 0, 4.0, 0.0, 0.0), reflexion(1, 1, 0, 3.6, 5.0, 0.5),
                          reflexion(1, 1, 1, 3.2, 5.0, 0.5), reflexion(2, 0, 0, 2.8, 10.0, 1.0)});
    const auto& refs = p->crystal()->refs();
    // Midway between the second and third reflexions the distances are equal, so distance cannot
    // decide. A tolerance slightly above half the gap admits both, and exactly half the gap admits
    // neither.
    const double mid = (refs[1].twoTheta + refs[2].twoTheta) / 2.0;
    const double half = (refs[2].twoTheta - refs[1].twoTheta) / 2.0;
    // Equal distance and equal intensity: the first in list order.
    EXPECT_EQ(p->reflexionForPeakTipAtX(mid, half + 0.01), &refs[1]);
    EXPECT_EQ(p->reflexionForPeakTipAtX(mid, half), nullptr);             // strictly within the tolerance
    EXPECT_EQ(p->reflexionForPeakTipAtX(refs[0].twoTheta, 0.1), nullptr); // intensity 0 never wins
    p->setXOffset(1.0);
    // The search works on displayed positions, so the query has to move by the same offset of 1.0.
    EXPECT_EQ(p->reflexionForPeakTipAtX(refs[3].twoTheta + 1.0, 0.1), &refs[3]);

    auto strongest = p->strongestReflexionsWithCount(2);
    ASSERT_EQ(strongest.size(), 2u);
    EXPECT_EQ(strongest[0], &refs[3]);
    // A count of 0 asks for the whole list, including the reflexion of intensity 0.
    EXPECT_EQ(p->strongestReflexionsWithCount(0).size(), 4u);
    EXPECT_TRUE(p->containsReflexion(&refs[2]));
    VLReflexion copy = refs[2];
    // Membership goes by address, not by value. The pointers returned by these searches point into
    // the crystal's own list and do not survive its replacement.
    EXPECT_FALSE(p->containsReflexion(&copy));
}

TEST(VLCrystalPattern, SampledPseudoVoigtReachesTheAskedHeight) {
    const double w = 0.08, eta = 0.4;
    auto byIntensity = VLCrystalPattern::pseudoVoigtForPeakPosition(10.0, w, 2.0, eta, 9.0, 11.0, 0.01);
    ASSERT_EQ(byIntensity.size(), 200u);
    double area = 0.0;
    for (const auto& q : byIntensity) area += q.y * 0.01;
    // The window ends 1.0 from the centre, or 12.5 half widths, and cuts the Lorentzian part to
    // 2/π · atan(12.5) ≈ 0.949, while the Gaussian part is practically complete. The expected area
    // is therefore 2 · (0.4 · 0.949 + 0.6) ≈ 1.96, not 2.
    EXPECT_NEAR(area, 2.0 * (eta * 2 / kPi * std::atan(1.0 / w) + (1 - eta)), 1e-3);

    auto byHeight =
        VLCrystalPattern::pseudoVoigtForPeakPositionWithHeight(10.0, w, 7.0, eta, 9.0, 11.0, 0.01);
    ASSERT_EQ(byHeight.size(), 200u);
    const auto top =
        std::max_element(byHeight.begin(), byHeight.end(), [](auto& a, auto& b) { return a.y < b.y; });
    // Starting at 9.0 in steps of 0.01, sample 100 falls on the centre, so the sampled maximum can
    // reach the full height of 7.
    EXPECT_NEAR(top->x, 10.0, 1e-9);
    EXPECT_NEAR(top->y, 7.0, 1e-9);
}

TEST(VLCrystalPattern, CopiesAndArchivesCarryTheCrystal) {
    auto p = patternWith({reflexion(1, 1, 1, 3.2, 10.0, 1.0)});
    p->crystal()->setA(5.64);
    p->setShowOverlay(true);
    p->setOverlayColor({0, 0, 1, 1});
    p->setLabelThreshold(25.0);
    p->setLabelDSpacing(true);
    p->setPoints(std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{1, 2}}));

    auto copy = std::dynamic_pointer_cast<VLCrystalPattern>(p->clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->crystal(), nullptr);
    // The copy owns a separate crystal with equal contents, so editing one pattern's crystal
    // leaves the other alone.
    EXPECT_NE(copy->crystal(), p->crystal());
    EXPECT_EQ(copy->crystal()->a(), 5.64);
    EXPECT_TRUE(copy->showOverlay());
    EXPECT_EQ(copy->labelThreshold(), 25.0);

    // Decoding goes through the base class, and the cast shows that the archive brings back the
    // derived type.
    auto decoded =
        std::dynamic_pointer_cast<VLCrystalPattern>(VLPattern::patternFromArchivedData(p->archivedData()));
    ASSERT_NE(decoded, nullptr);
    ASSERT_NE(decoded->crystal(), nullptr);
    EXPECT_EQ(decoded->crystal()->a(), 5.64);
    ASSERT_EQ(decoded->crystal()->refs().size(), 1u);
    EXPECT_EQ(decoded->crystal()->refs()[0].h, 1);
    EXPECT_EQ(decoded->overlayColor(), (platform::Color{0, 0, 1, 1}));
    EXPECT_TRUE(decoded->labelDSpacing());
    EXPECT_EQ(decoded->title(), "Halite");
    EXPECT_TRUE(decoded->isCrystal());

    // Made from a plain pattern: its neutral answers, no crystal, never a container.
    VLPattern plain;
    VLCrystalPattern fromPlain(plain);
    EXPECT_EQ(fromPlain.crystal(), nullptr);
    EXPECT_FALSE(fromPlain.isContainer());
    EXPECT_FALSE(fromPlain.showLabels());
}

TEST(VLCrystalPattern, NotesDescribeTheCrystal) {
    auto p = patternWith({});
    auto c = p->crystal();
    c->setNotes("From a test.");
    const std::string notes = p->notes();
    // A new crystal already holds one site in space group P 1, which is why the text begins this
    // way although no structure was set.
    const std::string start = c->formulaString() + "\nP 1\n" + c->unitCellString() + "\n1 sites/";
    EXPECT_EQ(notes.substr(0, start.size()), start);
    EXPECT_NE(notes.find(" atoms per cell)\n"), std::string::npos);
    EXPECT_NE(notes.find(" g/cm³\n\nNotes\nFrom a test."), std::string::npos);
    EXPECT_EQ(VLCrystalPattern().notes(), "(No notes)");
    // With a start position of 0, rfind can only match at the very beginning, so a result of 0
    // means that the text starts with this heading.
    EXPECT_EQ(p->description().rfind("Crystal Pattern Object:\nCrystal: ", 0), 0u);
}

TEST(VLCrystalPattern, PreparedRockSaltPeaksSitWhereBraggPutsThem) {
    using velmora::test::makeSite;
    auto settings = fineSettings();
    VLCrystalPattern p;
    // No reflexions are supplied here, so prepareForPlot has to compute them from the structure
    // before it can build the profile.
    p.setCrystal(
        velmora::test::makeStructure("F m -3 m", velmora::test::cubicCell(5.6402),
                                     {makeSite("Na1", 0, 0, 0, "Na"), makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")}));
    p.prepareForPlot(*settings, false);
    ASSERT_NE(p.points(), nullptr);
    const auto& pts = *p.points();
    // (200) at d = a/2 is the strongest; (111) at a/√3 is weak; (100) is absent.
    auto highest = [&](double from, double to) {
        // Both values start at 0, so a range without any signal returns {0, 0}. The check for the
        // absent (100) peak relies on that.
        double best = 0, at = 0;
        for (const auto& q : pts)
            if (q.x >= from && q.x < to && q.y > best) best = q.y, at = q.x;
        return std::pair{at, best};
    };
    // The expected places are about 31.7° for (200) and 27.4° for (111).
    const double x200 = braggTwoTheta(5.6402 / 2), x111 = braggTwoTheta(5.6402 / std::sqrt(3.0));
    // The tolerance is one grid step, since the highest sample can miss the true centre by part of
    // a step.
    EXPECT_NEAR(highest(x200 - 1, x200 + 1).first, x200, 0.002);
    EXPECT_NEAR(highest(x111 - 1, x111 + 1).first, x111, 0.002);
    EXPECT_LT(highest(x111 - 1, x111 + 1).second, highest(x200 - 1, x200 + 1).second);
    EXPECT_EQ(highest(braggTwoTheta(5.6402) - 1, braggTwoTheta(5.6402) + 1).second, 0.0);
    // Each peak's area is its reflexion's intensity.
    for (const VLReflexion& r : p.crystal()->refs()) {
        // In this interval the rock-salt peaks lie near 27.4°, 31.7° and 45.5°, so each window of
        // 1° on either side holds one peak. Crowded peaks would add their areas and break the
        // comparison.
        if (r.twoTheta > 20 && r.twoTheta < 50) {
            EXPECT_NEAR(areaBetween(pts, r.twoTheta - 1, r.twoTheta + 1), r.intensity, 1e-5 * r.intensity);
        }
    }

    // On the d axis the same peaks sit at their d-spacings.
    settings->setAxisType(VLAxisType::DSpacing);
    // The limits are in the units of the axis, so this now means 0 to 10 Å, and 10000 points give
    // a step of 0.001.
    settings->setXMaxLimit(10.0);
    settings->setNumProfilePoints(10000);
    p.prepareForPlot(*settings, true);
    ASSERT_NE(p.points(), nullptr);
    double best = 0, at = 0;
    for (const auto& q : *p.points())
        if (q.y > best) best = q.y, at = q.x;
    EXPECT_NEAR(at, 5.6402 / 2, 0.002);
}
