// End to end on simulated data: one structure per crystal system, measured
// with X-rays or neutrons at constant wavelength or by time of flight, and
// rows that refine the other kinds of parameter too (the angle terms of the
// Gaussian width, the Lorentzian's tan θ term, the asymmetry, an occupancy,
// anisotropic displacements, a second phase). The pattern of the true structure (the
// engine's own computation, the one the simulation shares) gets Poisson noise
// of a fixed seed; the refinement starts from a perturbed cell, scale, zero,
// widths, positions and displacements and must come back to every true value
// within 3 esd.
#include "refinement/control/RefinementScene.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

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
    const char* profile;
    double lo, hi, step;
    std::vector<std::pair<const char*, double>> instrument; // true values
};

// Further terms of a row: values set in the truth and refined from a start
// of their own, sites refined with anisotropic displacements (their Uij set
// in the truth as given), and the Gaussian's angle terms refined too.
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

const Experiment kXRays{1,
                        1.5406,
                        "Pseudo-Voigt",
                        15,
                        120,
                        0.03,
                        {{"Zero", 0.02}, {"GU", 0.004}, {"GV", -0.002}, {"GW", 0.012}, {"LX", 0.015}}};
const Experiment kNeutrons{
    2, 1.5, "Gaussian", 15, 130, 0.05, {{"Zero", -0.03}, {"GU", 0.05}, {"GV", -0.04}, {"GW", 0.06}}};
// d from about 0.9 to 2.6 Å on the factory flight path.
const Experiment kTimeOfFlight{4, 1.5406, "TOF Profile 1", 46, 130, 0.03, {{"sigma1", 4000.0}}};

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
     {{{"Instrument.GU", 0.05, 0.06}, {"Instrument.GV", -0.04, -0.05}}, {}, true}},
    {"tetragonalLorentzianAndAsymmetry",
     "P 42/m n m",
     {4.5937, 4.5937, 2.9587, 90, 90, 90},
     {{"Ti1", "Ti", 0, 0, 0, 0.006}, {"O1", "O", 0.3053, 0.3053, 0, 0.008}},
     kXRays,
     {{{"Instrument.LY", 0.012, 0.006}, {"Instrument.Asymmetry", 0.4, 0.25}}}},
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

RefinementScene& loaded(RefinementScene& scene, const Structure& s, VLPattern::PointList points) {
    const Experiment& e = s.experiment;
    EXPECT_TRUE(
        scene.loadPhases(experiment(e.simulationType, e.lambda), phasesOf(s), std::move(points), e.profile));
    if (e.simulationType == 4) timeOfFlightShape(scene);
    return scene;
}

std::vector<std::string> refinedKeys(const Structure& s) {
    std::vector<std::string> keys{
        "Scale",    "Background.B0",         "Background.B1",         "Background.B2",
        "UnitCell", "FractionalCoordinates", "DisplacementParameters"};
    // The angle terms of the Gaussian width stay at their values unless the
    // row refines them: with few peaks a step of theirs can make the width
    // imaginary at high angles.
    for (const auto& [name, value] : s.experiment.instrument)
        if (s.terms.gaussianAngles || (std::string(name) != "GU" && std::string(name) != "GV"))
            keys.push_back(std::string("Instrument.") + name);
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
    RefinementScene truth;
    loaded(truth, s, flatPoints(e.lo, e.hi, e.step));
    for (const auto& [name, value] : e.instrument) truth.set(std::string("Instrument.") + name, value);
    // Weights 1/y of the measured counts pull a fit low by about one count,
    // which is many esds of a background of a hundred counts over thousands
    // of points; at thousands of counts it is a fraction of one.
    for (const Term& t : s.terms.values) truth.set(t.path, t.truth);
    makeAnisotropic(truth, s, true);
    if (HasFatalFailure()) return;
    truth.set("Background.B0", 5000.0);
    truth.set("Background.B1", -800.0);
    truth.set("Background.B2", 300.0);
    // Every phase at the same scale, the tallest peak some 50000 counts high.
    const auto scales = truth.controller->leafParametersForDictionaryKeys({"Scale"});
    ASSERT_TRUE(scales);
    for (VLRefinementParameter* p : *scales) truth.set(p->prettyPath(), 1.0);
    const double tallest =
        *std::max_element(truth.controller->calculatedY().begin(), truth.controller->calculatedY().end());
    for (VLRefinementParameter* p : *scales) truth.set(p->prettyPath(), 50000.0 / (tallest - 5000.0));
    ASSERT_TRUE(truth.controller->recalculateIntensities(nullptr));
    std::map<std::string, double> values;
    const auto truthLeaves = truth.controller->leafParametersForDictionaryKeys(refinedKeys(s));
    ASSERT_TRUE(truthLeaves);
    for (VLRefinementParameter* p : *truthLeaves) values[p->prettyPath()] = p->value();

    // A start away from it.
    RefinementScene scene;
    loaded(scene, s, velmora::test::noisyPattern(*truth.controller, 20251217));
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
    if (s.terms.gaussianAngles) EXPECT_TRUE(refinedPath("Instrument.GU") && refinedPath("Instrument.GV"));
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
        // Widths: the Gaussian's constant term and the Lorentzian's 1/cos θ term.
        if (p->type() == VLRefinementParameterType::Instrument)
            start = path.find("Zero") != std::string::npos ? 0.0
                    : path.find("GW") != std::string::npos || path.find("LX") != std::string::npos ||
                            path.find("sigma1") != std::string::npos
                        ? start * 1.3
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
