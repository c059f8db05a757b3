// The analytic intensity derivatives against central differences of the
// engine's own intensities, for every kind of structural parameter and for
// the cell, on low-symmetry structures whose sites lie on special positions
// (and a trigonal one whose operators mix coordinates, such as x − y), for
// X-rays, neutrons and time of flight.
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using velmora::test::makeSite;
using velmora::test::makeStructure;

struct Fixture {
    std::shared_ptr<VLCrystal> crystal;
    std::unique_ptr<VLRefinementCrystal> record;
    std::unique_ptr<VLRefinementProfile> profile;
};

std::shared_ptr<VLSite> withU(std::shared_ptr<VLSite> site, const MatrixRec& u) {
    site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(u));
    return site;
}

std::shared_ptr<VLSite> withUiso(std::shared_ptr<VLSite> site, double u) {
    site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(u));
    return site;
}

const MatrixRec kU = makeMatrixRec(0.012, 0.002, -0.003, 0.002, 0.015, 0.001, -0.003, 0.001, 0.009);

Fixture monoclinic() {
    // P 21/m: M on the mirror (x, 1/4, z) with two occupants, O1 general, O2 on a centre.
    auto m = makeSite("M", 0.13, 0.25, 0.71, "Fe", 0.6);
    m->addOccupant(std::make_shared<VLSiteOccupant>("Ni", 0.4));
    Fixture f;
    f.crystal = makeStructure("P 1 21/m 1", {6.1, 7.2, 5.3, 90, 103, 90},
                              {withU(m, kU), withUiso(makeSite("O1", 0.31, 0.07, 0.22, "O"), 0.011),
                               withUiso(makeSite("O2", 0.0, 0.0, 0.5, "O", 0.9), 0.02)});
    f.record = createRefinementCrystal(f.crystal.get());
    f.profile = createRefinementProfile(1, VLRadiationType::XRays, 0, 1.5406, 5, 150);
    f.profile->isDualWavelength = true;
    f.profile->lambda2 = 1.5444;
    f.profile->lambdaRatio = 2.0;
    return f;
}

Fixture trigonal() {
    // P -3 m 1: A on (x, −x, z), B general; neutrons, with preferred orientation.
    Fixture f;
    f.crystal = makeStructure("P -3 m 1", {5.0, 5.0, 7.0, 90, 90, 120},
                              {withU(makeSite("A", 0.2, 0.8, 0.3, "Ti"),
                                     makeMatrixRec(0.01, 0.005, 0.001, 0.005, 0.01, -0.001, 0.001, -0.001, 0.02)),
                               withUiso(makeSite("B", 0.13, 0.31, 0.27, "O"), 0.015)});
    f.crystal->setUsePreferredOrientation(true);
    f.crystal->setPreferredOrientationVector(makeVectorRec(0, 0, 1));
    f.crystal->setPreferredOrientationAmount(0.2);
    f.record = createRefinementCrystal(f.crystal.get());
    f.profile = createRefinementProfile(2, VLRadiationType::Neutrons, 0, 1.4, 5, 150);
    return f;
}

Fixture timeOfFlight() {
    // The monoclinic structure on a time-of-flight instrument (detector at 145° 2θ).
    Fixture f = monoclinic();
    f.profile = createRefinementProfile(4, VLRadiationType::Neutrons, 3, 0.0, 1, 20);
    f.profile->twoTheta = 145.0;
    return f;
}

// The intensities of the given reflexions for the record as it stands.
std::vector<double> intensities(VLRefinementCrystal& x, const VLRefinementProfile& p,
                                std::vector<VLRefinementReflexion> list) {
    expandRefinementSites(x);
    prepareRefinementStructure(x, 30, 30, 30);
    std::vector<double> out;
    for (VLRefinementReflexion& r : list) {
        refinementReflexionIntensity(x, r, p);
        out.push_back(r.intensity);
    }
    return out;
}

struct Parameter {
    std::string name;
    double* value;
    double* mirror; // the other half of a symmetric tensor entry, or none
    // The analytic derivative of one reflexion and the row of the bulk form.
    std::function<double(const VLRefinementReflexion&)> analytic;
    std::function<double(const SiteIntensityDerivatives&)> bulk;
    std::size_t site;
};

std::vector<Parameter> parameters(VLRefinementCrystal& x, const VLRefinementProfile& p) {
    std::vector<Parameter> list;
    for (std::size_t s = 0; s < x.sites.size(); ++s) {
        VLRefinementSite& site = *x.sites[s];
        double* coordinates[3] = {&site.x, &site.y, &site.z};
        for (int axis = 0; axis < 3; ++axis)
            list.push_back({site.label + " " + "xyz"[axis], coordinates[axis], nullptr,
                            [&x, &p, &site, axis](const VLRefinementReflexion& r) {
                                return intensityDerivativeWrtCoordinate(x, r, p, site, axis);
                            },
                            [axis](const SiteIntensityDerivatives& d) { return d.coordinate[axis]; }, s});
        for (std::size_t o = 0; o < site.occupants.size(); ++o) {
            VLRefinementSiteOccupant& occupant = *site.occupants[o];
            list.push_back({site.label + " occupancy " + occupant.symbol, &occupant.occupancy, nullptr,
                            [&x, &p, &site, &occupant](const VLRefinementReflexion& r) {
                                return intensityDerivativeWrtOccupancy(x, r, p, site, occupant);
                            },
                            [o](const SiteIntensityDerivatives& d) { return d.occupancy[o]; }, s});
        }
        VLRefinementThermalEllipsoidUij& e = *site.thermalEllipsoid;
        if (e.isAnisotropic) {
            static constexpr int kIndex[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
            for (int type = 1; type <= 6; ++type) {
                const int i = kIndex[type - 1][0], j = kIndex[type - 1][1];
                list.push_back({site.label + " U" + std::to_string(type), &e.uAni.m[i][j],
                                i == j ? nullptr : &e.uAni.m[j][i],
                                [&x, &p, &site, type](const VLRefinementReflexion& r) {
                                    return intensityDerivativeWrtUij(x, r, p, site, type);
                                },
                                [type](const SiteIntensityDerivatives& d) { return d.uij[type - 1]; }, s});
            }
        } else {
            list.push_back({site.label + " Uiso", &e.uIso, nullptr,
                            [&x, &p, &site, &e](const VLRefinementReflexion& r) {
                                return intensityDerivativeWrtUiso(x, r, p, site, e.uIso);
                            },
                            [](const SiteIntensityDerivatives& d) { return d.uIso; }, s});
        }
    }
    return list;
}

TEST(IntensityDerivatives, AgreeWithCentralDifferencesForEveryParameterKind) {
    for (Fixture (*make)() : {&monoclinic, &trigonal, &timeOfFlight}) {
        Fixture f = make();
        ASSERT_TRUE(f.record);
        VLRefinementCrystal& x = *f.record;
        const VLRefinementProfile& p = *f.profile;
        ASSERT_TRUE(generateRefinementReflexions(x, p));
        SCOPED_TRACE(x.spaceGroupSymbol + ", simulation type " + std::to_string(p.simulationType));
        // Every site but the general ones lies on a special position.
        EXPECT_LT(x.sites[0]->atoms.size(), x.operators.size());
        // Time of flight reaches d = 0.1 Å: its reflexions above 0.6 Å stand for it.
        std::vector<VLRefinementReflexion> list;
        for (std::size_t i = 0; i < x.reflexions.size(); i += 3)
            if (p.simulationType != 4 || x.reflexions[i].dSpacing > 0.6) list.push_back(x.reflexions[i]);
        ASSERT_GT(list.size(), 20u);
        const double largest = x.maxIntensity;

        // The bulk form, once per reflexion at the current values.
        std::vector<std::vector<SiteIntensityDerivatives>> bulk(list.size());
        std::vector<double> scratch;
        std::vector<velmora::SiteFactorTerms> terms;
        for (std::size_t i = 0; i < list.size(); ++i) {
            bulk[i].resize(x.sites.size());
            intensityDerivativesForReflexion(x, list[i], p, scratch, terms, bulk[i]);
        }

        for (const Parameter& q : parameters(x, p)) {
            SCOPED_TRACE(q.name);
            // Coordinates step past the snapping of |x| < 1e-5 to 0 by the site expansion.
            const bool coordinate = q.value == &x.sites[q.site]->x || q.value == &x.sites[q.site]->y ||
                                    q.value == &x.sites[q.site]->z;
            const double h = coordinate ? 2e-5 : 1e-6, v0 = *q.value;
            auto set = [&](double v) {
                *q.value = v;
                if (q.mirror) *q.mirror = v;
            };
            set(v0 + h);
            const std::vector<double> up = intensities(x, p, list);
            set(v0 - h);
            const std::vector<double> down = intensities(x, p, list);
            set(v0);
            intensities(x, p, list);
            double biggest = 0.0;
            std::vector<double> numeric(list.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                numeric[i] = (up[i] - down[i]) / (2.0 * h);
                biggest = std::max(biggest, std::fabs(numeric[i]));
            }
            EXPECT_GT(biggest, 1e-3 * largest); // the parameter matters
            for (std::size_t i = 0; i < list.size(); ++i) {
                const double tolerance = 1e-5 * biggest + 1e-9 * largest;
                EXPECT_NEAR(q.analytic(list[i]), numeric[i], tolerance)
                    << list[i].h << " " << list[i].k << " " << list[i].l << (list[i].isSecondWavelength ? " (λ2)" : "");
                EXPECT_NEAR(q.bulk(bulk[i][q.site]), numeric[i], tolerance);
            }
        }
    }
}

namespace {

Fixture neutrons() {
    // The monoclinic structure on constant-wavelength neutrons.
    Fixture f = monoclinic();
    f.profile = createRefinementProfile(2, VLRadiationType::Neutrons, 0, 1.594, 5, 150);
    return f;
}

// P −1 with three sites (one anisotropic, one on a centre of symmetry) and
// preferred orientation: plates normal to (0 1 1) (axis type 1) or needles
// along [1 0 1] (type 2), so the March–Dollase weight changes with the cell
// through the angles between the planes and the axis.
Fixture triclinic(int axisType) {
    Fixture f;
    f.crystal = makeStructure("P -1", {5.3, 6.1, 7.4, 82, 97, 104},
                              {withU(makeSite("Ca1", 0.21, 0.37, 0.13, "Ca"), kU),
                               withUiso(makeSite("O1", 0.31, 0.07, 0.62, "O"), 0.011),
                               withUiso(makeSite("Si1", 0.5, 0.0, 0.5, "Si"), 0.006)});
    f.crystal->setUsePreferredOrientation(true);
    f.crystal->setPreferredOrientationType(axisType);
    f.crystal->setPreferredOrientationVectorType(axisType);
    f.crystal->setPreferredOrientationVector(axisType == 2 ? makeVectorRec(1, 0, 1) : makeVectorRec(0, 1, 1));
    f.crystal->setPreferredOrientationAmount(0.3);
    f.record = createRefinementCrystal(f.crystal.get());
    f.profile = createRefinementProfile(1, VLRadiationType::XRays, 0, 1.5406, 5, 150);
    return f;
}

// The engine's intensities of the reflexions at the record's cell as it
// stands: reciprocal cell and metric, each reflexion's d, then the structure
// and the intensities.
std::vector<double> intensitiesAtCell(VLRefinementCrystal& x, const VLRefinementProfile& p,
                                      std::vector<VLRefinementReflexion> list) {
    refinementReciprocalCell(x);
    refinementMetricTensors(x);
    for (VLRefinementReflexion& r : list) r.dSpacing = refinementDSpacingForIndices(x, r.h, r.k, r.l);
    return intensities(x, p, list);
}

} // namespace

TEST(IntensityDerivatives, CellDerivativesAgreeWithCentralDifferencesOfTheEngineIntensities) {
    // Every factor of the intensity changes with the cell: the Lorentz-
    // polarisation factor through d, 1/V², the X-ray scattering factors
    // through sin θ/λ = 1/2d, the isotropic displacement through d, the
    // anisotropic one through a*, b*, c*, and the March–Dollase weight. Each
    // entry of the unit-cell table ("Ratio" too), the bulk form and the single
    // function against central differences of the intensities, over every
    // reflexion (for time of flight those above 0.6 Å).
    struct Case {
        const char* name;
        Fixture (*make)();
    };
    const Case cases[] = {{"X-rays with two wavelengths", &monoclinic},
                          {"neutrons", &neutrons},
                          {"time of flight", &timeOfFlight},
                          {"plates", [] { return triclinic(1); }},
                          {"needles", [] { return triclinic(2); }}};
    const auto table = createUnitCellDerivativeTable();
    ASSERT_TRUE(table);
    const char* const names[velmora::kIntensityParameterCount] = {"a",    "b",     "c",    "alpha",
                                                                  "beta", "gamma", "Ratio"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = c.make();
        ASSERT_TRUE(f.record);
        VLRefinementCrystal& x = *f.record;
        VLRefinementProfile& p = *f.profile;
        ASSERT_TRUE(generateRefinementReflexions(x, p));
        std::vector<VLRefinementReflexion> list;
        for (const VLRefinementReflexion& r : x.reflexions)
            if (p.simulationType != 4 || r.dSpacing > 0.6) list.push_back(r);
        ASSERT_GT(list.size(), 100u);

        using Row = std::array<double, velmora::kIntensityParameterCount>;
        std::vector<Row> single(list.size()), bulk(list.size());
        std::vector<double> scratch;
        std::vector<velmora::SiteFactorTerms> terms;
        std::vector<SiteIntensityDerivatives> rows(x.sites.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            single[i] = cellIntensityDerivatives(x, list[i], p, scratch, terms);
            intensityDerivativesForReflexion(x, list[i], p, scratch, terms, rows, bulk[i]);
        }

        double* const values[velmora::kIntensityParameterCount] = {&x.a,    &x.b,     &x.c,          &x.alpha,
                                                                   &x.beta, &x.gamma, &p.lambdaRatio};
        for (int k = 0; k < velmora::kIntensityParameterCount; ++k) {
            SCOPED_TRACE(names[k]);
            const bool angle = k >= 3 && k < 6;
            const double h = angle ? 1e-4 : 1e-5, v0 = *values[k]; // degrees, Å or a ratio
            // Central differences at steps h and h/2, extrapolated (error of order h⁴): the
            // reflexions near 2θ = 180° change steeply.
            auto difference = [&](double step) {
                *values[k] = v0 + step;
                const std::vector<double> up = intensitiesAtCell(x, p, list);
                *values[k] = v0 - step;
                const std::vector<double> down = intensitiesAtCell(x, p, list);
                std::vector<double> out(list.size());
                for (std::size_t i = 0; i < list.size(); ++i) out[i] = (up[i] - down[i]) / (2.0 * step);
                return out;
            };
            const std::vector<double> wide = difference(h), narrow = difference(0.5 * h);
            *values[k] = v0;
            intensitiesAtCell(x, p, list);
            std::vector<double> numeric(list.size());
            double biggest = 0.0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                numeric[i] =
                    (4.0 * narrow[i] - wide[i]) / 3.0 * (angle ? 180.0 / 3.14159265358979323846 : 1.0);
                biggest = std::max(biggest, std::fabs(numeric[i]));
            }
            const auto entry = hashTableLookup(table.get(), names[k]);
            ASSERT_NE(entry, nullptr);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const VLRefinementReflexion& r = list[i];
                const double tolerance = 1e-7 * biggest + 1e-7 * std::fabs(numeric[i]);
                EXPECT_NEAR(single[i][k], numeric[i], tolerance)
                    << r.h << " " << r.k << " " << r.l << (r.isSecondWavelength ? " (λ2)" : "") << " d "
                    << r.dSpacing;
                EXPECT_EQ(bulk[i][k], single[i][k]);
                EXPECT_EQ(entry(x, r, p), single[i][k]);
            }
        }
    }
}

TEST(IntensityDerivatives, EdgeCases) {
    Fixture f = monoclinic();
    VLRefinementCrystal& x = *f.record;
    ASSERT_TRUE(generateRefinementReflexions(x, *f.profile));
    const VLRefinementReflexion& r = x.reflexions[2];
    std::string said;
    EXPECT_EQ(intensityDerivativeWrtCoordinate(x, r, *f.profile, *x.sites[1], 3,
                                               [&](const std::string& t) { said += t; }),
              0.0);
    EXPECT_EQ(said, "Invalid siteAxis supplied to partial derivative!\n");
    EXPECT_EQ(intensityDerivativeWrtUij(x, r, *f.profile, *x.sites[0], 7), 0.0);
    // At occupancy 0 an occupant adds nothing and its derivative is 0.
    x.sites[0]->occupants[1]->occupancy = 0.0;
    prepareRefinementStructure(x, 30, 30, 30);
    EXPECT_EQ(intensityDerivativeWrtOccupancy(x, r, *f.profile, *x.sites[0], *x.sites[0]->occupants[1]), 0.0);
}

} // namespace
