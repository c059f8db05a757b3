/*
 * Drives VLObservedPattern with small synthetic curves whose answers can be worked out by hand,
 * and compares what it derives from them: smoothed and stripped points, resampled profile,
 * background curve, peak list, labels and archives. Helpers in the unnamed namespace build the
 * point lists, peaks and plot grid, and a key counter records which changes a pattern announces.
 * Two x scales run through the tests: the x stored in the points, and the displayed x, which adds
 * the pattern's x offset. A null list means a derived result does not exist, which differs from an
 * empty one. Within a test the steps build on each other's state, so reordering statements changes
 * the expected values.
 */
#include "pattern/VLObservedPattern.h"

#include "pattern/VLMixturePattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using platform::Point;
using PointList = VLPattern::PointList;

namespace {

// Moves the list into a shared immutable one. Tests can then compare pointers to tell whether a
// pattern still holds the same list or has made a new one.
VLPattern::Points makePoints(PointList pts) {
    return std::make_shared<const PointList>(std::move(pts));
}

// Samples f at n equally spaced positions starting at x0; the last one is x0 + (n - 1) * step. For
// example, 11 samples from 1.0 in steps of 0.5 end at 6.0.
template <class F>
PointList sampled(int n, double x0, double step, F f) {
    PointList p(static_cast<std::size_t>(n));
    // Each x is computed from the index instead of by repeated adding, so rounding errors do not
    // pile up along the list, and f sees exactly the x that is stored.
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = {x0 + i * step, f(x0 + i * step)};
    return p;
}

// Mixes a Lorentzian and a Gaussian of the same full width at half maximum, weighted eta to 1 -
// eta. Both have unit area, so the result integrates to area, and calling it with x equal to x0
// gives the peak height that the search test compares with.
double pseudoVoigt(double x, double x0, double area, double fwhm, double eta) {
    const double d = x - x0;
    const double lorentz = fwhm / (2.0 * M_PI * (0.25 * fwhm * fwhm + d * d));
    const double gauss =
        2.0 / fwhm * std::sqrt(std::log(2.0) / M_PI) * std::exp(-4.0 * std::log(2.0) * d * d / (fwhm * fwhm));
    return area * (eta * lorentz + (1.0 - eta) * gauss);
}

// Builds a pattern from bare points. The default title matters: the legend and log texts expected
// below contain "data" wherever a test gives no title of its own.
std::shared_ptr<VLObservedPattern> measured(PointList pts, const std::string& title = "data") {
    return std::make_shared<VLObservedPattern>(makePoints(std::move(pts)), title);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the announced changes of each key.
struct KeyCounter {
    // The members are initialised in declaration order, so the map exists before the callback that
    // writes to it is registered, and it is destroyed after the token. Keep count above token.
    explicit KeyCounter(platform::PropertyObservable& object)
        : token(object.addPropertyObserver({}, this,
                                           [this](const platform::PropertyChange& c) { ++count[c.key]; })) {}
    // Looking up a key with the index operator inserts it with count 0. A test that wants to see
    // an empty map must therefore not ask for a single key first.
    std::map<std::string, int> count;
    platform::Observation token;
};

// Leaves the peak's y unset, so any height seen in a test that uses these peaks comes from
// elsewhere, such as the pattern's data.
std::shared_ptr<VLPeakPosition> peak(double x, double d, double rel, bool include = true) {
    auto p = std::make_shared<VLPeakPosition>();
    p->setX(x);
    p->setDSpacing(d);
    p->setRelativeIntensity(rel);
    p->setInclude(include);
    return p;
}

// Ten points over 1.0 to 6.0 give a step of 0.5 with the upper limit left out, so index i stands
// for x = 1.0 + 0.5 * i and index 4 for x = 3.0, the point most sums are checked at.
void useSmallGrid(VLPlotSpecs& specs) {
    specs.setXMinLimit(1.0);
    specs.setXMaxLimit(6.0);
    specs.setNumProfilePoints(10);
}

} // namespace

// ---- making ----------------------------------------------------------------------------------------

TEST(VLObservedPattern, NewPatternReadsTheFactoryDefaults) {
    VLObservedPattern p;
    EXPECT_FALSE(p.isContainer());
    EXPECT_EQ(p.iconImage(), "VLDatasetLoaded");
    EXPECT_EQ(p.ranking(), 1);
    EXPECT_EQ(p.points(), nullptr);
    EXPECT_EQ(p.title(), "Observed Pattern");
    EXPECT_EQ(p.lineStyle(), 1);
    EXPECT_EQ(p.markerStyle(), 7);
    EXPECT_EQ(p.lineWidth(), 1.0);
    EXPECT_EQ(p.markerSize(), 2.0);
    EXPECT_FALSE(p.useShadow());
    EXPECT_TRUE(p.autoSetYScale());
    EXPECT_FALSE(p.smoothData());
    EXPECT_EQ(p.smoothingRadius(), 3);
    EXPECT_FALSE(p.stripBackground());
    EXPECT_EQ(p.backgroundColor(), (platform::Color{0.0, 0.0, 0.75, 1.0}));
    EXPECT_EQ(p.backgroundLineStyle(), 1);
    EXPECT_EQ(p.backgroundLineWidth(), 2.0);
    EXPECT_TRUE(p.useBackgroundShadow());
    EXPECT_EQ(p.numPeakPositionsRequested(), 20);
    EXPECT_EQ(p.minPeakSeparation(), 10);
    EXPECT_EQ(p.peakPositionsThreshold(), 0.1);
    EXPECT_EQ(p.phaseIDTolerance(), 0.01);
    EXPECT_FALSE(p.showLabels());
    EXPECT_FALSE(p.labelDSpacing() || p.labelTwoTheta() || p.labelPhaseName() || p.labelRelativeIntensity());
    // Adding or removing a factory default changes this number, so it has to be updated together
    // with the list of expectations above.
    EXPECT_EQ(VLObservedPattern::factoryDefaults().size(), 23u);
    // The other kinds' properties answer neutrally.
    EXPECT_EQ(p.crystal(), nullptr);
    EXPECT_EQ(p.labelThreshold(), 0.0);
    EXPECT_EQ(p.overlayWidth(), 0.0);
    EXPECT_EQ(p.overlayStyle(), 0);
    EXPECT_EQ(p.overlayColor(), platform::Color::black());
    EXPECT_FALSE(p.showOverlay() || p.lockMixtureTotal() || p.labelHKL());
    // The setter is accepted but has no effect on this kind of pattern: the getter goes on
    // answering false.
    p.setLabelHKL(true);
    EXPECT_FALSE(p.labelHKL());
    EXPECT_EQ(p.profileKeyPathForMixture(), "auxProfile");
    EXPECT_TRUE(p.mixtureProfileIncludesXOffset());
    EXPECT_EQ(p.description(), "VLObservedPattern object:");

    // The readers' pattern: the points as given, not sorted.
    VLObservedPattern read(makePoints({{3, 1}, {1, 2}}), "scan.xy");
    EXPECT_EQ(read.title(), "scan.xy");
    EXPECT_EQ(read.points()->front().x, 3.0);
    // The text lists the points by index in their stored order, with x and y to four decimals, so
    // it also shows that x = 3 stays ahead of x = 1.
    EXPECT_EQ(read.description(), "VLObservedPattern object:\nTotal of 2 points:\n"
                                  "showLabels: 0; d: 0; tth:0 phase: 0 Irel: 0\n"
                                  "    0: {    3.0000,     1.0000}\n    1: {    1.0000,     2.0000}");
}

TEST(VLObservedPattern, SumsAndDifferencesAreTitledAfterTheirParts) {
    VLPlotSpecs specs;
    useSmallGrid(specs); // x = 1.0, 1.5, … 5.5
    auto a = measured(sampled(11, 1.0, 0.5, [](double x) { return x; }), "A");
    auto b = measured(sampled(11, 1.0, 0.5, [](double) { return 10.0; }), "B");
    auto c = measured(sampled(11, 1.0, 0.5, [](double) { return 1.0; }), "C");
    // Each part is first resampled on the grid of specs and then added, so the sum has the grid's
    // 10 points and not the 11 of its parts.
    VLObservedPattern sum3({a, b, c}, specs);
    EXPECT_EQ(sum3.title(), "A + B + C");
    ASSERT_NE(sum3.points(), nullptr);
    ASSERT_EQ(sum3.points()->size(), 10u);
    // At x = 1.0 the parts hold 1, 10 and 1, yet the sum is 0: a grid point that coincides with
    // the first data x counts as outside the data.
    EXPECT_EQ((*sum3.points())[0].y, 0.0); // the first grid point lies on the data's end
    EXPECT_NEAR((*sum3.points())[4].y, 3.0 + 10.0 + 1.0, 1e-12);
    // Three titles are still joined with plus signs, while four give a count instead. The same
    // pattern may appear twice and counts twice; an empty list gives an empty title.
    EXPECT_EQ(VLObservedPattern({a, b, c, a}, specs).title(), "Sum of 4 patterns");
    EXPECT_EQ(VLObservedPattern(VLPattern::PatternList{}, specs).title(), "");

    // The first argument is subtracted from the second. At x = 3.0 that is 10 from B minus 3 from
    // A, which gives 7, and the title reads in the same order.
    VLObservedPattern difference(*a, *b, specs);
    EXPECT_EQ(difference.title(), "B - A");
    EXPECT_NEAR((*difference.points())[4].y, 10.0 - 3.0, 1e-12);

    // A measured pattern's offset is taken once, in its resampled profile.
    a->setXOffset(1.0);
    VLObservedPattern shifted({a}, specs);
    // If the offset were applied a second time on summing, the value would come from data x 1.0
    // and be 1.0 instead of 2.0.
    EXPECT_NEAR((*shifted.points())[4].y, 2.0, 1e-12); // data x 2.0 is shown at 3.0
}

// ---- displayed points, smoothing, ranges, texts -------------------------------------------------------

TEST(VLObservedPattern, SmoothingNeedsAUsableRadiusAndRenewsWhatDependsOnIt) {
    // Nine points and the default radius 3: a window spans 7 points and only positions with a full
    // window get a value, which leaves 9 - 2 * 3 = 3 points at x = 3, 4 and 5.
    auto p = measured(sampled(9, 0.0, 1.0, [](double x) { return x * x; }));
    KeyCounter keys(*p);
    p->calculateSmoothing();
    ASSERT_NE(p->smoothedPoints(), nullptr);
    ASSERT_EQ(p->smoothedPoints()->size(), 3u);
    EXPECT_EQ((*p->smoothedPoints())[0].x, 3.0);
    EXPECT_EQ((*p->smoothedPoints())[2].x, 5.0);
    // y(4) = Σ (1 − |k|/4) (4 + k)² / 4 = (16·4 + 2·(3·1 + 2·4 + 1·9)/4·… ) computed by hand:
    // weights 1/4, 2/4, 3/4, 1, 3/4, 2/4, 1/4 on 1, 4, 9, 16, 25, 36, 49 → 70/4 / 4 = 17.5 / 4 · 4.
    EXPECT_DOUBLE_EQ((*p->smoothedPoints())[1].y,
                     (0.25 * 1 + 0.5 * 4 + 0.75 * 9 + 16 + 0.75 * 25 + 0.5 * 36 + 0.25 * 49) / 4.0);
    // One call announces the new smoothed points once but the profile twice, because renewing the
    // smoothing also renews the background that depends on it.
    EXPECT_EQ(keys.count["smoothedPoints"], 1);
    EXPECT_EQ(keys.count["auxProfile"], 2); // here and by updateBackground

    // 11 points and r = 4: none, silently.
    auto q = measured(sampled(11, 0.0, 1.0, [](double) { return 2.0; }));
    q->setSmoothingRadius(4);
    KeyCounter quiet(*q);
    // A window of 9 points would fit into 11 and leave 3 results, so the limit on the radius is
    // stricter than the window merely fitting. The call then leaves the list null and announces no
    // smoothed points.
    q->calculateSmoothing();
    EXPECT_EQ(q->smoothedPoints(), nullptr);
    EXPECT_EQ(quiet.count["smoothedPoints"], 0);
    // r = 1 keeps a constant.
    q->setSmoothingRadius(1);
    q->calculateSmoothing();
    // 11 - 2 * 1 = 9 points remain. Their staying at 2.0 shows that the weights are divided by
    // their own sum.
    ASSERT_EQ(q->smoothedPoints()->size(), 9u);
    for (const Point& s : *q->smoothedPoints()) EXPECT_DOUBLE_EQ(s.y, 2.0);
}

TEST(VLObservedPattern, DisplayedPointsLegendAndValues) {
    auto p = measured({{0, 0}, {1, 10}, {3, 30}, {4, 0}});
    // Stripping on without stripped points and smoothing off: the raw points.
    p->setStripBackground(true);
    // The switch alone does not change what is drawn; without a stripped list the choice falls
    // back to the next one available.
    EXPECT_EQ(p->pointsToPlot(), p->points());
    p->setSmoothData(true);
    p->setSmoothedPoints(makePoints({{1, 5}, {3, 6}}));
    EXPECT_EQ(p->pointsToPlot(), p->smoothedPoints());
    p->setStrippedPoints(makePoints({{1, 1}}));
    // With both switches on and both lists present, the stripped points win over the smoothed
    // ones.
    EXPECT_EQ(p->pointsToPlot(), p->strippedPoints());
    EXPECT_EQ(p->titleForLegend(), "data + smoothing - background");
    p->setStripBackground(false);
    p->setSmoothData(false);
    p->setMixtureFraction(0.5);
    // A fraction other than 1 is put in front of the title with three decimals and two spaces. The
    // suffixes are gone because both switches were turned off first.
    EXPECT_EQ(p->titleForLegend(), "0.500  data");

    // yValueAtX: bisection over uneven spacing, scaled and offset.
    p->setMixtureFraction(1.0);
    p->setRelativeScale(2.0);
    p->setYOffset(1.0);
    p->setXOffset(10.0);
    // Displayed x 12 is data x 2, halfway between (1, 10) and (3, 30), so y is 20; scaled by 2 and
    // raised by the y offset 1 it becomes 41.
    EXPECT_DOUBLE_EQ(p->yValueAtX(12.0), 1.0 + 2.0 * 20.0);
    EXPECT_DOUBLE_EQ(p->yValueAtX(13.0), 1.0 + 2.0 * 30.0);
    EXPECT_DOUBLE_EQ(p->yValueAtX(14.0), 1.0); // the last point exactly
    // Outside the data the answer is a plain 0, without the y offset. That tells it apart from the
    // data value 0 at the last point, which is shown as 1.
    EXPECT_EQ(p->yValueAtX(14.0000001), 0.0);  // just beyond it
    EXPECT_EQ(p->yValueAtX(9.9), 0.0);
    // A single point spans no interval to interpolate in, so even its own x gives 0.
    EXPECT_EQ(measured({{1, 1}})->yValueAtX(1.0), 0.0);

    // The buffer of the peak search and the automatic background: displayed x.
    auto buffer = p->peakPoints();
    ASSERT_TRUE(buffer);
    // Only x is moved to the displayed scale, from 1 to 11. The y stays 10 although a scale of 2
    // and a y offset of 1 are set.
    EXPECT_EQ((*buffer)[1], (Point{11, 10}));
    // Two points are too few for a buffer and the result is empty; the four points above are
    // enough.
    EXPECT_FALSE(measured({{1, 1}, {2, 2}})->peakPoints());

    // Ranges, widened by background nodes; d-spacings with the offset.
    EXPECT_EQ(p->rawXRange().minimum, 0.0);
    EXPECT_EQ(p->rawXRange().maximum, 4.0);
    double lo = 0, hi = 0;
    // This range is in data x: the offset of 10 set above does not appear in it.
    ASSERT_TRUE(p->getDataRange(&lo, &hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 4.0);
    // Nodes at -1 and 6 lie beyond the data on both sides, so each end of the range has to move.
    p->setBackgroundNodes(std::make_shared<const VLObservedPattern::NodeList>(
        VLObservedPattern::NodeList{std::make_shared<VLBackgroundNode>(Point{-1, 0}, 1),
                                    std::make_shared<VLBackgroundNode>(Point{6, 0}, 1)}));
    ASSERT_TRUE(p->getDataRange(&lo, &hi));
    EXPECT_EQ(lo, -1.0);
    EXPECT_EQ(hi, 6.0);
    VLPlotSpecs specs;
    specs.setAxisType(VLAxisType::InverseDSpacing);
    // On the 1/d axis d is 1/x, so the larger x gives the smaller d: displayed 10 to 14 becomes
    // 1/14 to 1/10. The nodes do not take part here, otherwise the ends would be 1/16 and 1/9.
    const RangeRec d = p->dSpacingRangeForPlot(specs);
    EXPECT_DOUBLE_EQ(d.minimum, 1.0 / 14.0);
    EXPECT_DOUBLE_EQ(d.maximum, 0.1);
    // The notes describe the stored data alone, without the offset and without the wider range of
    // the nodes.
    EXPECT_EQ(p->notes(), "4 data points from x = 0.000 to 4.000");
    // With no points there is no range, so the call returns false, while the notes still give a
    // text with zeros.
    EXPECT_FALSE(measured({})->getDataRange(&lo, &hi));
    EXPECT_EQ(measured({})->notes(), "0 data points from x = 0.000 to 0.000");
}

TEST(VLObservedPattern, ClearedNumbersGetUsableValues) {
    VLObservedPattern p;
    // Clearing a number puts in a fallback that need not be the factory default: the count of
    // peaks goes to 10 and not 20, and the separation below to 1 and not 10.
    EXPECT_TRUE(p.setNilValueForKey("numPeakPositionsRequested"));
    EXPECT_EQ(p.numPeakPositionsRequested(), 10);
    p.setPeakPositionsThreshold(0.5);
    EXPECT_TRUE(p.setNilValueForKey("peakPositionsThreshold"));
    EXPECT_EQ(p.peakPositionsThreshold(), 0.1);
    EXPECT_TRUE(p.setNilValueForKey("minPeakSeparation"));
    EXPECT_EQ(p.minPeakSeparation(), 1);
    // False means the key has no numeric fallback here, as for a text such as the title.
    EXPECT_FALSE(p.setNilValueForKey("title"));
}

// ---- sums and mixtures ------------------------------------------------------------------------------

TEST(VLObservedPattern, ResampledProfileHoldsTheDisplayedData) {
    VLPlotSpecs specs;
    useSmallGrid(specs); // 1.0 … 5.5 in steps of 0.5
    auto p = measured({{0.0, 0.0}, {2.0, 20.0}, {4.0, 0.0}});
    p->setXOffset(0.5);       // shown from 0.5 to 4.5
    // The profile is expected without the scale: with it, the first value would be 15 and not 5.
    p->setRelativeScale(3.0); // not applied here
    KeyCounter keys(*p);
    auto profile = p->profileForMixturePlot(specs);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(keys.count["auxProfile"], 1);
    ASSERT_EQ(profile->size(), 10u);
    // Grid x 1.0 is data x 0.5, a quarter of the way up to (2, 20), so y is 5. The top of 20 is
    // met at grid x 2.5, and from 4.5 on the values are 0.
    const double expected[] = {5, 10, 15, 20, 15, 10, 5, 0, 0, 0}; // 4.5 is the last displayed x
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ((*profile)[i].x, 1.0 + 0.5 * i);
        EXPECT_NEAR((*profile)[i].y, expected[i], 1e-12) << i;
    }
    // Held until something drops it, or the offset or the grid changes.
    EXPECT_EQ(p->profileForMixturePlot(specs), profile);
    // The same pointer and an unchanged count show that the second request made no new profile.
    EXPECT_EQ(keys.count["auxProfile"], 1);
    // No explicit reset follows: the next request notices the new offset by itself. Grid x 3.0 now
    // stands for data x 2.0, where the peak is.
    p->setXOffset(1.0);
    profile = p->profileForMixturePlot(specs);
    EXPECT_NEAR((*profile)[4].y, 20.0, 1e-12); // now shown from 1 to 5
    EXPECT_NEAR((*profile)[2].y, 10.0, 1e-12);
    // A change of the grid also outdates the held profile, as the new length shows.
    specs.setNumProfilePoints(5);
    EXPECT_EQ(p->profileForMixturePlot(specs)->size(), 5u);
    // Fewer than 2 displayed points: nothing is done.
    auto one = measured({{2.0, 1.0}});
    // The request leaves the profile null, which callers have to expect for a pattern this short.
    one->auxProfileForPlot(specs);
    EXPECT_EQ(one->auxProfile(), nullptr);
}

TEST(VLObservedPattern, TakesPartInMixtures) {
    VLPlotSpecs specs;
    useSmallGrid(specs);
    auto data = measured(sampled(11, 1.0, 0.5, [](double) { return 4.0; }), "measured");
    auto other = measured(sampled(11, 1.0, 0.5, [](double) { return 2.0; }), "other");
    auto m = std::make_shared<VLMixturePattern>();
    m->insertObjectInChildrenAtIndex(data, 0);
    m->insertObjectInChildrenAtIndex(other, 1);
    // Two children share the total equally; the test sets no fraction itself, so inserting them
    // must have assigned 0.5 each.
    EXPECT_EQ(data->mixtureFraction(), 0.5);
    EXPECT_FALSE(data->autoSetYScale()); // a measured child keeps its scale
    m->prepareForPlot(specs, false);
    ASSERT_NE(m->points(), nullptr);
    // At grid x 3.0 the constants 4 and 2, each weighted by one half, add up to 3. The children's
    // own data are not changed by the weighting.
    EXPECT_NEAR((*m->points())[4].y, 0.5 * 4.0 + 0.5 * 2.0, 1e-12);
    // A change of the measured child's contribution drops the mixture's profile.
    data->calculateSmoothing();
    // The mixture's points depend on its children's profiles, so the renewed smoothing leaves them
    // null until the mixture is prepared again.
    EXPECT_EQ(m->points(), nullptr);
}

// ---- peaks ----------------------------------------------------------------------------------------

TEST(VLObservedPattern, PeakSearchFitsTheDisplayedPeaks) {
    // Three pseudo-Voigt peaks on a flat background of 10, in 2θ.
    auto curve = [](double x) {
        return 10.0 + pseudoVoigt(x, 28.443, 5.0, 0.08, 0.3) + pseudoVoigt(x, 47.303, 3.0, 0.1, 0.5) +
               pseudoVoigt(x, 56.122, 1.0, 0.12, 0.2);
    };
    // 2001 samples in steps of 0.02 cover 20 to 60, so the narrowest peak, 0.08 wide, has about
    // four steps across its half height. The exact positions lie between samples, and only a fit
    // can reach the tolerance of 1e-6.
    auto p = measured(sampled(2001, 20.0, 0.02, curve));
    p->setXOffset(0.1);
    VLPlotSpecs specs;
    p->setNumPeakPositionsRequested(3);
    // A peak must exceed the threshold, so 0 lets through whatever has a positive relative
    // intensity and leaves the limit to the requested number.
    p->setPeakPositionsThreshold(0.0);
    auto found = p->findPeakPositionsWithPlotSpecs(specs);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    const double positions[] = {28.443, 47.303, 56.122};
    std::vector<double> heights;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& f = (*found)[i];
        EXPECT_TRUE(f->include());
        EXPECT_NEAR(f->x(), positions[i] + 0.1, 1e-6) << i; // displayed positions
        EXPECT_NEAR(f->dSpacing(), specs.dSpacingForX(f->x()), 1e-12);
        heights.push_back(f->y());
    }
    // The fitted height stands on the background: about 53 for the first peak, not 63 with the
    // flat 10 included.
    EXPECT_NEAR(heights[0], pseudoVoigt(0, 0, 5.0, 0.08, 0.3), 1e-6);
    EXPECT_EQ((*found)[0]->relativeIntensity(), 1.0);
    // Relative intensities are heights divided by the greatest height found, so the strongest peak
    // has exactly 1.
    EXPECT_NEAR((*found)[2]->relativeIntensity(), heights[2] / heights[0], 1e-12);
    // The search only returns its list. Storing it is left to the caller through setPeakPositions.
    EXPECT_EQ(p->peakPositions(), nullptr); // nothing stored

    // The threshold is exclusive.
    p->setPeakPositionsThreshold((*found)[1]->relativeIntensity());
    found = p->findPeakPositionsWithPlotSpecs(specs);
    ASSERT_TRUE(found);
    // The threshold now equals the second peak's relative intensity, about 0.45. That peak fails
    // the comparison, the third is weaker still, and only the strongest remains.
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->relativeIntensity(), 1.0);

    // 99 points: an empty list; 2 points: none; no intensity at all: an empty list.
    EXPECT_TRUE(measured(sampled(99, 0.0, 1.0, curve))->findPeakPositionsWithPlotSpecs(specs)->empty());
    // Null and empty have to be told apart: without a buffer of points there is no list at all,
    // whereas data that were searched in vain or are too short give an empty list.
    EXPECT_FALSE(measured({{1, 1}, {2, 2}})->findPeakPositionsWithPlotSpecs(specs));
    auto zeros = measured(sampled(300, 0.0, 0.1, [](double) { return 0.0; }));
    auto none = zeros->findPeakPositionsWithPlotSpecs(specs);
    // With no intensity there is no greatest height to divide by, so the list must end up empty
    // and not hold undefined relative values.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(VLObservedPattern, PeakListExportWritesIncludedPeaksAtomically) {
    const velmora::test::ScratchDir scratch("peaks");
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/peak-list-test.txt";
    VLObservedPattern p;
    std::string error;
    // Without a peak list the export fails before it touches the disk: the message is set and no
    // file appears.
    EXPECT_FALSE(p.writePeakPositionsToURL(path, &error));
    EXPECT_EQ(error, "No peak positions to export");
    EXPECT_FALSE(platform::readFile(path));

    // Only excluded peaks: nothing to write, an existing file stays whole.
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("old list\n")));
    p.setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(
        VLObservedPattern::PeakList{peak(30.0, 2.9, 0.5, false)}));
    // A list with nothing but excluded peaks fails like a missing one, and the earlier contents of
    // the file survive.
    EXPECT_FALSE(p.writePeakPositionsToURL(path, &error));
    EXPECT_EQ(readAll(path), "old list\n");

    p.setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(VLObservedPattern::PeakList{
        peak(38.3, 2.34567, 0.4567), peak(30.0, 2.9, 0.5, false), peak(20.0, 4.43, 1.0)}));
    ASSERT_TRUE(p.writePeakPositionsToURL(path, &error)) << error;
    // Each line holds the d-spacing to four decimals and the relative intensity in percent to one,
    // so 0.4567 becomes 45.7. The lines follow the order of the list, here with the smaller d
    // first, and the excluded middle peak leaves no gap.
    EXPECT_EQ(readAll(path), "2.3457    45.7\n4.4300    100.0\n");

    // A folder that does not exist makes the opening fail; the message names the full path.
    const std::string bad = dir + "/no-such-folder/peaks.txt";
    EXPECT_FALSE(p.writePeakPositionsToURL(bad, &error));
    EXPECT_EQ(error, "Error opening file with path " + bad);
    std::remove(path.c_str());
}

TEST(VLObservedPattern, LabelsForHeldPeaksInRange) {
    auto p = measured({{10, 0}, {20, 100}, {30, 50}, {40, 0}}, "Quartz");
    // One peak for each case: one strong and one weak inside the range, one excluded, and one at
    // 45 beyond the range asked for below.
    p->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(
        VLObservedPattern::PeakList{peak(20.0, 4.436, 1.0), peak(30.0, 2.976, 0.095),
                                    peak(35.0, 2.56, 0.3, false), peak(45.0, 2.0, 0.2)}));
    EXPECT_TRUE(p->labelsInRange(0, 100).empty()); // labels off
    p->setShowLabels(true);
    p->setLabelPhaseName(true);
    p->setRelativeScale(2.0);
    // The peak at 20 lies exactly on the lower end and is still labelled. The one at 35 is in
    // range but excluded, and the one at 45 is out of range, which leaves two.
    auto labels = p->labelsInRange(20.0, 40.0); // ends included; excluded peaks left out
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text(), "Quartz");
    EXPECT_EQ(labels[0].pt().x, 20.0);
    // The label's height comes from the data at the peak's x, 100, times the relative scale 2; the
    // peaks themselves were built without a y.
    EXPECT_EQ(labels[0].pt().y, 200.0);
    EXPECT_EQ(labels[1].intensity(), 0.095);
    EXPECT_EQ(labels[1].color(), p->labelColor());

    const VLPeakPosition& second = *(*p->peakPositions())[1];
    // The parts come in a fixed order with a bullet between them, and the relative intensity is
    // shown in percent. The unit stays as a marker in the text, so whoever draws the label has to
    // replace it.
    EXPECT_EQ(p->labelStringForPeakPosition(second, true, true, true, true),
              "Quartz  \xE2\x80\xA2  2.976 Å  \xE2\x80\xA2  30.00<XAxisUnits>  \xE2\x80\xA2  9.5%");
    // The separator stands only between parts, so a single part has none and no parts give an
    // empty text.
    EXPECT_EQ(p->labelStringForPeakPosition(second, false, false, true, false), "30.00<XAxisUnits>");
    EXPECT_EQ(p->labelStringForPeakPosition(second, false, false, false, false), "");
}

// ---- editing the data -------------------------------------------------------------------------------

TEST(VLObservedPattern, ScalingAndClearingDropTheDerivedLists) {
    auto p = measured({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    auto held =
        std::make_shared<const VLObservedPattern::PeakList>(VLObservedPattern::PeakList{peak(2, 1, 1)});
    p->setPeakPositions(held);
    // Puts one recognisable point into each derived list, so a list that is null afterwards was
    // dropped by the call under test. It has to be called again after each step that drops them.
    auto withDerived = [&] {
        p->setSmoothedPoints(makePoints({{2, 2}}));
        p->setStrippedPoints(makePoints({{2, 2}}));
        p->setAuxProfile(makePoints({{2, 2}}));
    };
    withDerived();
    // Factors of zero and below are ignored, since they would collapse or reverse the axis. The
    // derived lists surviving shows that nothing was touched.
    p->scaleXAxisWithFactor(0.0);
    p->scaleXAxisWithFactor(-1.0);
    EXPECT_NE(p->smoothedPoints(), nullptr);
    EXPECT_EQ(p->points()->back().x, 4.0);
    // The counter starts only now, so the setup and the two ignored factors are not counted.
    KeyCounter keys(*p);
    p->scaleXAxisWithFactor(2.5);
    EXPECT_EQ(p->points()->back().x, 10.0);
    EXPECT_EQ(keys.count["points"], 2); // dropped, then replaced
    EXPECT_EQ(p->smoothedPoints(), nullptr);
    EXPECT_EQ(p->strippedPoints(), nullptr);
    EXPECT_EQ(p->auxProfile(), nullptr);
    // Peaks are not scaled with the data: the very same list stays and its x is still 2.0,
    // although that data point has moved to 5.0.
    EXPECT_EQ(p->peakPositions(), held);
    EXPECT_EQ((*p->peakPositions())[0]->x(), 2.0);

    withDerived();
    // Equal ends do nothing, even though a data point lies exactly at 5.0 after the scaling.
    p->clearDataFromXMin(5.0, 5.0);
    EXPECT_EQ(p->points()->size(), 4u);
    EXPECT_NE(p->auxProfile(), nullptr);
    // The points are now at 2.5, 5.0, 7.5 and 10.0. The two on the ends of the interval go and the
    // outer two stay.
    p->clearDataFromXMin(5.0, 7.5); // both ends included
    ASSERT_EQ(p->points()->size(), 2u);
    EXPECT_EQ((*p->points())[1].x, 10.0);
    EXPECT_EQ(p->auxProfile(), nullptr);
}

TEST(VLObservedPattern, AxisConversionsGoThroughDSpacings) {
    VLPlotSpecs twoTheta; // λ = 1.5405 Å
    auto p = measured({{20.0, 1.0}, {30.0, 3.0}, {40.0, 2.0}});
    // The offset separates the two scales: the data points and the smoothed ones need it added
    // before conversion, while the peak at 31 is already given in displayed x.
    p->setXOffset(1.0);
    p->setSmoothedPoints(makePoints({{30.0, 3.0}}));
    p->setAuxProfile(makePoints({{31.0, 3.0}}));
    p->setPeakPositions(
        std::make_shared<const VLObservedPattern::PeakList>(VLObservedPattern::PeakList{peak(31.0, 0, 1)}));
    p->convertToDSpacingsForPlotSpecs(twoTheta);
    ASSERT_EQ(p->points()->size(), 3u);
    // Ascending d: the highest angle first; the offset is taken into the data.
    EXPECT_DOUBLE_EQ((*p->points())[0].x, twoTheta.dSpacingForX(41.0));
    EXPECT_EQ((*p->points())[0].y, 2.0);
    EXPECT_DOUBLE_EQ((*p->points())[2].x, twoTheta.dSpacingForX(21.0));
    EXPECT_DOUBLE_EQ((*p->smoothedPoints())[0].x, twoTheta.dSpacingForX(31.0));
    EXPECT_EQ(p->auxProfile(), nullptr); // made again on the new grid
    EXPECT_DOUBLE_EQ((*p->peakPositions())[0]->x(), twoTheta.dSpacingForX(31.0));
    // The offset is now part of the stored x. Were it kept, it would be added again, and on a
    // scale where it has no meaning.
    EXPECT_EQ(p->xOffset(), 0.0);

    // Back to two-theta: ascending again, no offset added.
    p->convertFromDSpacingsForPlotSpecs(twoTheta);
    // Converting back gives 21 and not the original 20, because the offset stayed in the data.
    EXPECT_NEAR((*p->points())[0].x, 21.0, 1e-9);
    EXPECT_NEAR((*p->points())[2].x, 41.0, 1e-9);
    EXPECT_NEAR((*p->peakPositions())[0]->x(), 31.0, 1e-9);

    // On the 1/d axis a point at x = 0 has no d-spacing.
    VLPlotSpecs inverse;
    inverse.setAxisType(VLAxisType::InverseDSpacing);
    auto q = measured({{0.0, 5.0}, {0.25, 1.0}, {0.5, 2.0}});
    Point origin{0.0, 5.0};
    // A failed conversion returns false and leaves the point as it was, so a caller can drop it
    // without having saved a copy.
    EXPECT_FALSE(q->convertPointToDSpacing(origin, inverse));
    EXPECT_EQ(origin.x, 0.0);
    q->convertToDSpacingsForPlotSpecs(inverse);
    // The point at 0 is left out; 0.25 and 0.5 become d = 4 and 2, and sorting by ascending d
    // swaps them.
    ASSERT_EQ(q->points()->size(), 2u);
    EXPECT_DOUBLE_EQ((*q->points())[0].x, 2.0);
    EXPECT_DOUBLE_EQ((*q->points())[1].x, 4.0);

    // An unknown axis touches nothing.
    VLPlotSpecs unknown;
    unknown.setAxisType(9);
    auto r = measured({{20.0, 1.0}, {30.0, 3.0}});
    r->setXOffset(0.5);
    KeyCounter keys(*r);
    r->convertToDSpacingsForPlotSpecs(unknown);
    r->convertFromDSpacingsForPlotSpecs(unknown);
    // An empty map proves that no key at all was announced. This works only because no key was
    // looked up in the counter before.
    EXPECT_TRUE(keys.count.empty());
    EXPECT_EQ((*r->points())[1].x, 30.0);
    EXPECT_EQ(r->xOffset(), 0.5);
    Point kept{20.0, 1.0};
    EXPECT_FALSE(r->convertPointToDSpacing(kept, unknown));
    EXPECT_EQ(kept.x, 20.0);

    PointList unsorted{{3, 0}, {1, 1}, {2, 2}};
    // The argument is left as it was and the sorted points come back as a new list, which the last
    // check confirms.
    PointList sorted = VLObservedPattern::arrayInAscendingOrderFromPoints(unsorted);
    EXPECT_EQ(sorted[0].x, 1.0);
    EXPECT_EQ(unsorted[2].x, 3.0);
}

TEST(VLObservedPattern, AxisChangeLeavesOutWhatHasNoPlaceOnTheNewAxis) {
    // A d axis from 0.5 to 3.0 Å to two-theta at λ = 1.5405 Å and back: below
    // λ/2 there is no angle.
    const double lambda = 1.5405;
    VLPlotSpecs dAxis;
    dAxis.setAxisType(VLAxisType::DSpacing);
    VLPlotSpecs twoTheta;
    const PointList data = sampled(251, 0.5, 0.01, [](double d) { return 100.0 * d; });
    // Counts the points that have an angle from the condition itself: λ/2 is 0.77025, so the 28
    // points from 0.50 to 0.77 fall out and 251 - 28 = 223 remain.
    const auto kept = static_cast<std::size_t>(
        std::count_if(data.begin(), data.end(), [&](const Point& q) { return q.x >= lambda / 2; }));
    ASSERT_EQ(kept, 223u); // 0.78 … 3.00 Å
    auto p = measured(data, "quartz");
    p->setSmoothedPoints(makePoints(data));
    // At λ = 1.5405 the peak at d = 0.6 lies below the limit and has no angle, while the one at
    // 2.0 does. This gives one lost and one kept peak.
    p->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(
        VLObservedPattern::PeakList{peak(0.6, 0.6, 0.5), peak(2.0, 2.0, 1.0)}));
    velmora::test::clearLog();

    // The window's order: to d with the old settings, from d with the new.
    p->convertToDSpacingsForPlotSpecs(dAxis);
    // The two conversions form one axis change and must run in this order. The first loses nothing
    // because the data are already d-spacings; the losses come from the second.
    p->convertFromDSpacingsForPlotSpecs(twoTheta);
    ASSERT_EQ(p->points()->size(), kept);
    // Smoothed points are filtered by the same condition as the data, but the message below counts
    // only the data points: 28 and not 56.
    EXPECT_EQ(p->smoothedPoints()->size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // Bragg's law written out: 2θ = 2 asin(λ / 2d), ascending 2θ is descending d.
        const Point& source = data[data.size() - 1 - i];
        const Point& q = (*p->points())[i];
        EXPECT_NEAR(q.x, 2.0 * std::asin(lambda / (2.0 * source.x)) * 180.0 / M_PI, 1e-9) << i;
        EXPECT_GT(q.x, 0.0);
        EXPECT_LE(q.x, 180.0);
        EXPECT_EQ(q.y, source.y);
    }
    ASSERT_EQ(p->peakPositions()->size(), 1u);
    // For the peak at d = 2.0 the quotient λ / 2d is λ / 4.
    EXPECT_NEAR((*p->peakPositions())[0]->x(), 2.0 * std::asin(lambda / 4.0) * 180.0 / M_PI, 1e-9);
    std::vector<std::string> log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "28 points and 1 peak of the pattern \"quartz\" have no position on the new x axis "
                      "and were left out.");

    // Back again: every point that has a place on both axes comes home, and
    // nothing more is left out.
    velmora::test::clearLog();
    // The same pair of calls with the roles exchanged: the angles are read with the two-theta
    // settings and written with those of the d axis.
    p->convertToDSpacingsForPlotSpecs(twoTheta);
    p->convertFromDSpacingsForPlotSpecs(dAxis);
    ASSERT_EQ(p->points()->size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // The first 28 source points were lost on the way out, so index 0 now matches source index
        // 28, at d = 0.78.
        const Point& source = data[data.size() - kept + i];
        EXPECT_NEAR((*p->points())[i].x, source.x, 1e-9) << i;
        EXPECT_EQ((*p->points())[i].y, source.y);
    }
    EXPECT_NEAR((*p->peakPositions())[0]->x(), 2.0, 1e-9);
    EXPECT_TRUE(velmora::test::logTexts().empty());
}

TEST(VLObservedPattern, AxisChangeOfEveryInstrumentKeepsOnlyPositionsWithADSpacing) {
    // To d-spacings and back on the same axis: positions with a d-spacing come
    // back as they were, the others are left out and counted.
    struct Case {
        // The first two fields select instrument and axis. The kept positions must be listed in
        // ascending order, because the comparison below sorts the results before pairing them.
        int simulation;
        int axis;
        PointList points;
        std::vector<double> kept;
    };
    // The cases pair each instrument with an axis it uses and mix negative and zero positions with
    // valid ones. Two-theta also has an upper end: 180 still has a d-spacing, 200 has none.
    const Case cases[] = {
        {VLSimulationType::ConstantWavelengthXRay,
         VLAxisType::TwoTheta,
         {{-1.0, 1}, {0.0, 1}, {90.0, 1}, {180.0, 1}, {200.0, 1}},
         {90.0, 180.0}},
        {VLSimulationType::ConstantWavelengthElectron,
         VLAxisType::InverseDSpacing,
         {{-0.5, 1}, {0.0, 1}, {0.5, 1}, {1.0, 1}},
         {0.5, 1.0}},
        {VLSimulationType::ConstantWavelengthNeutron, VLAxisType::Q, {{-2.0, 1}, {0.0, 1}, {3.0, 1}}, {3.0}},
        {VLSimulationType::EnergyDispersiveXRay,
         VLAxisType::Energy,
         {{-2.0, 1}, {0.0, 1}, {10.0, 1}, {20.0, 1}},
         {10.0, 20.0}},
        {VLSimulationType::TimeOfFlightNeutron,
         VLAxisType::TimeOfFlight,
         {{-5.0, 1}, {0.0, 1}, {50.0, 1}, {100.0, 1}},
         {50.0, 100.0}},
    };
    for (const Case& c : cases) {
        VLPlotSpecs specs;
        specs.setSimulationType(c.simulation);
        specs.setAxisType(c.axis);
        auto p = measured(c.points);
        velmora::test::clearLog();
        p->convertToDSpacingsForPlotSpecs(specs);
        // The intermediate state is checked too, since a zero or negative d kept here could come
        // back as a plausible position.
        for (const Point& q : *p->points()) EXPECT_GT(q.x, 0.0) << c.axis;
        p->convertFromDSpacingsForPlotSpecs(specs);
        ASSERT_EQ(p->points()->size(), c.kept.size()) << c.axis;
        std::vector<double> xs;
        for (const Point& q : *p->points()) xs.push_back(q.x);
        // Ascending d can mean descending x, so sorting makes the comparison independent of the
        // order in which the points come back.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.kept[i], 1e-9) << c.axis;
        std::vector<std::string> log = velmora::test::logTexts();
        // A single message means the losses belong to the first conversion; the way back finds a
        // place for each remaining d. In the two-theta case it reports 5 - 2 = 3 points.
        ASSERT_EQ(log.size(), 1u) << c.axis;
        EXPECT_EQ(log[0],
                  platform::format("%ld points of the pattern \"data\" have no d-spacing and were left out.",
                                   static_cast<long>(c.points.size() - c.kept.size())));
    }
}

// ---- background -------------------------------------------------------------------------------------

TEST(VLObservedPattern, DrawnBackgroundFromTwoNodes) {
    // A parabola that is 5 at both ends, x = 10 and 90, and 21 in the middle. The smallest y is
    // therefore 5, the height at which the drawn background is expected.
    auto p = measured(sampled(81, 10.0, 1.0, [](double x) { return 5.0 + (x - 10.0) * (90.0 - x) / 100.0; }));
    p->addBackgroundWithNodes(2);
    auto nodes = p->backgroundNodes();
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ((*nodes)[0]->anchorPoint(), (Point{10, 5}));
    EXPECT_EQ((*nodes)[1]->anchorPoint(), (Point{90, 5}));
    // The handles lie a tenth of the whole x range from their anchor: 80 / 10 = 8 on each side.
    // They may reach beyond the data, as here to x = 2.
    EXPECT_EQ((*nodes)[0]->leftPoint(), (Point{2, 5}));
    EXPECT_EQ((*nodes)[0]->rightPoint(), (Point{18, 5}));
    EXPECT_EQ((*nodes)[1]->leftPoint(), (Point{82, 5}));
    EXPECT_EQ((*nodes)[1]->rightPoint(), (Point{98, 5}));
    // One starting point plus 101 for the single segment between the two nodes.
    ASSERT_EQ(p->backgroundProfile()->size(), 102u);
    for (const Point& q : *p->backgroundProfile()) EXPECT_DOUBLE_EQ(q.y, 5.0);
    EXPECT_DOUBLE_EQ(p->backgroundValueAtX(50.0), 5.0);
    // Beyond the last anchor the curve has no value and the answer is 0, even though that node's
    // right handle reaches to 98.
    EXPECT_EQ(p->backgroundValueAtX(95.0), 0.0);
    EXPECT_EQ(p->backgroundValueAtX(10.0), 5.0); // the first anchor's y
    // The stripped points: data minus the curve at the data x (offset aside).
    p->setXOffset(3.0);
    p->subtractBackground();
    ASSERT_EQ(p->strippedPoints()->size(), 81u);
    // Index 40 is data x 50, where the data are 21 and the curve 5. The curve is read at the data
    // x, so the offset of 3 does not shift it against the points.
    EXPECT_NEAR((*p->strippedPoints())[40].y, 16.0, 1e-12);
    EXPECT_EQ(p->pointsToPlot(), p->points()); // until stripping is switched on

    // Data from a negative x start at 0; a negative smallest y gives y = 0.
    auto q = measured({{-10, -3}, {0, 4}, {30, 2}});
    q->addBackgroundWithNodes(3);
    ASSERT_EQ(q->backgroundNodes()->size(), 3u);
    EXPECT_EQ((*q->backgroundNodes())[0]->anchorPoint(), (Point{0, 0}));
    EXPECT_EQ((*q->backgroundNodes())[1]->anchorPoint(), (Point{15, 0}));
    // With three nodes over 0 to 30 the handle is 3 long, a tenth of the range and not of the 15
    // between neighbouring nodes.
    EXPECT_EQ((*q->backgroundNodes())[0]->rightPoint(), (Point{3, 0}));
    // Nothing to draw under: too few points or nodes, equal ends, or all data at x ≤ 0.
    for (PointList pts : {PointList{{1, 1}}, PointList{{2, 1}, {2, 3}}, PointList{{-5, 1}, {-1, 2}}}) {
        auto r = measured(pts);
        r->addBackgroundWithNodes(2);
        EXPECT_EQ(r->backgroundNodes(), nullptr);
    }
    // A request for too few nodes is refused and leaves the existing curve as it is.
    q->addBackgroundWithNodes(1);
    EXPECT_EQ(q->backgroundNodes()->size(), 3u);
}

TEST(VLObservedPattern, AddingAndRemovingNodes) {
    auto threeNodes = [] {
        auto p = measured({{0, 1}, {100, 1}});
        p->addBackgroundWithNodes(3); // nodes at 0, 50, 100
        return p;
    };
    // Reads the node positions for comparison; the pattern must have nodes, since the pointer is
    // not checked.
    auto xs = [](const VLObservedPattern& p) {
        std::vector<double> out;
        for (const auto& n : *p.backgroundNodes()) out.push_back(n->x());
        return out;
    };
    auto p = threeNodes();
    // With no node selected the new one has no given place, so the inner nodes are spread evenly
    // again: 50 gives way to 33.3 and 66.7.
    p->addBackgroundNode();
    auto x = xs(*p);
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(x[1], 100.0 / 3.0, 1e-12);
    EXPECT_NEAR(x[2], 200.0 / 3.0, 1e-12);
    EXPECT_EQ(x[3], 100.0);
    // Three segments of 101 points each follow the starting point, which makes 304.
    EXPECT_EQ(p->backgroundProfile()->size(), 1u + 3u * 101u);

    p = threeNodes();
    (*p->backgroundNodes())[1]->hitRect({{49, 0}, {2, 2}});
    // A hit rectangle around x = 50 has selected the middle node, so the new one goes halfway to
    // its right neighbour, at 75, and the others keep their places.
    p->addBackgroundNode();
    EXPECT_EQ(xs(*p), (std::vector<double>{0, 50, 75, 100}));
    p = threeNodes();
    (*p->backgroundNodes())[2]->hitRect({{99, 0}, {2, 2}});
    // The last node has no right neighbour, so the new one goes halfway to the left, and the
    // selected node moves from index 2 to index 3.
    p->addBackgroundNode();
    EXPECT_EQ(xs(*p), (std::vector<double>{0, 50, 75, 100}));
    EXPECT_TRUE((*p->backgroundNodes())[3]->hasSelection()); // the selected last node stays last

    // The last node is still selected from the step before; without this call two nodes would be
    // selected when the one at 50 is to be removed.
    p->deselectBackground();
    for (const auto& n : *p->backgroundNodes()) EXPECT_FALSE(n->hasSelection());
    (*p->backgroundNodes())[1]->hitRect({{49, 0}, {2, 2}});
    p->removeBackgroundNode();
    EXPECT_EQ(xs(*p), (std::vector<double>{0, 75, 100}));

    // Removing the selected node of a two-node curve removes the curve.
    auto two = measured({{0, 1}, {100, 1}});
    two->addBackgroundWithNodes(2);
    // Stripping is turned on so that the test can see it turned off together with the curve.
    two->setStripBackground(true);
    (*two->backgroundNodes())[0]->hitRect({{-1, 0}, {2, 2}});
    // One remaining node cannot carry a curve, so nodes, profile and stripped points all go, and
    // the switch with them.
    two->removeBackgroundNode();
    EXPECT_EQ(two->backgroundNodes(), nullptr);
    EXPECT_EQ(two->backgroundProfile(), nullptr);
    EXPECT_EQ(two->strippedPoints(), nullptr);
    EXPECT_FALSE(two->stripBackground());
    two->addBackgroundNode(); // no nodes: nothing
    EXPECT_EQ(two->backgroundNodes(), nullptr);
}

TEST(VLObservedPattern, AutomaticBackgroundIsStrippedAtEachPointsX) {
    auto baseline = [](double x) { return 100.0 + 2.0 * x; };
    auto p = measured(sampled(1000, 0.0, 0.05, [&](double x) {
        return baseline(x) + pseudoVoigt(x, 12.0, 20.0, 0.3, 0.5) + pseudoVoigt(x, 31.0, 10.0, 0.3, 0.5);
    }));
    // Set beforehand to show that calculating a new automatic curve turns stripping off.
    p->setStripBackground(true);
    p->autoCalculateBackground();
    EXPECT_FALSE(p->stripBackground());
    EXPECT_EQ(p->backgroundNodes(), nullptr);
    ASSERT_NE(p->backgroundProfile(), nullptr);
    // Unlike the drawn curve, with 101 points to a segment, this one follows the data point by
    // point, and no nodes belong to it.
    ASSERT_EQ(p->backgroundProfile()->size(), 1000u); // one value per displayed point
    EXPECT_EQ((*p->backgroundProfile())[10].x, (*p->points())[10].x);
    EXPECT_EQ(p->strippedPoints(), nullptr); // made at the next update

    // Smoothing on: the smoothed points no longer line up with the curve by
    // index, yet each is stripped of the curve at its own x.
    p->setSmoothData(true);
    // Renewing the smoothing also strips the new points, so no separate update is needed before
    // reading the stripped list.
    p->calculateSmoothing();
    const auto& smoothed = *p->smoothedPoints();
    const auto& stripped = *p->strippedPoints();
    ASSERT_EQ(stripped.size(), smoothed.size());
    const auto& profile = *p->backgroundProfile();
    // The default radius of 3 cuts three points off the front, so smoothed point i sits at raw
    // index i + 3, where the curve's value for the same x is found.
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        EXPECT_EQ(stripped[i].x, smoothed[i].x);
        // The smoothed x are raw x, so the curve's value is its value there.
        EXPECT_EQ(stripped[i].y, smoothed[i].y - profile[i + 3].y) << i;
    }
    // Away from the peaks the stripped data lie at 0.
    EXPECT_NEAR(stripped[500].y, 0.0, 0.05);
    p->setStripBackground(true);
    EXPECT_EQ(p->pointsToPlot(), p->strippedPoints());

    // A straight line is its own background.
    auto line = measured(sampled(400, 0.0, 0.1, baseline));
    line->autoCalculateBackground();
    ASSERT_NE(line->backgroundProfile(), nullptr);
    // The curve alone gives no stripped points; this call makes them from the curve just
    // calculated.
    line->updateBackground();
    for (const Point& q : *line->strippedPoints()) EXPECT_NEAR(q.y, 0.0, 1e-9);

    // 199 displayed points: no curve.
    auto short199 = measured(sampled(199, 0.0, 0.1, baseline));
    short199->autoCalculateBackground();
    EXPECT_EQ(short199->backgroundProfile(), nullptr);
    EXPECT_FALSE(short199->stripBackground());
}

TEST(VLObservedPattern, AutomaticBackgroundOfDataThatAreNotFiniteIsRefused) {
    // A NaN at the top of a peak: no curve, so nothing NaN reaches the stripped points.
    PointList data =
        sampled(1000, 0.0, 0.05, [](double x) { return 100.0 + pseudoVoigt(x, 12.0, 20.0, 0.3, 0.5); });
    // A single bad value among 1000 is enough for the refusal, and placing it on the peak keeps
    // the rest of the data ordinary.
    data[240].y = std::nan(""); // x = 12
    auto p = measured(data, "scan");
    p->setStripBackground(true);
    velmora::test::clearLog();
    p->autoCalculateBackground();
    EXPECT_EQ(p->backgroundProfile(), nullptr);
    EXPECT_FALSE(p->stripBackground());
    // Updating without a curve must leave the stripped list null instead of making one from
    // nothing.
    p->updateBackground();
    EXPECT_EQ(p->strippedPoints(), nullptr);
    EXPECT_EQ(
        velmora::test::logTexts(),
        std::vector<std::string>{
            "No automatic background for the pattern \"scan\": its data hold values that are not finite."});
}

// ---- copies, archives, pasteboard -----------------------------------------------------------------

TEST(VLObservedPattern, CopiesArchivesAndThePasteboard) {
    auto p = measured(sampled(50, 0.0, 1.0, [](double x) { return 10.0 + x; }), "scan");
    p->setSmoothData(true);
    p->setSmoothingRadius(2);
    // Smoothing comes before the nodes, so the background and the stripped points belong to the
    // smoothed data, which the rebuilt pattern must reproduce.
    p->calculateSmoothing();
    p->addBackgroundWithNodes(3);
    p->setStripBackground(true);
    p->setBackgroundColor({0.1, 0.2, 0.3, 1.0});
    p->setBackgroundLineStyle(3);
    p->setBackgroundLineWidth(1.5);
    p->setUseBackgroundShadow(false);
    p->setNumPeakPositionsRequested(7);
    p->setMinPeakSeparation(4);
    p->setPeakPositionsThreshold(0.25);
    p->setPhaseIDTolerance(0.02);
    p->setAutoSetYScale(false);
    p->setShowLabels(true);
    p->setLabelTwoTheta(true);
    p->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(
        VLObservedPattern::PeakList{peak(12.5, 7.07, 1.0), peak(30.1, 2.97, 0.5, false)}));

    // A copy has its own nodes and peaks.
    auto copy = std::dynamic_pointer_cast<VLObservedPattern>(p->clone());
    ASSERT_TRUE(copy);
    // Nodes and peaks can be changed in place, so each copy needs its own. The point lists are
    // immutable, and the copy can share them, as the stripped points show.
    EXPECT_NE((*copy->backgroundNodes())[0], (*p->backgroundNodes())[0]);
    EXPECT_NE((*copy->peakPositions())[0], (*p->peakPositions())[0]);
    EXPECT_EQ(copy->strippedPoints(), p->strippedPoints());
    (*copy->peakPositions())[0]->setX(99.0);
    EXPECT_EQ((*p->peakPositions())[0]->x(), 12.5);

    // Used for both the archive and the pasteboard, so the two ways are held to the same settings.
    // Most values set above differ from the factory defaults, so a setting that was lost would
    // show.
    auto check = [&](const VLObservedPattern& q) {
        EXPECT_EQ(q.title(), "scan");
        EXPECT_FALSE(q.isContainer());
        EXPECT_TRUE(q.smoothData());
        EXPECT_EQ(q.smoothingRadius(), 2);
        EXPECT_TRUE(q.stripBackground());
        EXPECT_EQ(q.backgroundColor(), (platform::Color{0.1, 0.2, 0.3, 1.0}));
        EXPECT_EQ(q.backgroundLineStyle(), 3);
        EXPECT_EQ(q.backgroundLineWidth(), 1.5);
        EXPECT_FALSE(q.useBackgroundShadow());
        EXPECT_EQ(q.numPeakPositionsRequested(), 7);
        EXPECT_EQ(q.minPeakSeparation(), 4);
        EXPECT_EQ(q.peakPositionsThreshold(), 0.25);
        EXPECT_EQ(q.phaseIDTolerance(), 0.02);
        EXPECT_FALSE(q.autoSetYScale());
        EXPECT_TRUE(q.showLabels());
        EXPECT_TRUE(q.labelTwoTheta());
        EXPECT_FALSE(q.labelDSpacing());
        ASSERT_NE(q.peakPositions(), nullptr);
        ASSERT_EQ(q.peakPositions()->size(), 2u);
        EXPECT_FALSE((*q.peakPositions())[1]->include());
        EXPECT_EQ((*q.peakPositions())[1]->dSpacing(), 2.97);
        ASSERT_NE(q.backgroundNodes(), nullptr);
        EXPECT_EQ(q.backgroundNodes()->size(), 3u);
        // Rebuilt from what was archived: the smoothing and the drawn curve.
        ASSERT_NE(q.smoothedPoints(), nullptr);
        // 50 - 2 * 2 = 46 points for radius 2, and below 1 + 2 * 101 = 203 for the curve through
        // three nodes.
        EXPECT_EQ(q.smoothedPoints()->size(), 46u);
        ASSERT_NE(q.backgroundProfile(), nullptr);
        EXPECT_EQ(q.backgroundProfile()->size(), 203u);
        ASSERT_NE(q.strippedPoints(), nullptr);
        // Compares contents and not pointers, because a decoded pattern holds lists of its own.
        EXPECT_EQ(*q.strippedPoints(), *p->strippedPoints());
        EXPECT_EQ(q.auxProfile(), nullptr);
    };
    auto decoded =
        std::dynamic_pointer_cast<VLObservedPattern>(VLPattern::patternFromArchivedData(p->archivedData()));
    ASSERT_TRUE(decoded);
    check(*decoded);

    platform::Pasteboard board;
    p->writeToPasteboard(board);
    auto pasted = std::dynamic_pointer_cast<VLObservedPattern>(VLPattern::readFromPasteboard(board));
    ASSERT_TRUE(pasted);
    check(*pasted);

    // An automatic curve is not archived.
    auto automatic = measured(sampled(400, 0.0, 0.1, [](double x) { return 3.0 * x; }));
    automatic->autoCalculateBackground();
    ASSERT_NE(automatic->backgroundProfile(), nullptr);
    auto back = std::dynamic_pointer_cast<VLObservedPattern>(
        VLPattern::patternFromArchivedData(automatic->archivedData()));
    ASSERT_TRUE(back);
    // An automatic curve has no nodes from which it could be rebuilt, so it has to be calculated
    // again after loading.
    EXPECT_EQ(back->backgroundProfile(), nullptr);
    EXPECT_EQ(back->backgroundNodes(), nullptr);
    EXPECT_EQ(back->peakPositions(), nullptr);
}

// The uncertainties of y belong to the point list they came with: copies and
// archives keep them, a scaled axis keeps them (same points, same order), and
// any other new list of points leaves the pattern without them.
TEST(VLObservedPattern, MeasuredUncertaintiesStayWithTheirPoints) {
    auto p = measured({{1, 4}, {2, 9}, {3, 16}, {4, 25}});
    // The square roots of the four y values, one for each point in the same order.
    const auto sigmas = std::make_shared<const std::vector<double>>(std::vector<double>{2, 3, 4, 5});
    EXPECT_EQ(p->measurementErrors(), nullptr);
    // Not one per point: none.
    p->setMeasurementErrors(std::make_shared<const std::vector<double>>(std::vector<double>{1, 2}));
    // A list of the wrong length is not stored, since its entries could not be assigned to points.
    EXPECT_EQ(p->measurementErrors(), nullptr);
    p->setMeasurementErrors(sigmas);
    EXPECT_EQ(p->measurementErrors(), sigmas);

    auto copy = std::dynamic_pointer_cast<VLObservedPattern>(p->clone());
    ASSERT_TRUE(copy && copy->measurementErrors());
    EXPECT_EQ(*copy->measurementErrors(), *sigmas);
    auto archived =
        std::dynamic_pointer_cast<VLObservedPattern>(VLPattern::patternFromArchivedData(p->archivedData()));
    ASSERT_TRUE(archived && archived->measurementErrors());
    EXPECT_EQ(*archived->measurementErrors(), *sigmas);

    p->scaleXAxisWithFactor(2.0);
    ASSERT_TRUE(p->measurementErrors());
    EXPECT_EQ(*p->measurementErrors(), *sigmas);
    // Scaling has put the points at 2, 4, 6 and 8. One point goes, and the uncertainties are
    // dropped as a whole instead of being shortened to match.
    p->clearDataFromXMin(3.5, 4.5); // the point at x = 4 goes
    EXPECT_EQ(p->measurementErrors(), nullptr);
    // The new list has the same values, yet it counts as new data: the rule goes by the list being
    // replaced and not by its contents.
    copy->setPoints(makePoints({{1, 4}, {2, 9}, {3, 16}, {4, 25}}));
    EXPECT_EQ(copy->measurementErrors(), nullptr);
    // Without uncertainties the archive has none to give back.
    auto plain = std::dynamic_pointer_cast<VLObservedPattern>(
        VLPattern::patternFromArchivedData(copy->archivedData()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->measurementErrors(), nullptr);
}
