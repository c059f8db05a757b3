// The engine's phase records on their own: masses, the site expansion, an
// occupant without scattering data, lattice absences, and the uncertainties
// derived after a cycle.
#include "core/VectorRoutines.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

std::unique_ptr<VLRefinementSymmetryOperator> op(IntMatrixRec r, VectorRec t) {
    auto o = std::make_unique<VLRefinementSymmetryOperator>();
    o->rotation = r;
    o->translation = t;
    return o;
}

IntMatrixRec diagonal(int a, int b, int c) {
    IntMatrixRec r{};
    r.m11 = a;
    r.m22 = b;
    r.m33 = c;
    return r;
}

// Carbon's four-Gaussian X-ray factor.
std::unique_ptr<VLRefinementAtomicScatteringFactor> carbon() {
    auto f = std::make_unique<VLRefinementAtomicScatteringFactor>();
    f->hasXLo = true;
    const double c[9] = {2.31, 20.8439, 1.02, 10.2075, 1.5886, 0.5687, 0.865, 51.6512, 0.2156};
    std::copy(std::begin(c), std::end(c), f->xLo);
    return f;
}

std::unique_ptr<VLRefinementSiteOccupant> occupant(const std::string& symbol, double occupancy, bool withFactor) {
    auto o = std::make_unique<VLRefinementSiteOccupant>();
    o->symbol = symbol;
    o->occupancy = occupancy;
    if (withFactor) o->asf = carbon();
    return o;
}

// P -1 in a cubic cell of 5 Å, one site.
std::unique_ptr<VLRefinementCrystal> centrosymmetricCell(double x, double y, double z) {
    auto c = allocRefinementCrystal();
    c->a = c->b = c->c = 5.0;
    c->alpha = c->beta = c->gamma = 90.0;
    c->isCentrosymmetric = c->hasInversionOperator = true;
    c->operators.push_back(op(diagonal(1, 1, 1), makeVectorRec(0, 0, 0)));
    c->operators.push_back(op(diagonal(-1, -1, -1), makeVectorRec(0, 0, 0)));
    auto site = std::make_unique<VLRefinementSite>();
    site->label = "C1";
    site->x = x;
    site->y = y;
    site->z = z;
    site->occupants.push_back(occupant("C", 1.0, true));
    c->sites.push_back(std::move(site));
    refinementReciprocalCell(*c);
    refinementMetricTensors(*c);
    expandRefinementSites(*c);
    return c;
}

TEST(VLRefinementCrystal, ElementMasses) {
    EXPECT_NEAR(elementMassForSymbol("Fe"), 55.85, 0.01);
    EXPECT_NEAR(elementMassForSymbol("Wa"), 18.016, 0.01);
    EXPECT_EQ(elementMassForSymbol("fe"), 0.0);
    EXPECT_EQ(elementMassForSymbol("Xx"), 0.0);
}

TEST(VLRefinementCrystal, CellAndExpansion) {
    auto c = centrosymmetricCell(0.99995, 0.5, 0.00005);
    c->sites[0]->atoms.clear();
    EXPECT_NEAR(c->aStar, 0.2, 1e-12);
    EXPECT_NEAR(c->volume, 125.0, 1e-9);
    EXPECT_NEAR(refinementDSpacingForIndices(*c, 1, 1, 0), 5.0 / std::sqrt(2.0), 1e-12);
    // The inversion maps the site onto itself modulo whole cells: one position.
    expandRefinementSites(*c);
    ASSERT_EQ(c->sites[0]->atoms.size(), 1u);
    EXPECT_EQ(c->sites[0]->atoms[0].op, c->operators[0].get());
    c->sites[0]->x = 0.1;
    expandRefinementSites(*c);
    ASSERT_EQ(c->sites[0]->atoms.size(), 2u);
    EXPECT_EQ(c->sites[0]->atoms[1].op, c->operators[1].get());
    EXPECT_NEAR(c->sites[0]->atoms[1].x, 0.9, 1e-12);
}

TEST(VLRefinementCrystal, OccupantWithoutScatteringFactorIsReportedAndLeftOut) {
    auto with = centrosymmetricCell(0.1, 0.2, 0.3);
    auto without = centrosymmetricCell(0.1, 0.2, 0.3);
    without->sites[0]->occupants.push_back(occupant("Q", 0.5, false));
    auto profile = createRefinementProfile(1, VLRadiationType::XRays, 0, 1.5406, 5, 150);
    std::string said;
    ASSERT_TRUE(generateRefinementReflexions(*with, *profile));
    ASSERT_TRUE(generateRefinementReflexions(*without, *profile, [&](const std::string& t) { said += t; }));
    EXPECT_EQ(said, "Undefined atomic scattering factor for site occupant Q\n");
    ASSERT_EQ(with->reflexions.size(), without->reflexions.size());
    for (std::size_t i = 0; i < with->reflexions.size(); ++i)
        EXPECT_DOUBLE_EQ(without->reflexions[i].intensity, with->reflexions[i].intensity);
    EXPECT_EQ(refinementSiteOccupantAmplitude(*without->sites[0]->occupants[1], VLRadiationType::XRays, 2.0), 0.0);
    // Without symmetry merging every reflexion is a Friedel pair.
    for (const VLRefinementReflexion& r : with->reflexions) EXPECT_EQ(r.multiplicity, 2);
}

TEST(VLRefinementCrystal, SitesByElement) {
    auto c = centrosymmetricCell(0.1, 0.2, 0.3);
    auto second = std::make_unique<VLRefinementSite>();
    second->label = "C2";
    second->occupants.push_back(occupant("C", 0.5, true));
    c->sites.push_back(std::move(second));
    c->sites.push_back(std::make_unique<VLRefinementSite>()); // no occupants
    std::string said;
    const auto groups = refinementSitesByElement(*c, [&](const std::string& t) { said += t; });
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups.at("C").size(), 2u);
    EXPECT_EQ(groups.at("C")[1]->label, "C2");
    EXPECT_EQ(said, "Error: empty site detected!\n");
}

TEST(VLRefinementCrystal, LatticeAbsences) {
    auto c = centrosymmetricCell(0, 0, 0);
    c->ltyp = 'R';
    c->gamma = 120.0;
    EXPECT_TRUE(isRefinementLatticeAbsence(*c, 1, 0, 0));
    EXPECT_FALSE(isRefinementLatticeAbsence(*c, 1, 0, 1));
    c->gamma = c->beta; // rhombohedral axes
    EXPECT_FALSE(isRefinementLatticeAbsence(*c, 1, 0, 0));
    c->ltyp = 'F';
    EXPECT_FALSE(isRefinementLatticeAbsence(*c, 1, 1, 1));
    EXPECT_FALSE(isRefinementLatticeAbsence(*c, 2, 0, 0));
    EXPECT_TRUE(isRefinementLatticeAbsence(*c, 1, 1, 0));
}

TEST(VLRefinementCrystal, UnitCellVolumeErrorPropagatesTheCellUncertainties) {
    auto c = centrosymmetricCell(0, 0, 0);
    c->a = 5.1;
    c->b = 6.3;
    c->c = 7.2;
    c->alpha = 82.0;
    c->beta = 97.0;
    c->gamma = 104.0;
    refinementReciprocalCell(*c);
    c->errors = {0, 0, 0, 0.002, 0.003, 0.001, 0.01, 0.02, 0.015}; // Å, and radians for the angles
    // Central differences of V(a, b, c, α, β, γ).
    auto volume = [](double a, double b, double cc, double al, double be, double ga) {
        const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
        return a * b * cc * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    };
    const double k = 0.0174532925199;
    double p[6] = {c->a, c->b, c->c, c->alpha * k, c->beta * k, c->gamma * k};
    const double sigma[6] = {0.002, 0.003, 0.001, 0.01, 0.02, 0.015};
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) {
        double up[6], down[6];
        std::copy(p, p + 6, up);
        std::copy(p, p + 6, down);
        up[i] += 1e-6;
        down[i] -= 1e-6;
        const double d = (volume(up[0], up[1], up[2], up[3], up[4], up[5]) -
                          volume(down[0], down[1], down[2], down[3], down[4], down[5])) / 2e-6;
        sum += d * d * sigma[i] * sigma[i];
    }
    EXPECT_NEAR(unitCellVolumeError(*c), std::sqrt(sum), 1e-6 * std::sqrt(sum));
}

TEST(VLRefinementCrystal, PhaseFractions) {
    EXPECT_FALSE(computePhaseFractions({}));
    auto a = centrosymmetricCell(0.1, 0.2, 0.3);
    auto b = centrosymmetricCell(0.1, 0.2, 0.3);
    expandRefinementSites(*a);
    expandRefinementSites(*b);
    a->weightFraction = 0.3;
    a->volumeFraction = 0.7;
    VLRefinementCrystal* one[] = {a.get()};
    EXPECT_TRUE(computePhaseFractions(one));
    EXPECT_EQ(a->weightFraction, 1.0);
    EXPECT_EQ(a->volumeFraction, 0.7); // not written for one phase
    a->scale = b->scale = 2.0;
    a->errors.scale = b->errors.scale = 0.1;
    VLRefinementCrystal* two[] = {a.get(), b.get()};
    EXPECT_TRUE(computePhaseFractions(two));
    EXPECT_DOUBLE_EQ(a->weightFraction, 0.5);
    EXPECT_DOUBLE_EQ(b->volumeFraction, 0.5);
    EXPECT_NEAR(a->errors.weightFraction, 0.0, 1e-15);
    // A phase twice as dense with the same scale carries two thirds of the weight.
    b->sites[0]->occupants[0]->occupancy = 2.0;
    b->errors.scale = 0.0;
    EXPECT_TRUE(computePhaseFractions(two));
    EXPECT_NEAR(b->weightFraction, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(a->volumeFraction, 0.5, 1e-12);
    EXPECT_GT(a->errors.weightFraction, 0.0);
}

TEST(VLRefinementCrystal, MarchDollaseNormalisationUsesTheCorrectionsR) {
    // With the plate axis along c, the weights of a reflexion average over
    // orientations to one for either form of r: the normalisation and the
    // correction take the same r.
    for (int type : {1, 2}) {
        auto c = centrosymmetricCell(0, 0, 0);
        c->usePreferredOrientation = true;
        c->preferredOrientationType = type;
        c->preferredOrientationAmount = 0.3;
        const double r = marchDollaseR(*c);
        EXPECT_DOUBLE_EQ(r, type == 1 ? 0.7 : 1.0 / 0.7);
        computeMarchDollaseNormalisation(*c);
        // Orientations uniform over the sphere: α has the density sin α, so with
        // u = cos α the mean of (r² cos²α + sin²α / r)^(−3/2), times the
        // normalisation, is ∫₀¹ ... du = 1.
        double mean = 0.0;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            const double cc = (i + 0.5) / n, s2 = 1.0 - cc * cc;
            mean += std::pow(r * r * cc * cc + s2 / r, -1.5) / n;
        }
        EXPECT_NEAR(mean * c->normalizationForMarchEquation, 1.0, 1e-6);
    }
}

} // namespace

// B = 8π²U and the factor is exp(−B sin²θ/λ²) = exp(−B/4d²); an isotropic
// tensor in a cubic cell gives the same factor in its anisotropic form.
TEST(VLRefinementCrystal, DisplacementFactorIsTheDebyeWallerFactor) {
    const double a = 5.0, u = 0.012;
    VLRefinementThermalEllipsoidUij iso;
    iso.uIso = u;
    VLRefinementThermalEllipsoidUij ani;
    ani.isAnisotropic = true;
    ani.uAni.m11 = ani.uAni.m22 = ani.uAni.m33 = u;
    for (const auto& hkl : {std::array{1, 0, 0}, std::array{2, 1, 0}, std::array{3, -2, 4}}) {
        const double d = a / std::sqrt(double(hkl[0] * hkl[0] + hkl[1] * hkl[1] + hkl[2] * hkl[2]));
        const double b = 8.0 * M_PI * M_PI * u;
        const double expected = std::exp(-b / (4.0 * d * d));
        EXPECT_NEAR(refinementDisplacementFactor(iso, hkl[0], hkl[1], hkl[2], d, 1 / a, 1 / a, 1 / a), expected, 1e-14);
        EXPECT_NEAR(refinementDisplacementFactor(ani, hkl[0], hkl[1], hkl[2], d, 1 / a, 1 / a, 1 / a), expected, 1e-14);
    }
}
