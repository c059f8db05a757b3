/*
 * Diffracts small crystals whose answers can be worked out by hand and compares the reflexion list
 * with those answers. A test builds a crystal, sets radiation and axis on a VLPlotSpecs, calls
 * diffractForPlot and reads refs(), often through find(). Expected amplitudes come from the
 * application's table of scattering factors, so the sums and instrument factors are tested rather
 * than the table. Where messages matter, the shared log is cleared before the run under test.
 */
#include "core/MarchDollase.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::shared_ptr<VLSite> site(const char* label, const char* symbol, double x, double y, double z) {
    return velmora::test::makeSite(label, x, y, z, symbol);
}

std::shared_ptr<VLCrystal> structure(const char* symbol, double a, VLCrystal::SiteList sites) {
    return velmora::test::makeStructure(symbol, velmora::test::cubicCell(a), std::move(sites));
}

// Returns the first table entry with this symbol, or null. Most callers dereference the result at
// once, so they may only ask for elements the table holds.
std::shared_ptr<VLAtomicScatteringFactor> factor(const std::string& symbol) {
    for (const auto& f : *VLAppController::appController()->scatteringFactors())
        if (f->symbol() == symbol) return f;
    return nullptr;
}

// Matches the indices exactly, not their symmetry equivalents, so a test must name the
// representative the pipeline keeps. The pointer leads into the crystal's own list and must not be
// used after that crystal is diffracted again.
const VLReflexion* find(const VLCrystal& x, int h, int k, int l) {
    for (const VLReflexion& r : x.refs())
        if (r.h == h && r.k == k && r.l == l) return &r;
    return nullptr;
}

// Lorentz-polarisation factor of constant-wavelength X-rays, written out.
double lpXray(double d, double lambda) {
    // Bragg's law, sin θ = λ / 2d. Below d = λ/2 the argument of asin exceeds 1 and the result is
    // NaN.
    double theta = std::asin(lambda / (2 * d));
    double c2 = std::cos(2 * theta);
    // For d = 4 and λ = 1.5405, sin θ is 0.1926 and cos 2θ is 0.9258, which gives 0.9286 / (0.3779
    // · 0.1926), about 12.8.
    return (1 + c2 * c2) / 2 / (std::sin(2 * theta) * std::sin(theta));
}

} // namespace

// With the only atom at the origin each phase term is exp(0) = 1, so F is the form factor itself:
// real, positive and with phase exactly 0.
TEST(DiffractionPipeline, OneAtomPrimitiveCubic) {
    auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0)});
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    auto fe = factor("Fe");
    for (const VLReflexion& r : x->refs()) {
        double f = fe->xrayScatteringFactorForDSpacing(r.dSpacing);
        ASSERT_NEAR(r.fReal, f, 1e-9);
        ASSERT_NEAR(r.fImag, 0.0, 1e-9);
        ASSERT_EQ(r.phaseAngle, 0.0);
        // The absolute scale is f² · λ³ · Lp · m / V², with V = 4³ = 64 Å³. The rock-salt ratios
        // further down cannot check it, because λ³ and V² cancel there.
        double expected =
            f * f * std::pow(1.5405, 3) * lpXray(r.dSpacing, 1.5405) * r.multiplicity / std::pow(64.0, 2);
        ASSERT_NEAR(r.intensity / expected, 1.0, 1e-12);
        ASSERT_NEAR(r.twoTheta, 2 * std::asin(1.5405 / (2 * r.dSpacing)) * 180 / kPi, 1e-6);
    }
    EXPECT_EQ(x->maxIntensity(), std::max_element(x->refs().begin(), x->refs().end(), [](auto& a, auto& b) {
                                     return a.intensity < b.intensity;
                                 })->intensity);
}

// CsCl: Cs at 0 0 0 and Cl at ½ ½ ½: F = f(Cs) + f(Cl) for h + k + l even and
// f(Cs) − f(Cl) for odd (phase π when Cl scatters more).
TEST(DiffractionPipeline, StructureFactorsAndPhasesByHand) {
    auto x = structure("P m -3 m", 4.12, {site("Cs", "Cs", 0, 0, 0), site("Cl", "Cl", 0.5, 0.5, 0.5)});
    VLPlotSpecs plot;
    plot.setSimulationType(VLSimulationType::ConstantWavelengthNeutron);
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    double bCs = factor("Cs")->neutronScatteringLength(), bCl = factor("Cl")->neutronScatteringLength();
    // The sign of F(100) rests on this order: 5.42 − 9.577 = −4.157, and a negative real F has
    // phase π.
    ASSERT_GT(bCl, bCs); // 9.577 and 5.42 fm
    const VLReflexion* r100 = find(*x, 1, 0, 0);
    const VLReflexion* r110 = find(*x, 1, 1, 0);
    ASSERT_TRUE(r100 && r110);
    EXPECT_NEAR(r100->fReal, bCs - bCl, 1e-9);
    EXPECT_DOUBLE_EQ(r100->phaseAngle, kPi);
    EXPECT_NEAR(r110->fReal, bCs + bCl, 1e-9);
    EXPECT_EQ(r110->phaseAngle, 0.0);
    // Neutrons have no polarisation term, which leaves 1 / (sin 2θ sin θ). For (1 0 0) d equals
    // the edge 4.12, so sin θ = 1.5405 / 8.24.
    EXPECT_DOUBLE_EQ(r100->lorentzPol,
                     1.0 / (std::sin(2 * std::asin(1.5405 / (2 * 4.12))) * 1.5405 / (2 * 4.12)));

    // A single atom off the origin in P 1: F(100) = f·exp(2πi·0.1), phase 0.2π.
    auto p1 = structure("P 1", 5.0, {site("O1", "O", 0.1, 0.2, 0.3)});
    ASSERT_TRUE(p1->diffractForPlot(plot, false, std::nullopt));
    const VLReflexion* r = find(*p1, 1, 0, 0);
    ASSERT_TRUE(r);
    double b = factor("O")->neutronScatteringLength();
    EXPECT_NEAR(r->fReal, b * std::cos(0.2 * kPi), 1e-9);
    EXPECT_NEAR(r->fImag, b * std::sin(0.2 * kPi), 1e-9);
    EXPECT_NEAR(r->phaseAngle, 0.2 * kPi, 1e-12);
}

// NaCl (Fm-3m, Na 0 0 0, Cl ½ ½ ½): F = 4(fNa + fCl) for all-even indices and
// 4(fNa − fCl) for all-odd; relative intensities follow with the instrument
// factors of each radiation, derived here independently of the pipeline.
TEST(DiffractionPipeline, RelativeIntensitiesOfRockSaltForThreeRadiations) {
    for (int sim : {1, 2, 5}) {
        SCOPED_TRACE(sim);
        auto x =
            structure("F m -3 m", 5.6402, {site("Na1", "Na", 0, 0, 0), site("Cl1", "Cl", 0.5, 0.5, 0.5)});
        VLPlotSpecs plot;
        plot.setSimulationType(sim);
        if (sim == 5) plot.setAxisType(VLAxisType::InverseDSpacing);
        ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
        auto na = factor("Na"), cl = factor("Cl");
        auto amplitude = [&](const std::shared_ptr<VLAtomicScatteringFactor>& f, double d) {
            if (sim == 1) return f->xrayScatteringFactorForDSpacing(d);
            if (sim == 2) return f->neutronScatteringLength();
            return f->electronScatteringAmplitudeForDSpacing(d);
        };
        // The multiplicity counts permutations times signs: (2 2 0) has 3 places for the zero and
        // 4 sign pairs, hence 12. The entry at index 1 must stay (2 0 0), the divisor of the
        // ratios.
        struct Peak {
            int h, k, l, m;
        } peaks[] = {{1, 1, 1, 8}, {2, 0, 0, 6}, {2, 2, 0, 12}, {3, 1, 1, 24}, {2, 2, 2, 8}, {4, 0, 0, 6}};
        std::vector<double> hand;
        for (const Peak& p : peaks) {
            double d = 5.6402 / std::sqrt(p.h * p.h + p.k * p.k + p.l * p.l);
            // The parity of h is enough because the indices of each peak are all even or all odd.
            double sign = (p.h % 2) ? -1.0 : 1.0;
            double F = 4 * (amplitude(na, d) + sign * amplitude(cl, d));
            double lambda = sim == 5 ? 0.037014 : 1.5405, s = lambda / (2 * d);
            // Electrons get 1 / sin θ. For neutrons the extra 2 / (1 + cos² 2θ) cancels the
            // polarisation in lpXray and leaves 1 / (sin 2θ sin θ).
            double lp = sim == 5 ? 1 / s
                                 : lpXray(d, lambda) *
                                       (sim == 2 ? 2 / (1 + std::pow(std::cos(2 * std::asin(s)), 2)) : 1);
            hand.push_back(F * F * lp * p.m);
        }
        for (std::size_t i = 0; i < hand.size(); ++i) {
            const VLReflexion* r = find(*x, peaks[i].h, peaks[i].k, peaks[i].l);
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(r->multiplicity, peaks[i].m);
            // Ratios against (2 0 0), independent of the common scale.
            const VLReflexion* r200 = find(*x, 2, 0, 0);
            EXPECT_NEAR(r->intensity / r200->intensity, hand[i] / hand[1], 1e-9 * hand[i] / hand[1]);
        }
    }
}

// Diamond: (2 2 2) is allowed by F d -3 m but the atoms on 8a cancel it.
TEST(DiffractionPipeline, DiamondSiteExtinction) {
    // structure() offers no origin choice, so the crystal is set up step by step. The operators
    // need the symbol and origin first, and the atoms are then made from the operators and the
    // site.
    auto x = std::make_shared<VLCrystal>();
    x->setSpaceGroupSymbol("F d -3 m");
    x->setOriginChoice(1);
    for (auto set : {&VLCrystal::setA, &VLCrystal::setB, &VLCrystal::setC}) ((*x).*set)(5.431);
    x->setSites({site("Si1", "Si", 0, 0, 0)});
    x->generateGepsFromSpacegroup();
    x->generateUnitCell();
    EXPECT_EQ(x->numAtomsInCell(), 8);
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    // The two halves of the 8 atoms lie ¼ ¼ ¼ apart and differ in phase by (h + k + l) · 90°. For
    // (2 2 2) that is 540°, so they cancel and the reflexion is dropped from the list.
    EXPECT_FALSE(find(*x, 2, 2, 2));
    ASSERT_TRUE(find(*x, 1, 1, 1) && find(*x, 2, 2, 0) && find(*x, 3, 1, 1));
    // |F(111)| = 4√2 f and F(220) = 8 f.
    double f111 = factor("Si")->xrayScatteringFactorForDSpacing(find(*x, 1, 1, 1)->dSpacing);
    // The phase difference of (1 1 1) is 270°, so F has the form 4f(1 ± i) and its modulus needs
    // both parts. At (2 2 0) it is 360° and all eight atoms add up.
    EXPECT_NEAR(std::hypot(find(*x, 1, 1, 1)->fReal, find(*x, 1, 1, 1)->fImag), 4 * std::sqrt(2.0) * f111,
                1e-9);
    double f220 = factor("Si")->xrayScatteringFactorForDSpacing(find(*x, 2, 2, 0)->dSpacing);
    EXPECT_NEAR(std::fabs(find(*x, 2, 2, 0)->fReal), 8 * f220, 1e-9);
}

// Recomputes each listed reflexion singly and expects what the full run gave. The twelve sites
// pair each of four elements with each of three displacement kinds once, because 3 and 4 share no
// factor.
TEST(DiffractionPipeline, PhaseTablesAgreeWithDirectSums) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::shared_ptr<VLSite>> sites;
    const char* elements[] = {"Si", "O", "Fe", "Mg"};
    for (int i = 0; i < 12; ++i) {
        auto s = site("S", elements[i % 4], u(rng), u(rng), u(rng));
        // Sites 0, 3, 6 and 9 get Uiso 0.01, 0.04, 0.07 and 0.10; sites 1, 4, 7 and 10 get a
        // tensor, and the rest stay as makeSite left them.
        if (i % 3 == 0) s->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01 + 0.01 * i));
        if (i % 3 == 1)
            s->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(
                makeMatrixRec(0.01, 0.002, 0.001, 0.002, 0.015, 0.0, 0.001, 0.0, 0.02)));
        sites.push_back(s);
    }
    auto x = structure("P 21 21 21", 7.3, sites);
    x->setB(8.1);
    x->setC(9.4);
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    ASSERT_GT(x->refs().size(), 500u);
    for (const VLReflexion& r : x->refs()) {
        VLReflexion direct = r;
        x->calculateIntensityForReflexion(direct, plot);
        // The 1 + |F| in the tolerance keeps a component near zero from being held to a purely
        // relative limit that rounding alone would break.
        ASSERT_NEAR(direct.fReal, r.fReal, 1e-9 * (1 + std::fabs(r.fReal)));
        ASSERT_NEAR(direct.fImag, r.fImag, 1e-9 * (1 + std::fabs(r.fImag)));
        ASSERT_NEAR(direct.intensity, r.intensity, 1e-9 * r.intensity);
    }
}

// Diffracts once and then only moves the peaks. calculatePeakPositionsForPlot rewrites twoTheta in
// the unit of the current axis, so the field holds an angle only on an angular axis.
TEST(DiffractionPipeline, PositionsOnEveryAxis) {
    auto x = structure("F m -3 m", 5.6402, {site("Na1", "Na", 0, 0, 0), site("Cl1", "Cl", 0.5, 0.5, 0.5)});
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    for (int axis = 1; axis <= 6; ++axis) {
        plot.setAxisType(axis);
        x->calculatePeakPositionsForPlot(plot);
        for (const VLReflexion& r : x->refs()) {
            double expected = velmora::test::textbookXForDSpacing(axis, r.dSpacing, 1.5405);
            ASSERT_NEAR(r.twoTheta, expected, 1e-9 * expected) << axis;
        }
    }
}

TEST(DiffractionPipeline, InstrumentFactorsBySimulationType) {
    auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0)});
    VLPlotSpecs plot;
    plot.setSimulationType(VLSimulationType::TimeOfFlightNeutron);
    plot.setAxisType(VLAxisType::TimeOfFlight);
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    double b = factor("Fe")->neutronScatteringLength();
    for (const VLReflexion& r : x->refs()) {
        // For time of flight the instrument factor is d⁴ · sin(1.57), and the intensity carries no
        // λ³, unlike the constant-wavelength case: b² · Lp · m / V² with V² = 64².
        ASSERT_NEAR(r.lorentzPol, std::pow(r.dSpacing, 4) * std::sin(1.57), 1e-12);
        ASSERT_NEAR(r.intensity, b * b * r.lorentzPol * r.multiplicity / (64.0 * 64.0), 1e-12 * r.intensity);
    }
    plot.setSimulationType(VLSimulationType::EnergyDispersiveXRay);
    plot.setAxisType(VLAxisType::Energy);
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    const VLReflexion& r = x->refs().front();
    // The fixed half-angle in radians, about 4°. The expected factor contains no d, so checking
    // one reflexion is enough.
    double t = 0.06981;
    EXPECT_NEAR(r.lorentzPol, (1 + std::pow(std::cos(2 * t), 2)) / 2 / (std::sin(2 * t) * std::sin(t)), 1e-9);
}

TEST(DiffractionPipeline, ZeroIntensitiesAndSharedAmplitudes) {
    // Two Fe sites at 0 0 0 and ½ ½ ½ in P m -3 m: (1 0 0) cancels.
    auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0), site("Fe2", "Fe", 0.5, 0.5, 0.5)});
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    EXPECT_EQ(x->sites()[1]->simIndex, x->sites()[0]->simIndex);
    // The two sites contribute f and −f. A cancelled reflexion is removed from the list rather
    // than kept with intensity 0.
    EXPECT_FALSE(find(*x, 1, 0, 0));
    ASSERT_TRUE(find(*x, 1, 1, 0));
    double f = factor("Fe")->xrayScatteringFactorForDSpacing(find(*x, 1, 1, 0)->dSpacing);
    EXPECT_NEAR(find(*x, 1, 1, 0)->fReal, 2 * f, 1e-9);

    velmora::test::clearLog();
    for (const auto& s : x->sites()) s->include = false;
    EXPECT_FALSE(x->diffractForPlot(plot, false, std::nullopt));
    auto log = velmora::test::logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "error calculating relative intensities - all intensities are zero"),
              log.end());
}

TEST(DiffractionPipeline, MissingScatteringFactorsAreReported) {
    auto x = structure("P 1", 5.0,
                       {site("A", "Qq", 0, 0, 0), site("B", "Zz", 0.5, 0, 0), site("C", "Yy", 0, 0.5, 0)});
    // An unoccupied site needs no scattering factor, so 'Yy' must be missing from the message
    // while 'Qq' and 'Zz' are named.
    x->sites()[2]->occupants()[0]->setOccupancy(0.0);
    VLPlotSpecs plot;
    velmora::test::clearLog();
    x->diffractForPlot(plot, false, false, std::nullopt);
    auto log = velmora::test::logTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0],
              "Error matching atomic scattering factors! (No atomic scattering factor data for element "
              "symbols: 'Qq', 'Zz')");
    x->diffractForPlot(plot, false, true, std::nullopt);
    auto alerts = velmora::test::headlessBackend().alerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().message, "Error matching atomic scattering factors!");
    // The occupants scatter as carbon.
    EXPECT_EQ(x->sites()[0]->occupants()[0]->asf()->symbol(), "C");
}

TEST(DiffractionPipeline, ElementsWithoutANeutronLengthAreNamedOncePerComputation) {
    // Plutonium has no neutron scattering length in the table; here it
    // occupies two sites of PuO2's cell.
    ASSERT_TRUE(factor("Pu"));
    ASSERT_FALSE(factor("Pu")->hasB());
    auto x = structure(
        "F m -3 m", 5.396,
        {site("Pu1", "Pu", 0, 0, 0), site("Pu2", "Pu", 0.5, 0.5, 0.5), site("O1", "O", 0.25, 0.25, 0.25)});
    auto lines = [] {
        std::vector<std::string> found;
        for (const std::string& l : velmora::test::logTexts())
            if (l.find("neutron scattering length") != std::string::npos) found.push_back(l);
        return found;
    };
    VLPlotSpecs plot;
    plot.setSimulationType(VLSimulationType::ConstantWavelengthNeutron);
    // Two runs show that the message belongs to the computation: it must come again after the log
    // is cleared, and once rather than for both Pu sites.
    for (int run = 0; run < 2; ++run) {
        velmora::test::clearLog();
        ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"No neutron scattering length for Pu: it scatters with b = 0."});
    }
    // X-rays scatter from the form factor: nothing to say.
    plot.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    velmora::test::clearLog();
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    EXPECT_TRUE(lines().empty());
}

TEST(DiffractionPipeline, OutOfReachReflexionsAreLoggedOnce) {
    auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0)});
    VLPlotSpecs plot;
    plot.setAxisType(VLAxisType::TimeOfFlight); // d down to 0.7 Å, below λ/2
    velmora::test::clearLog();
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    int lines = 0, below = 0;
    for (const std::string& l : velmora::test::logTexts())
        if (l.find("is out-of-bounds (theta >= 90 degrees)") != std::string::npos) ++lines;
    // λ/2 is 0.77025 Å. Here d = 4 / √N with N = h² + k² + l², so N = 26 gives 0.7845 and is
    // reachable, while N = 27 gives 0.7698 and is not.
    for (const VLReflexion& r : x->refs())
        if (r.dSpacing <= 1.5405 / 2) {
            ++below;
            // No diffraction angle exists here, so the factor must be 1 instead of a NaN from
            // asin.
            EXPECT_EQ(r.lorentzPol, 1.0);
        }
    EXPECT_GT(below, 0);
    EXPECT_EQ(lines, below);
}

// The correction includes the multiplicity: with no texture each equivalent counts as 1, so the
// result must be m itself.
TEST(DiffractionPipeline, PreferredOrientationWithoutTextureIsTheMultiplicity) {
    auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0)});
    x->setUsePreferredOrientation(true);
    x->setPreferredOrientationAmount(0.0);
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    EXPECT_NEAR(x->normalizationForMarchEquation, 1.0, 1e-6);
    for (const VLReflexion& r : x->refs())
        ASSERT_NEAR(x->preferredOrientationCorrectionForReflexion(r), r.multiplicity, 1e-5)
            << r.h << r.k << r.l;
    // A March coefficient of 1 means no preferred direction: (r² cos² α + sin² α / r)^(−3/2) is
    // then 1 at any angle.
    EXPECT_DOUBLE_EQ(velmora::marchDollaseFunction(1.0, 0.3), 1.0);
    // A zero vector has no direction to measure angles from; the correction is then exactly the
    // multiplicity.
    x->setPreferredOrientationVector(makeVectorRec(0, 0, 0));
    EXPECT_EQ(x->preferredOrientationCorrectionForReflexion(x->refs()[0]), x->refs()[0].multiplicity);
}

TEST(DiffractionPipeline, WidthsAndFastMode) {
    auto x = structure("P 1", 20.0, {site("O1", "O", 0.1, 0.2, 0.3)});
    VLPlotSpecs plot;
    plot.setAxisType(VLAxisType::DSpacing);
    plot.setXMin(1.0);
    plot.setXMax(1.2);
    plot.setRestrictNumRefs(false);
    ASSERT_TRUE(x->diffractForPlot(plot, true, std::nullopt));
    // The window from 1.0 to 1.2 Å holds roughly 7,000 Friedel pairs in a 20 Å cell, so the limit
    // of 1000 comes from the second argument, true here.
    ASSERT_LE(x->refs().size(), 1000u);
    ASSERT_GT(x->refs().size(), 900u);
    for (const VLReflexion& r : x->refs()) ASSERT_TRUE(r.dSpacing > 0.9 && r.dSpacing < 1.3);

    plot.setAxisType(VLAxisType::TwoTheta);
    plot.setProfileType(VLProfileType::Gaussian);
    EXPECT_DOUBLE_EQ(x->peakBroadeningForPlot(plot, 40.0), 0.05);
    plot.setAxisType(VLAxisType::InverseDSpacing);
    plot.setSimulationType(VLSimulationType::ConstantWavelengthElectron);
    // Two contributions add in quadrature and are halved: √(0.02² + 0.0000888²) / 2, about
    // 0.0100001. The second is tiny but well above the tolerance.
    EXPECT_NEAR(x->peakBroadeningForPlot(plot, 0.5), std::sqrt(0.02 * 0.02 + std::pow(0.888 / 10000, 2)) / 2,
                1e-12);
    plot.setProfileType(VLProfileType::Delta);
    EXPECT_EQ(x->peakBroadeningForPlot(plot, 0.5), 0.0);
    x->calculatePeakWidthsForPlot(plot);
    EXPECT_EQ(x->refs()[0].halfWidth, 0.0);
}

// What derives from the symbol and the cell follows them: a new symbol gives
// new operators and atoms, and a crystal whose atoms were never generated
// generates them when it diffracts.
TEST(DiffractionPipeline, SymmetryFollowsTheSymbol) {
    auto x = structure("F m -3 m", 5.64, {site("Na", "Na", 0, 0, 0), site("Cl", "Cl", 0.5, 0.5, 0.5)});
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    // 48 operations of m-3m times 4 face-centring translations.
    EXPECT_EQ(x->geps().size(), 192u);
    EXPECT_FALSE(find(*x, 1, 0, 0));
    // No generate call follows, so the next run has to rebuild operators and atoms by itself. The
    // origin site had 4 images under F and has 1 under P; a stale list would still hold 4.
    x->setSpaceGroupSymbol("P m -3 m");
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    EXPECT_EQ(x->geps().size(), 48u);
    EXPECT_EQ(x->sites()[0]->atoms().size(), 1u);
    ASSERT_TRUE(find(*x, 1, 0, 0)); // F = f(Na) − f(Cl) in the primitive cell

    auto fresh = velmora::test::makeCrystal("F m -3 m", velmora::test::cubicCell(5.64));
    fresh->setSites({site("Na", "Na", 0, 0, 0), site("Cl", "Cl", 0.5, 0.5, 0.5)});
    ASSERT_TRUE(fresh->diffractForPlot(plot, false, std::nullopt));
    EXPECT_EQ(fresh->sites()[0]->atoms().size(), 4u);
    ASSERT_TRUE(find(*fresh, 1, 1, 1) && find(*x, 1, 1, 1));
    // Four atoms per site in the face-centred cell, one in the primitive.
    EXPECT_NEAR(std::fabs(find(*fresh, 1, 1, 1)->fReal), 4 * std::fabs(find(*x, 1, 1, 1)->fReal), 1e-9);
}

// Inputs that describe no crystal or no experiment are refused with a
// message and leave the previous reflexions as they were.
TEST(DiffractionPipeline, NonPhysicalInputsLeaveThePreviousListIntact) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(VLCrystal&, VLPlotSpecs&)> spoil;
    } cases[] = {
        {"negative electron wavelength",
         [](VLCrystal&, VLPlotSpecs& p) {
             p.setSimulationType(5);
             p.setLambdaTEM(-0.037);
         }},
        {"negative X-ray wavelength", [](VLCrystal&, VLPlotSpecs& p) { p.setLambda(-1.54); }},
        {"negative cell edge", [](VLCrystal& x, VLPlotSpecs&) { x.setA(-4.0); }},
        {"infinite cell edge", [inf](VLCrystal& x, VLPlotSpecs&) { x.setA(inf); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto x = structure("P m -3 m", 4.0, {site("Fe1", "Fe", 0, 0, 0)});
        VLPlotSpecs plot;
        ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
        // A copy, not a reference: it has to survive whatever the refused run does to the
        // crystal's list.
        const std::vector<VLReflexion> before = x->refs();
        // Cleared after the good run, so that its messages cannot satisfy the check at the end.
        velmora::test::clearLog();
        c.spoil(*x, plot);
        EXPECT_FALSE(x->diffractForPlot(plot, false, std::nullopt));
        ASSERT_EQ(x->refs().size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(x->refs()[i].intensity, before[i].intensity);
        EXPECT_FALSE(velmora::test::logTexts().empty());
    }
}

// The zero-intensity threshold is relative: one carbon atom in a 10,000 Å
// cell scatters weakly (every intensity below 512 ε), not nothing.
TEST(DiffractionPipeline, WeakIntensitiesOfLargeCellsAreKept) {
    auto x = structure("P 1", 10000.0, {site("C1", "C", 0, 0, 0)});
    VLPlotSpecs plot;
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    EXPECT_GT(x->refs().size(), 1000u);
    // V is 10¹² Å³, so the factor 1 / V² alone is 10⁻²⁴. A fixed cutoff at 512 ε would have
    // dropped the whole list.
    EXPECT_LT(x->maxIntensity(), 512.0 * machineEpsilon);
}
