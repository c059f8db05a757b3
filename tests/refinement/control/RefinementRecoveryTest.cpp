// End to end on simulated data: one structure per crystal system, measured
// with X-rays or neutrons at constant wavelength or by time of flight, and
// rows that refine the other kinds of parameter too (the tan² θ term of the
// Gaussian width, the Lorentzian's terms, the asymmetry, an occupancy,
// anisotropic displacements, a second phase). The measurement is the pattern
// the graph shows: each phase's crystal diffracted and profiled by the
// simulation, with widths from the instrument, the crystallite size and the
// strain, on a sloping background and with Poisson noise of a fixed seed. So
// the refinement's own pattern is checked against the simulation's at every
// point, and a disagreement between the two moves the refined values away
// from the truth. Only the asymmetry has no counterpart in the simulation:
// its row is measured on the refinement's own pattern. The refinement starts
// from a perturbed cell, scale, zero, widths, positions and displacements and
// must come back to every true value within 3 esd.
#include "refinement/control/RefinementScene.h"

#include "core/Instrument.h"
#include "core/PlotCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>

namespace {

using velmora::test::Cell;
using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::siteWithUiso;

struct Atom {
    const char* label;
    const char* element;
    double x, y, z, uIso;
};

struct Experiment {
    int simulationType; // 1 X-rays, 2 neutrons, 4 time of flight
    double lambda;
    const char* profile; // of the refinement
    double lo, hi, step;
    // The simulation's peak: its shape, the instrument's full width (° 2θ, or
    // Δd/d for time of flight), the crystallite size (Å) and the strain.
    int simulatedProfile;
    double width, size, strain;
    // The instrument terms refined.
    std::vector<const char*> refined;
    // Measured on the refinement's own pattern with these instrument values
    // instead (terms the simulation has no counterpart for).
    std::vector<std::pair<const char*, double>> engineInstrument = {};
};

// Further terms of a row: values set in the truth and refined from a start
// of their own, sites refined with anisotropic displacements (their Uij set
// in the truth as given), and the Gaussian's tan² θ term refined too.
struct Term {
    const char* path;
    double truth, start;
};
struct Terms {
    std::vector<Term> values;
    std::vector<std::pair<const char*, std::array<double, 6>>> anisotropic;
    bool gaussianAngles = false;
    // A second phase, refined beside the first.
    const char* secondSymbol = nullptr;
    Cell secondCell;
    std::vector<Atom> secondAtoms;
};

struct Structure {
    const char* system;
    const char* symbol;
    Cell cell;
    std::vector<Atom> atoms;
    Experiment experiment;
    Terms terms;
};

constexpr double kNoSize = 1e6;
const Experiment kXRays{1,       1.5406, "Gaussian",    15, 120, 0.03, VLProfileType::Gaussian, 0.11,
                        kNoSize, 0.0,    {"Zero", "GW"}};
// Widths growing with angle: crystallites of 2000 Å and a strain.
const Experiment kNeutrons{2,      1.5,    "Gaussian",    15, 130, 0.05, VLProfileType::Gaussian, 0.25,
                           2000.0, 0.0005, {"Zero", "GW"}};
const Experiment kLorentzian{
    1,     1.5406, "Lorentzian",        15, 120, 0.02, VLProfileType::Lorentzian, 0.0,
    600.0, 0.0004, {"Zero", "LX", "LY"}};
// d from about 0.9 to 2.6 Å on the factory flight path, Δd/d = 0.003.
const Experiment kTimeOfFlight{
    4, 1.5406, "TOF Profile 1", 46, 130, 0.03, VLProfileType::Gaussian, 0.003, kNoSize, 0.0, {"sigma1"}};
const Experiment kXRaysAsymmetric{
    1,
    1.5406,
    "Pseudo-Voigt",
    15,
    120,
    0.03,
    0,
    0,
    0,
    0,
    {"Zero", "GW", "LX"},
    {{"Zero", 0.02}, {"GU", 0.004}, {"GV", -0.002}, {"GW", 0.012}, {"LX", 0.015}}};

const Structure kStructures[] = {
    {"triclinic",
     "P -1",
     {5.1, 6.2, 7.3, 81, 97, 103},
     {{"Si1", "Si", 0.12, 0.23, 0.31, 0.006}, {"O1", "O", 0.31, 0.05, 0.72, 0.010}},
     kXRays},
    {"monoclinic",
     "P 1 21/c 1",
     {7.1, 8.3, 9.2, 90, 104.5, 90},
     {{"Fe1", "Fe", 0.11, 0.27, 0.39, 0.007}, {"O1", "O", 0.35, 0.12, 0.08, 0.010}},
     kNeutrons},
    {"orthorhombic",
     "P n m a",
     {5.4, 7.6, 5.3, 90, 90, 90},
     {{"Ca1", "Ca", 0.03, 0.25, 0.99, 0.008}, {"O1", "O", 0.29, 0.04, 0.71, 0.010}},
     kNeutrons},
    {"tetragonal",
     "P 42/m n m",
     {4.5937, 4.5937, 2.9587, 90, 90, 90},
     {{"Ti1", "Ti", 0, 0, 0, 0.006}, {"O1", "O", 0.3053, 0.3053, 0, 0.008}},
     kXRays},
    {"trigonal",
     "P -3 m 1",
     {4.24, 4.24, 6.86, 90, 90, 120},
     {{"Cd1", "Cd", 0, 0, 0, 0.012}, {"I1", "I", 1.0 / 3.0, 2.0 / 3.0, 0.25, 0.015}},
     kNeutrons},
    {"hexagonal",
     "P 63/m m c",
     {3.16, 3.16, 12.29, 90, 90, 120},
     {{"Mo1", "Mo", 1.0 / 3.0, 2.0 / 3.0, 0.25, 0.005}, {"S1", "S", 1.0 / 3.0, 2.0 / 3.0, 0.621, 0.008}},
     kXRays},
    {"cubic",
     "P a -3",
     {5.418, 5.418, 5.418, 90, 90, 90},
     {{"Fe1", "Fe", 0, 0, 0, 0.004}, {"S1", "S", 0.385, 0.385, 0.385, 0.006}},
     kTimeOfFlight},
    // The other kinds of parameter, on the structures above.
    {"orthorhombicGaussianAngles",
     "P n m a",
     {5.4, 7.6, 5.3, 90, 90, 90},
     {{"Ca1", "Ca", 0.03, 0.25, 0.99, 0.008}, {"O1", "O", 0.29, 0.04, 0.71, 0.010}},
     kNeutrons,
     {{}, {}, true}},
    {"tetragonalLorentzian",
     "P 42/m n m",
     {4.5937, 4.5937, 2.9587, 90, 90, 90},
     {{"Ti1", "Ti", 0, 0, 0, 0.006}, {"O1", "O", 0.3053, 0.3053, 0, 0.008}},
     kLorentzian},
    {"tetragonalLorentzianAndAsymmetry",
     "P 42/m n m",
     {4.5937, 4.5937, 2.9587, 90, 90, 90},
     {{"Ti1", "Ti", 0, 0, 0, 0.006}, {"O1", "O", 0.3053, 0.3053, 0, 0.008}},
     kXRaysAsymmetric,
     {{{"Instrument.LY", 0.012, 0.006}, {"Instrument.Asymmetry", 0.4, 0.25}}}},
    {"orthorhombicTimeOfFlight",
     "P n m a",
     {5.4, 7.6, 5.3, 90, 90, 90},
     {{"Ca1", "Ca", 0.03, 0.25, 0.99, 0.008}, {"O1", "O", 0.29, 0.04, 0.71, 0.010}},
     kTimeOfFlight},
    {"orthorhombicOccupancy",
     "P n m a",
     {5.4, 7.6, 5.3, 90, 90, 90},
     {{"Ca1", "Ca", 0.03, 0.25, 0.99, 0.008}, {"O1", "O", 0.29, 0.04, 0.71, 0.010}},
     kNeutrons,
     {{{"SiteOccupancies.Ca1.Ca", 0.85, 0.95}}}},
    {"orthorhombicAnisotropic",
     "P n m a",
     {5.4, 7.6, 5.3, 90, 90, 90},
     {{"Ca1", "Ca", 0.03, 0.25, 0.99, 0.008}, {"O1", "O", 0.29, 0.04, 0.71, 0.010}},
     kNeutrons,
     {{}, {{"Ca1", {0.006, 0.011, 0.008, 0, 0.002, 0}}}}},
    {"tetragonalWithCubicPhase",
     "P 42/m n m",
     {4.5937, 4.5937, 2.9587, 90, 90, 90},
     {{"Ti1", "Ti", 0, 0, 0, 0.006}, {"O1", "O", 0.3053, 0.3053, 0, 0.008}},
     kXRays,
     {{},
      {},
      false,
      "F m -3 m",
      {5.64, 5.64, 5.64, 90, 90, 90},
      {{"Na1", "Na", 0, 0, 0, 0.012}, {"Cl1", "Cl", 0.5, 0.5, 0.5, 0.010}}}},
};

void PrintTo(const Structure& s, std::ostream* os) {
    *os << s.system;
}

std::shared_ptr<VLCrystal> crystalOf(const char* symbol, const Cell& cell, const std::vector<Atom>& atoms) {
    VLCrystal::SiteList sites;
    for (const Atom& a : atoms) sites.push_back(siteWithUiso(a.label, a.x, a.y, a.z, a.element, a.uIso));
    return makeStructure(symbol, cell, std::move(sites));
}

// The row's phases: its structure, and its second phase when it has one.
std::vector<std::shared_ptr<VLCrystal>> phasesOf(const Structure& s) {
    std::vector<std::shared_ptr<VLCrystal>> phases{crystalOf(s.symbol, s.cell, s.atoms)};
    if (s.terms.secondSymbol)
        phases.push_back(crystalOf(s.terms.secondSymbol, s.terms.secondCell, s.terms.secondAtoms));
    return phases;
}

// The time-of-flight peak shape the factory settings leave at zero.
void timeOfFlightShape(RefinementScene& scene) {
    VLRefinementProfile& p = *scene.controller->profile();
    p.alpha0 = 0.1;
    p.beta0 = 0.03;
    p.sigma1 = 5000.0;
    VLRefinementParameter::setInitialValuesForParameters(scene.controller->parameters());
}

bool simulated(const Experiment& e) {
    return e.engineInstrument.empty();
}

// The points measured, one per step from lo to hi.
unsigned measuredPoints(const Experiment& e) {
    return static_cast<unsigned>(std::lround((e.hi - e.lo) / e.step)) + 1;
}

// The simulation's grid reaches this many steps beyond the measured range on
// either side, so that peaks outside it add their tails as they do in a
// measurement (the grid's own ends leave those out).
unsigned marginPoints(const Experiment& e) {
    return static_cast<unsigned>(std::lround(10.0 / e.step));
}

// The experiment's settings; for a simulated measurement also the
// simulation's peak and its grid, the measured points among its points.
std::shared_ptr<VLPlotSpecs> settingsOf(const Experiment& e) {
    std::shared_ptr<VLPlotSpecs> specs = experiment(e.simulationType, e.lambda);
    const unsigned points = measuredPoints(e) + 2 * marginPoints(e);
    specs->setAxisType(e.simulationType == 4 ? VLAxisType::TimeOfFlight : VLAxisType::TwoTheta);
    specs->setProfileType(e.simulatedProfile ? e.simulatedProfile : VLProfileType::Gaussian);
    if (e.simulationType == 4)
        specs->setResolutionTOF(e.width);
    else
        specs->setPeakWidthTTH(e.width);
    specs->setXMinLimit(e.lo - marginPoints(e) * e.step);
    specs->setXMaxLimit(specs->xMinLimit() + points * e.step);
    specs->setNumProfilePoints(points);
    specs->setXMin(specs->xMinLimit());
    specs->setXMax(specs->xMaxLimit());
    specs->setDMin(0.6);
    specs->setRestrictNumRefs(false);
    specs->calculateConversionFactors();
    return specs;
}

// The refinement's instrument terms that draw the simulation's peaks: its
// full width H(x) (instrument, crystallite size and strain) is
// H² = GW + GU tan²θ for the Gaussian, H = LX / cos θ + LY tan θ for the
// Lorentzian (no constant term: the instrument's width is 0 there), and
// H = Δd/d · t for time of flight, a Gaussian of σ² = sigma1 d² in µs with
// exponentials too fast to matter.
std::map<std::string, double> instrumentOfSimulation(const Experiment& e, const VLPlotSpecs& specs,
                                                     const VLRefinementProfile& profile) {
    const velmora::Instrument instrument = specs.instrument();
    const auto fwhm = [&](double x) { return 2.0 * velmora::peakHalfWidth(instrument, e.size, e.strain, x); };
    const auto tanTheta = [](double x) { return std::tan(x * M_PI / 360.0); };
    std::map<std::string, double> terms{{"Zero", 0.0}};
    if (e.simulationType == 4) {
        const double sigma = profile.dtt1 * e.width / 2.3548200450309493;
        terms.insert({{"sigma0", 0.0},
                      {"sigma1", sigma * sigma},
                      {"sigma2", 0.0},
                      {"alpha0", 2.0},
                      {"alpha1", 0.0},
                      {"beta0", 2.0},
                      {"beta1", 0.0},
                      {"dtt2", 0.0}});
        return terms;
    }
    const double x1 = e.lo + 10.0, x2 = e.hi - 10.0, x3 = 0.5 * (e.lo + e.hi);
    const double t1 = tanTheta(x1), t2 = tanTheta(x2), t3 = tanTheta(x3);
    terms["Asymmetry"] = 0.0;
    if (e.simulatedProfile == VLProfileType::Gaussian) {
        const double gu = (fwhm(x1) * fwhm(x1) - fwhm(x2) * fwhm(x2)) / (t1 * t1 - t2 * t2);
        const double gw = fwhm(x1) * fwhm(x1) - gu * t1 * t1;
        EXPECT_NEAR(fwhm(x3) * fwhm(x3), gw + gu * t3 * t3, 1e-12) << "the simulation's Gaussian width";
        terms.insert({{"GU", gu}, {"GV", 0.0}, {"GW", gw}});
    } else {
        const double c1 = 1.0 / std::cos(x1 * M_PI / 360.0), c2 = 1.0 / std::cos(x2 * M_PI / 360.0);
        const double det = c1 * t2 - c2 * t1;
        const double lx = (fwhm(x1) * t2 - fwhm(x2) * t1) / det, ly = (c1 * fwhm(x2) - c2 * fwhm(x1)) / det;
        EXPECT_NEAR(fwhm(x3), lx / std::cos(x3 * M_PI / 360.0) + ly * t3, 1e-12)
            << "the simulation's Lorentzian width";
        terms.insert({{"LX", lx}, {"LY", ly}});
    }
    return terms;
}

// The measurement the graph shows of the truth's phases: each phase's crystal
// (as the refinement hands it back) diffracted and profiled by the simulation,
// all at the same scale over the truth's background, the tallest peak some
// 50000 counts high. The truth's scales are set to match, found per phase by
// least squares of the refinement's pattern of that phase alone on the
// simulation's; the two must agree at every point. `tails`: the mean of what
// the simulation's peaks hold beyond the refinement's, in counts.
std::vector<double> simulatedMeasurement(RefinementScene& truth, const Structure& s,
                                         const std::shared_ptr<VLPlotSpecs>& specs, double* tails) {
    *tails = 0.0;
    const Experiment& e = s.experiment;
    truth.controller->replotCalculatedPatternAfterRefinementCycle();
    const auto& phases = truth.controller->refinedCrystalPatterns();
    const auto scales = truth.controller->leafParametersForDictionaryKeys({"Scale"});
    EXPECT_TRUE(scales && scales->size() == phases.size());
    if (!scales || scales->size() != phases.size()) return {};
    const std::size_t n = truth.controller->observedX().size();
    std::vector<std::vector<double>> simulations, engines;
    for (std::size_t p = 0; p < phases.size(); ++p) {
        auto crystal = phases[p]->crystal()->copy();
        crystal->setParticleSize(e.size);
        crystal->setStrain(e.strain);
        VLCrystalPattern pattern;
        pattern.setCrystal(crystal);
        pattern.prepareForPlot(*specs, false);
        const VLPattern::Points points = pattern.points();
        const std::size_t first = marginPoints(e);
        EXPECT_TRUE(points && points->size() == n + 2 * first) << s.system;
        if (!points || points->size() != n + 2 * first) return {};
        std::vector<double> simulation;
        for (std::size_t i = first; i < first + n; ++i) {
            EXPECT_NEAR((*points)[i].x, truth.controller->observedX()[i - first], 1e-9);
            simulation.push_back((*points)[i].y);
        }
        for (std::size_t q = 0; q < phases.size(); ++q)
            truth.set((*scales)[q]->prettyPath(), q == p ? 1.0 : 0.0);
        std::vector<double> engine(n);
        for (std::size_t i = 0; i < n; ++i)
            engine[i] = truth.controller->calculatedY()[i] - truth.controller->backgroundY()[i];
        simulations.push_back(std::move(simulation));
        engines.push_back(std::move(engine));
    }
    std::vector<double> expected = truth.controller->backgroundY(), sum(n, 0.0);
    for (const auto& simulation : simulations)
        for (std::size_t i = 0; i < n; ++i) sum[i] += simulation[i];
    const double scale = 50000.0 / *std::max_element(sum.begin(), sum.end());
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const std::vector<double>& sim = simulations[p];
        const std::vector<double>& eng = engines[p];
        double se = 0.0, ee = 0.0, top = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            se += sim[i] * eng[i];
            ee += eng[i] * eng[i];
            top = std::max(top, sim[i]);
        }
        const double ratio = se / ee;
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (std::fabs(sim[i] - ratio * eng[i]) > worst) {
                worst = std::fabs(sim[i] - ratio * eng[i]);
                at = i;
            }
        for (std::size_t i = 0; i < n; ++i)
            *tails += scale * (sim[i] - ratio * eng[i]) / static_cast<double>(n);
        EXPECT_LT(worst, 2e-3 * top) << s.system << " phase " << p
                                     << ": the refinement's pattern differs from "
                                     << "the simulation's by " << worst / top
                                     << " of the tallest peak at x = " << truth.controller->observedX()[at];
        truth.set((*scales)[p]->prettyPath(), scale * ratio);
        for (std::size_t i = 0; i < n; ++i) expected[i] += scale * sim[i];
    }
    return expected;
}

RefinementScene& loaded(RefinementScene& scene, const Structure& s, std::shared_ptr<VLPlotSpecs> specs,
                        VLPattern::PointList points) {
    const Experiment& e = s.experiment;
    EXPECT_TRUE(scene.loadPhases(std::move(specs), phasesOf(s), std::move(points), e.profile));
    if (e.simulationType == 4) timeOfFlightShape(scene);
    return scene;
}

std::vector<std::string> refinedKeys(const Structure& s) {
    std::vector<std::string> keys{
        "Scale",    "Background.B0",         "Background.B1",         "Background.B2",
        "UnitCell", "FractionalCoordinates", "DisplacementParameters"};
    for (const char* name : s.experiment.refined) keys.push_back(std::string("Instrument.") + name);
    // The tan² θ term of the Gaussian width stays at its value unless the row
    // refines it: with few peaks a step of it can make the width imaginary at
    // high angles.
    if (s.terms.gaussianAngles) keys.push_back("Instrument.GU");
    for (const Term& t : s.terms.values)
        if (std::find(keys.begin(), keys.end(), t.path) == keys.end()) keys.push_back(t.path);
    return keys;
}

// The row's sites with anisotropic displacements, their Uij as given (the
// truth) or as they come from Uiso (the start).
void makeAnisotropic(RefinementScene& scene, const Structure& s, bool truthValues) {
    for (const auto& [label, u] : s.terms.anisotropic) {
        auto* d = dynamic_cast<VLRefinementDisplacementParameter*>(
            scene.at(std::string("DisplacementParameters.") + label));
        ASSERT_TRUE(d) << label;
        d->setIsIsotropicForKey(false);
        d->convertToUij();
        ASSERT_TRUE(scene.controller->updateCrystalsAndRecalculateIntensitiesForParameters({d}, nullptr))
            << label;
        if (!truthValues) continue;
        for (int k = 0; k < 6; ++k) {
            VLRefinementParameter* uij =
                scene.at(std::string("DisplacementParameters.") + label + ".U" + std::to_string(k + 1));
            if (uij && uij->isEditable()) scene.set(uij->prettyPath(), u[static_cast<std::size_t>(k)]);
        }
    }
}

class Recovery : public testing::TestWithParam<Structure> {};

TEST_P(Recovery, EveryParameterWithinThreeEsd) {
    const Structure& s = GetParam();
    const Experiment& e = s.experiment;

    // The truth and its measurement.
    const std::shared_ptr<VLPlotSpecs> specs = settingsOf(e);
    RefinementScene truth;
    VLPattern::PointList grid;
    for (unsigned i = 0; i < measuredPoints(e); ++i) grid.push_back({e.lo + i * e.step, 1.0});
    loaded(truth, s, specs, grid);
    const std::map<std::string, double> instrument =
        simulated(e) ? instrumentOfSimulation(e, *specs, *truth.controller->profile())
                     : std::map<std::string, double>(e.engineInstrument.begin(), e.engineInstrument.end());
    for (const auto& [name, value] : instrument) truth.set(std::string("Instrument.") + name, value);
    // Weights 1/y of the measured counts pull a fit low by about one count,
    // which is many esds of a background of a hundred counts over thousands
    // of points; at thousands of counts it is a fraction of one.
    for (const Term& t : s.terms.values) truth.set(t.path, t.truth);
    makeAnisotropic(truth, s, true);
    if (HasFatalFailure()) return;
    truth.set("Background.B0", 5000.0);
    truth.set("Background.B1", -800.0);
    truth.set("Background.B2", 300.0);
    const auto scales = truth.controller->leafParametersForDictionaryKeys({"Scale"});
    ASSERT_TRUE(scales);
    std::vector<double> expected;
    double tails = 0.0;
    if (simulated(e)) {
        expected = simulatedMeasurement(truth, s, specs, &tails);
        ASSERT_FALSE(expected.empty());
    } else {
        // Every phase at the same scale, the tallest peak some 50000 counts high.
        for (VLRefinementParameter* p : *scales) truth.set(p->prettyPath(), 1.0);
        const double tallest =
            *std::max_element(truth.controller->calculatedY().begin(), truth.controller->calculatedY().end());
        for (VLRefinementParameter* p : *scales) truth.set(p->prettyPath(), 50000.0 / (tallest - 5000.0));
        expected = truth.controller->calculatedY();
    }
    ASSERT_TRUE(truth.controller->recalculateIntensities(nullptr));
    std::map<std::string, double> values;
    const auto truthLeaves = truth.controller->leafParametersForDictionaryKeys(refinedKeys(s));
    ASSERT_TRUE(truthLeaves);
    for (VLRefinementParameter* p : *truthLeaves) values[p->prettyPath()] = p->value();
    // The refinement adds a peak until it has fallen to 0.001 of its height:
    // a Lorentzian loses 1 − (2/π) atan √999 = 2.0 % of its area there, the
    // simulation's reaches 100 half widths and more. The far tails left out
    // are a nearly even floor that the background takes up.
    if (e.simulatedProfile == VLProfileType::Lorentzian) {
        EXPECT_GT(tails, 1.0) << "the refinement's Lorentzian tails are as long as the simulation's";
        values["Background.B0"] += tails;
    } else {
        EXPECT_LT(std::fabs(tails), 0.2) << s.system;
    }
    std::mt19937 random(20251217);
    VLPattern::PointList measured;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::poisson_distribution<long> counts(std::max(expected[i], 1e-9));
        measured.push_back({truth.controller->observedX()[i], static_cast<double>(counts(random))});
    }

    // A start away from it.
    RefinementScene scene;
    loaded(scene, s, specs, std::move(measured));
    // The load refines the widths of its own accord: every instrument term
    // starts from the truth, those refined here are then moved from it.
    if (const auto instrument = truth.controller->leafParametersForDictionaryKeys({"Instrument"}))
        for (VLRefinementParameter* p : *instrument) scene.set(p->prettyPath(), p->value());
    makeAnisotropic(scene, s, false);
    if (HasFatalFailure()) return;
    scene.include(refinedKeys(s));
    scene.controller->setIncludeParameters();
    const VLRefinementParameterRefs included = scene.controller->includedParameters();
    // The row's own terms are among those refined.
    const auto refinedPath = [&](const std::string& prefix) {
        return std::any_of(included.begin(), included.end(), [&](const VLRefinementParameter* p) {
            return p->prettyPath().rfind(prefix, 0) == 0;
        });
    };
    for (const Term& t : s.terms.values) EXPECT_TRUE(refinedPath(t.path)) << t.path;
    for (const auto& [label, u] : s.terms.anisotropic)
        EXPECT_TRUE(refinedPath(std::string("DisplacementParameters.") + label + ".U1")) << label;
    if (s.terms.gaussianAngles) EXPECT_TRUE(refinedPath("Instrument.GU"));
    if (s.terms.secondSymbol)
        EXPECT_TRUE(refinedPath("UnitCell.PhaseSample2.a") && refinedPath("Scale.PhaseSample2"));
    for (VLRefinementParameter* p : included) {
        const std::string& path = p->prettyPath();
        double start = values.at(path);
        if (p->type() == VLRefinementParameterType::UnitCell) {
            const bool angle = path.find("alpha") != std::string::npos ||
                               path.find("beta") != std::string::npos ||
                               path.find("gamma") != std::string::npos;
            start =
                angle ? start - 0.05 : start * (path.find("UnitCell.a") != std::string::npos ? 1.002 : 0.999);
        }
        if (p->type() == VLRefinementParameterType::FractionalCoordinates) start += 0.004;
        if (p->type() == VLRefinementParameterType::DisplacementParameters) start *= 1.4;
        if (p->type() == VLRefinementParameterType::Scale) start *= 0.8;
        // Widths: the Gaussian's constant and tan² θ terms, the Lorentzian's
        // two and the time-of-flight Gaussian's.
        if (p->type() == VLRefinementParameterType::Instrument)
            start = path.find("Zero") != std::string::npos ? 0.0
                    : path.find("GW") != std::string::npos || path.find("LX") != std::string::npos ||
                            path.find("sigma1") != std::string::npos
                        ? start * 1.3
                    : path.find("GU") != std::string::npos ? start * 1.5
                    : path.find("LY") != std::string::npos ? start * 0.7
                                                           : start;
        for (const Term& t : s.terms.values)
            if (path == t.path) start = t.start;
        scene.set(path, start);
    }

    bool converged = false;
    for (int cycle = 0; cycle < 6 && !converged; ++cycle) {
        scene.host.log.clear();
        ASSERT_TRUE(scene.controller->leastSquaresCycle())
            << s.system << " cycle " << cycle << ": "
            << (scene.controller->lastError() ? scene.controller->lastError()->message
                                              : std::string("no error"))
            << (scene.host.errors.empty() ? std::string() : " / " + scene.host.errors.back()) << "\n"
            << [&] {
                   std::string text;
                   for (const auto& line : scene.host.log) text += line + "\n";
                   return text;
               }();
        const auto history = scene.controller->refinementTimeline();
        converged = history->currentCycle()->chi2()->count() <= 3;
    }
    const auto statistics = scene.controller->currentStatistics();
    ASSERT_TRUE(statistics);
    EXPECT_LT(statistics->GOF, 1.3) << s.system;
    for (VLRefinementParameter* p : scene.controller->includedParameters()) {
        const double truthValue = values.at(p->prettyPath());
        EXPECT_GT(p->error(), 0.0) << s.system << " " << p->prettyPath();
        EXPECT_LE(std::fabs(p->value() - truthValue), 3.0 * p->error())
            << s.system << " " << p->prettyPath() << " " << p->value() << " against " << truthValue;
    }
}

INSTANTIATE_TEST_SUITE_P(CrystalSystems, Recovery, testing::ValuesIn(kStructures),
                         [](const testing::TestParamInfo<Structure>& param) {
                             return std::string(param.param.system);
                         });

} // namespace
