// Isotropic and anisotropic displacement related through the cell metric.
// The reference values come from an independent crystallographic library
// (cctbx adptbx: u_cif_as_u_star then u_star_as_u_iso for Ueq; u_iso_as_u_star
// then u_star_as_u_cif for the tensor of an isotropic U).
#include "refinement/control/DisplacementMetric.h"
#include "refinement/control/VLRefinementParameterKinds.h"
#include "crystal/TWThermalEllipsoid.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/control/TriclinicPhase.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

namespace {

using velmora::test::makeSite;
using velmora::test::makeStructure;

// One cell with two unrelated checks: uij should reduce to ueq, and uiso should expand to
// isotropicTensor. The uiso field is not derived from uij.
struct Reference {
    const char* name;
    DisplacementCell cell;
    std::array<double, 6> uij; // U11 U22 U33 U23 U13 U12
    double ueq;
    double uiso;
    std::array<double, 6> isotropicTensor; // of uiso, U11 U22 U33 U23 U13 U12
};

// The off-diagonal terms of an isotropic tensor are Uiso times the cosine of the reciprocal angle.
// For the monoclinic cell that angle is 180 - 105 = 75 degrees, so U13 = 0.02 * 0.258819 =
// 0.005176; for the hexagonal cell U12 = 0.01 * cos 60 = 0.005.
const Reference kReferences[] = {
    {"monoclinic", {9.0, 8.0, 7.0, 90, 105, 90}, {0.012, 0.018, 0.025, 0.0, 0.004, 0.0}, 0.018479089716, 0.02,
     {0.02, 0.02, 0.02, 0.0, 0.005176380902, 0.0}},
    {"triclinic", {5.1, 6.3, 7.2, 78.0, 95.5, 103.0}, {0.011, 0.017, 0.023, -0.002, 0.003, 0.001}, 0.017444594702,
     0.015, {0.015, 0.015, 0.015, -0.002882061743, 0.000772378732, 0.003158600838}},
    {"hexagonal", {4.0, 4.0, 20.0, 90, 90, 120}, {0.010, 0.010, 0.020, 0.0, 0.0, 0.005}, 0.013333333333, 0.01,
     {0.01, 0.01, 0.01, 0.0, 0.0, 0.005}},
};

// Together these turn a position in the order U11 U22 U33 U23 U13 U12 into a matrix element:
// position 3 is row 1, column 2, which is U23.
constexpr int kRow[6] = {0, 1, 2, 1, 0, 0};
constexpr int kColumn[6] = {0, 1, 2, 2, 2, 1};

MatrixRec tensor(const std::array<double, 6>& u) {
    MatrixRec m{};
    // Writes both halves at once, since code that sums over the full matrix needs it symmetric.
    for (int i = 0; i < 6; ++i) m.m[kRow[i]][kColumn[i]] = m.m[kColumn[i]][kRow[i]] = u[static_cast<std::size_t>(i)];
    return m;
}

std::unique_ptr<VLRefinementCrystal> phaseWithCell(const DisplacementCell& c) {
    return velmora::test::phaseWithCell(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
}

// Builds the least a conversion needs: a label and an ellipsoid marked anisotropic. The caller
// owns the site and has to clear the flag for an isotropic start.
std::unique_ptr<VLRefinementSite> siteWithTensor(const MatrixRec& u) {
    auto site = std::make_unique<VLRefinementSite>();
    site->label = "Fe1";
    site->thermalEllipsoid = std::make_unique<VLRefinementThermalEllipsoidUij>();
    site->thermalEllipsoid->uAni = u;
    site->thermalEllipsoid->isAnisotropic = true;
    return site;
}

} // namespace

TEST(DisplacementMetric, MatchesTheReferenceLibrary) {
    for (const Reference& r : kReferences) {
        // The plain mean of the diagonal would give 0.018333 for the monoclinic row instead of
        // 0.018479, so this tolerance detects a missing cell metric. The hexagonal row alone would
        // not, as both ways give 0.013333.
        EXPECT_NEAR(equivalentIsotropicDisplacement(r.cell, tensor(r.uij)), r.ueq, 1e-11) << r.name;
        const MatrixRec u = anisotropicDisplacementForIsotropic(r.cell, r.uiso);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(u.m[kRow[i]][kColumn[i]], r.isotropicTensor[static_cast<std::size_t>(i)], 1e-11)
                << r.name << " U" << i + 1;
            // The two halves must be identical, not merely close.
            EXPECT_EQ(u.m[kRow[i]][kColumn[i]], u.m[kColumn[i]][kRow[i]]);
        }
    }
}

TEST(DisplacementMetric, ConvertingASiteToUisoGivesTheMetricUeq) {
    for (const Reference& r : kReferences) {
        auto phase = phaseWithCell(r.cell);
        auto site = siteWithTensor(tensor(r.uij));
        // Asking for the parameter of an anisotropic site already performs the reduction to Uiso.
        // The next two checks show the result both in the parameter and in the site itself.
        auto uiso = VLRefinementDisplacementParameter::displacementParameters("Fe1", phase.get(), site.get(), nullptr);
        EXPECT_NEAR(uiso->value(), r.ueq, 1e-11) << r.name;
        EXPECT_NEAR(site->thermalEllipsoid->uIso, r.ueq, 1e-11) << r.name;
    }
}

TEST(DisplacementMetric, ConvertingASiteToUijKeepsEveryDisplacementFactor) {
    // The exponents of the textbook factors: 2π²·Uiso/d² for the isotropic
    // site and 2π² Σ hᵢhⱼ a*ᵢa*ⱼ Uᵢⱼ for the anisotropic one.
    const int indices[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, -1}, {2, 1, -3}, {-1, 2, 2}, {3, -1, 1}};
    for (const Reference& r : kReferences) {
        auto phase = phaseWithCell(r.cell);
        auto site = siteWithTensor(MatrixRec{});
        // The helper marks its site anisotropic; clearing the flag makes the parameter start as a
        // Uiso.
        site->thermalEllipsoid->isAnisotropic = false;
        auto uiso = VLRefinementDisplacementParameter::displacementParameters("Fe1", phase.get(), site.get(), nullptr);
        uiso->setValue(r.uiso);
        // setValue changes the parameter, and this call carries the value to the site, so the two
        // agree before the conversion.
        uiso->updatePointedToValue();
        uiso->convertToUij();
        ASSERT_TRUE(site->thermalEllipsoid->isAnisotropic);
        // The six children follow the same order as the reference tensor, U11 U22 U33 U23 U13 U12.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR((*uiso->children())[static_cast<std::size_t>(i)]->value(),
                        r.isotropicTensor[static_cast<std::size_t>(i)], 1e-11)
                << r.name << " U" << i + 1;
        const MatrixRec& u = site->thermalEllipsoid->uAni;
        // The tensor components refer to axes scaled by the reciprocal lengths, so the anisotropic
        // sum needs these factors, while the metric tensor of the isotropic sum already contains
        // them.
        const double as[3] = {phase->aStar, phase->bStar, phase->cStar};
        const MatrixRec& g = phase->reciprocalMetricTensor;
        for (const auto& hkl : indices) {
            double isotropic = 0.0, anisotropic = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // The common factor 2π² is left out of both sums. Summing h, k and l over the
                    // reciprocal metric gives 1/d², so this adds up to Uiso/d².
                    isotropic += hkl[i] * hkl[j] * g.m[i][j] * r.uiso;
                    anisotropic += hkl[i] * hkl[j] * as[i] * as[j] * u.m[i][j];
                }
            // The tolerance is relative because 1/d² differs widely between the indices. The
            // isotropic sum is positive for each of them, so the bound never falls to zero.
            EXPECT_NEAR(anisotropic, isotropic, 1e-10 * isotropic) << r.name << " " << hkl[0] << hkl[1] << hkl[2];
        }
        // And back: the same Uiso.
        uiso->convertToUiso();
        EXPECT_NEAR(uiso->value(), r.uiso, 1e-14) << r.name;
    }
}

TEST(DisplacementMetric, ConvertingATriclinicSiteKeepsTheEnginesIntensities) {
    auto crystal = makeStructure("P -1", {5.1, 6.3, 7.2, 78.0, 95.5, 103.0},
                                 {makeSite("Fe1", 0.12, 0.23, 0.31, "Fe"), makeSite("O1", 0.31, 0.07, 0.66, "O")});
    // Both sites begin with the same isotropic value, and only the first is converted later, so
    // any change in intensity comes from that conversion.
    for (const auto& site : crystal->sites()) site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.015));
    crystal->setUseEllipsoids(true);
    auto phase = createRefinementCrystal(crystal.get());
    ASSERT_TRUE(phase);
    auto profile = createRefinementProfile(1, 2, 0, 1.5406, 10, 90);
    ASSERT_TRUE(generateRefinementReflexions(*phase, *profile));
    std::map<std::array<int, 3>, double> before;
    // Copied by index triple, because the second generation works on the same phase and its
    // reflexions.
    for (const auto& r : phase->reflexions) before[{r.h, r.k, r.l}] = r.intensity;
    // Guards against a comparison that passes because few or no reflexions were generated.
    ASSERT_GT(before.size(), 20u);

    VLRefinementSite* site = phase->sites[0].get();
    auto uiso = VLRefinementDisplacementParameter::displacementParameters(site->label, phase.get(), site, nullptr);
    ASSERT_NEAR(uiso->value(), 0.015, 1e-15);
    uiso->convertToUij();
    ASSERT_TRUE(site->thermalEllipsoid->isAnisotropic);
    // An oblique cell needs off-diagonal terms even for isotropic motion. The triclinic reference
    // row has this cell and Uiso, and its U23 is about -0.00288; a purely diagonal tensor would
    // describe a different displacement.
    ASSERT_NE(site->thermalEllipsoid->uAni.m23, 0.0);
    // Intensities are computed here, so the new tensor shows only after generating again.
    ASSERT_TRUE(generateRefinementReflexions(*phase, *profile));
    // With equal counts, and at() throwing for an unknown index triple, the loop compares matching
    // reflexions rather than skipping strangers.
    ASSERT_EQ(phase->reflexions.size(), before.size());
    for (const auto& r : phase->reflexions)
        EXPECT_NEAR(r.intensity, before.at({r.h, r.k, r.l}), 1e-9 * before.at({r.h, r.k, r.l}))
            << r.h << " " << r.k << " " << r.l;
}
