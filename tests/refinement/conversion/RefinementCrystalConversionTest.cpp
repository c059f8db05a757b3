// Crystals converted into engine records: the engine's reflexions and
// intensities are the simulation's, the conversion keeps what it carries in
// both directions, the floating origin of polar groups is pinned and the
// displacement constraints of special positions are those of an independent
// crystallographic library.
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velmora::test::Cell;
using velmora::test::makeSite;
using velmora::test::makeStructure;

// Changes the site it is given and returns the same pointer, so a makeSite call can be wrapped in
// place. A caller that keeps its own pointer sees the new ellipsoid too.
std::shared_ptr<VLSite> isotropic(std::shared_ptr<VLSite> site, double u) {
    site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(u));
    return site;
}

// The tensor counterpart of isotropic. The matrix must be symmetric, because both halves of each
// off-diagonal pair are passed in, and it replaces the site's whole ellipsoid.
std::shared_ptr<VLSite> anisotropic(std::shared_ptr<VLSite> site, const MatrixRec& u) {
    site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(u));
    return site;
}

// One row of test input, kept as plain data so that build can make a fresh crystal from it for
// each combination of settings. originChoice goes to makeStructure unchanged: 2 for the tetragonal
// row, 0 for the others.
struct Structure {
    const char* name;
    const char* symbol;
    Cell cell;
    int originChoice;
    std::vector<std::tuple<const char*, double, double, double, const char*, double, double>> sites; // label x y z element occupancy Uiso
};

// One structure of each crystal system, with sites on special and general positions,
// and a polar group without a centre of symmetry.
const std::vector<Structure>& structures() {
    // Built on the first call and kept for the whole run, so references to its elements stay
    // valid. The order matters: the second-wavelength test takes element 1 and expects the
    // monoclinic structure there, so new rows belong at the end.
    static const std::vector<Structure> list = {
        {"triclinic", "P -1", {5.1, 6.2, 7.3, 81, 97, 103}, 0,
         {{"Si1", 0.12, 0.23, 0.31, "Si", 1.0, 0.01}, {"O1", 0.5, 0.5, 0.0, "O", 1.0, 0.02}}},
        {"monoclinic", "P 1 21/c 1", {7.1, 8.3, 9.2, 90, 104.5, 90}, 0,
         {{"Fe1", 0.11, 0.27, 0.39, "Fe", 1.0, 0.008}, {"O1", 0.0, 0.0, 0.0, "O", 1.0, 0.015},
          {"O2", 0.33, 0.12, 0.08, "O", 0.7, 0.02}}},
        {"orthorhombic", "P n m a", {5.4, 7.6, 5.3, 90, 90, 90}, 0,
         {{"Ca1", 0.03, 0.25, 0.99, "Ca", 1.0, 0.006}, {"Ti1", 0.0, 0.0, 0.5, "Ti", 1.0, 0.004},
          {"O1", 0.29, 0.04, 0.71, "O", 1.0, 0.009}}},
        {"tetragonal", "I 41/a m d", {3.78, 3.78, 9.5, 90, 90, 90}, 2,
         {{"Ti1", 0.0, 0.75, 0.125, "Ti", 1.0, 0.005}, {"O1", 0.0, 0.75, 0.3333, "O", 1.0, 0.007}}},
        {"trigonal", "R -3 m", {3.0, 3.0, 14.1, 90, 90, 120}, 0,
         {{"Li1", 0.0, 0.0, 0.5, "Li", 1.0, 0.012}, {"Co1", 0.0, 0.0, 0.0, "Co", 1.0, 0.004},
          {"O1", 0.0, 0.0, 0.2396, "O", 1.0, 0.008}}},
        {"hexagonal", "P 63/m m c", {3.2, 3.2, 5.2, 90, 90, 120}, 0,
         {{"Zn1", 1.0 / 3.0, 2.0 / 3.0, 0.0, "Zn", 1.0, 0.01}, {"O1", 1.0 / 3.0, 2.0 / 3.0, 0.382, "O", 1.0, 0.012}}},
        {"cubic", "F m -3 m", {5.64, 5.64, 5.64, 90, 90, 90}, 0,
         {{"Na1", 0.0, 0.0, 0.0, "Na", 1.0, 0.015}, {"Cl1", 0.5, 0.5, 0.5, "Cl", 1.0, 0.013}}},
        {"polar", "P 4 m m", {3.9, 3.9, 4.1, 90, 90, 90}, 0,
         {{"Ba1", 0.0, 0.0, 0.0, "Ba", 1.0, 0.006}, {"Ti1", 0.5, 0.5, 0.52, "Ti", 1.0, 0.005}, {"O1", 0.5, 0.0, 0.48, "O", 1.0, 0.007}}},
    };
    return list;
}

std::shared_ptr<VLCrystal> build(const Structure& s, bool withAnisotropicSite) {
    VLCrystal::SiteList sites;
    bool first = true;
    for (const auto& [label, x, y, z, element, occupancy, u] : s.sites) {
        auto site = makeSite(label, x, y, z, element, occupancy);
        // The first site of the low-symmetry structures is anisotropic (a general tensor).
        if (first && withAnisotropicSite)
            sites.push_back(anisotropic(site, makeMatrixRec(u, 0.1 * u, -0.2 * u, 0.1 * u, 1.3 * u, 0.15 * u,
                                                            -0.2 * u, 0.15 * u, 0.8 * u)));
        else
            sites.push_back(isotropic(site, u));
        // Cleared on both branches, so at most one site per crystal is anisotropic and the
        // remaining ones exercise the isotropic path beside it.
        first = false;
    }
    auto crystal = makeStructure(s.symbol, s.cell, std::move(sites), s.originChoice);
    crystal->setUseEllipsoids(true);
    return crystal;
}

// The numeric values show up in the failure traces as experiment 0, 1 and 2, in this order.
enum class Experiment { XRays, Neutrons, TimeOfFlight };

// Sets up the simulation side of a comparison. Its wavelengths and detector angle must match those
// in profileFor; changing one without the other makes the intensities disagree for a reason
// unrelated to the conversion.
void configure(VLPlotSpecs& plot, Experiment e, double dMin) {
    // The list is to be limited by d spacing alone. A cap on the number of reflexions would
    // shorten the simulation's list and break the comparison of list lengths with the engine.
    plot.setRestrictNumRefs(false);
    plot.setDMin(dMin);
    plot.setMonochromatic(true);
    switch (e) {
    case Experiment::XRays:
        plot.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
        plot.setAxisType(VLAxisType::TwoTheta);
        plot.setLambda(1.5406);
        break;
    case Experiment::Neutrons:
        plot.setSimulationType(VLSimulationType::ConstantWavelengthNeutron);
        plot.setAxisType(VLAxisType::TwoTheta);
        plot.setLambda(1.594);
        break;
    case Experiment::TimeOfFlight:
        plot.setSimulationType(VLSimulationType::TimeOfFlightNeutron);
        plot.setAxisType(VLAxisType::TimeOfFlight);
        // This angle is θ in radians, while the engine's profile takes 2θ in degrees; profileFor
        // does the conversion.
        plot.setThetaTOF(1.2);
        break;
    }
}

// The engine side of the same three experiments. The first argument is the simulation type: 1 for
// X-rays, 2 for constant-wavelength neutrons and 4 for time of flight.
std::unique_ptr<VLRefinementProfile> profileFor(Experiment e) {
    switch (e) {
    case Experiment::XRays:
        return createRefinementProfile(1, VLRadiationType::XRays, 0, 1.5406, 5, 150);
    case Experiment::Neutrons:
        return createRefinementProfile(2, VLRadiationType::Neutrons, 0, 1.594, 5, 150);
    // Time of flight has no single wavelength, so 0.0 is passed and the detector angle is set
    // afterwards. With θ = 1.2 rad, 2θ is 2.4 / 0.0174533, about 137.51°.
    case Experiment::TimeOfFlight: {
        auto p = createRefinementProfile(4, VLRadiationType::Neutrons, 3, 0.0, 1, 20);
        p->twoTheta = 2.0 * 1.2 / 0.0174532925199; // the detector's θ of the simulation, as 2θ in degrees
        return p;
    }
    }
    // Reached only for a value outside the enumeration. The callers dereference the result without
    // a check, so a new enumerator needs its own case here.
    return nullptr;
}

// Runs 80 combinations. Without texture there are 8 structures, each isotropic and anisotropic, in
// 3 experiments, which gives 48; each of the two textures adds 8 structures in 2 experiments,
// which gives 32 more. Each combination builds its own crystal, record and profile, and compares
// the two reflexion lists position by position.
TEST(RefinementCrystalConversion, EngineIntensitiesAreTheSimulations) {
    // The simulation keeps d above 1.1 Å (the engine goes down to λ/2 or 0.1 Å):
    // every reflexion of the simulation is the engine's, in order, with the
    // same multiplicity, d, structure factor and intensity.
    // Textured phases too: plates normal to (001) with r = 1 − amount (type 1)
    // and needles along [110] with r = 1/(1 − amount) (type 2).
    constexpr double kDMin = 1.1;
    // Type 0 stands for no texture, and the other fields are then unused. type and axisType go to
    // separate setters: the first selects the kind of texture, the second how the axis vector is
    // read.
    struct Texture {
        int type;
        VectorRec axis;
        int axisType;
        double amount;
    };
    // By the relations above, amount 0.3 gives r = 0.7 for the plates and amount 0.25 gives r =
    // 1/0.75, about 1.333, for the needles, so the two cases lie on either side of the untextured
    // r = 1.
    const Texture textures[] = {
        {0, {}, 1, 0.0}, {1, makeVectorRec(0, 0, 1), 1, 0.3}, {2, makeVectorRec(1, 1, 0), 2, 0.25}};
    for (const Texture& t : textures)
        for (const Structure& s : structures()) {
            for (const bool aniso : {false, true}) {
                for (const Experiment e :
                     {Experiment::XRays, Experiment::Neutrons, Experiment::TimeOfFlight}) {
                    // Textured phases run only with isotropic sites and skip constant-wavelength
                    // neutrons, which keeps the number of combinations down; X-rays and time of
                    // flight still cover both kinds of profile.
                    if (t.type != 0 && (aniso || e == Experiment::Neutrons)) continue;
                    SCOPED_TRACE(std::string(s.name) + (aniso ? " anisotropic" : "") + " experiment " +
                                 std::to_string(static_cast<int>(e)) + " texture " + std::to_string(t.type));
                    auto crystal = build(s, aniso);
                    // The texture has to be set before the record is created, because the record
                    // is made from the crystal as it stands at that moment.
                    if (t.type != 0) {
                        crystal->setUsePreferredOrientation(true);
                        crystal->setPreferredOrientationType(t.type);
                        crystal->setPreferredOrientationVector(t.axis);
                        crystal->setPreferredOrientationVectorType(t.axisType);
                        crystal->setPreferredOrientationAmount(t.amount);
                    }
                    auto record = createRefinementCrystal(crystal.get());
                    ASSERT_TRUE(record);
                    VLPlotSpecs plot;
                    configure(plot, e, kDMin);
                    ASSERT_TRUE(crystal->diffractForPlot(plot, false, false, std::nullopt));
                    auto profile = profileFor(e);
                    ASSERT_TRUE(generateRefinementReflexions(*record, *profile));

                    // Holds pointers into the record's own vector, so the record must not generate
                    // its reflexions again while this list is in use.
                    std::vector<const VLRefinementReflexion*> engine;
                    // The margin of 1e-9 Å keeps rounding from deciding the case of a reflexion
                    // right at the limit: one with d = 1.1 to the last few digits is left out on
                    // the engine's side.
                    for (const VLRefinementReflexion& r : record->reflexions)
                        if (r.dSpacing > kDMin + 1e-9) engine.push_back(&r);
                    const auto& sim = crystal->refs();
                    // Must be an assertion that stops the test, since the loop below indexes both
                    // lists with the same i and would run past the end of the shorter one.
                    ASSERT_EQ(engine.size(), sim.size());
                    for (std::size_t i = 0; i < sim.size(); ++i) {
                        const VLRefinementReflexion& r = *engine[i];
                        SCOPED_TRACE(testing::Message() << sim[i].h << " " << sim[i].k << " " << sim[i].l);
                        // Comparing at equal positions checks the order and the choice of
                        // representative as well: an equivalent reflexion with other indices, or
                        // two neighbours of equal d exchanged, would fail.
                        EXPECT_EQ(std::make_tuple(r.h, r.k, r.l, r.multiplicity),
                                  std::make_tuple(sim[i].h, sim[i].k, sim[i].l, sim[i].multiplicity));
                        EXPECT_NEAR(r.dSpacing, sim[i].dSpacing, 1e-12 * sim[i].dSpacing);
                        // The tolerance is a fraction of the strongest reflexion, not of this one.
                        // A nearly extinct reflexion is a sum of terms that cancel, so its
                        // relative error can be large although its absolute error is negligible.
                        EXPECT_NEAR(r.intensity, sim[i].intensity, 1e-9 * crystal->maxIntensity());
                        EXPECT_NEAR(r.lpFactor, sim[i].lorentzPol, 1e-9 * sim[i].lorentzPol);
                    }
                }
            }
        }
}

// Simulates the crystal a second time at 1.5444 Å and checks the engine's second-wavelength copies
// against it. The anisotropic monoclinic structure is used, and reflexions are matched by their
// indices because the engine's list mixes primaries and copies.
TEST(RefinementCrystalConversion, SecondWavelengthCopiesAreTheSimulationAtTheSecondWavelength) {
    const Structure& s = structures()[1];
    auto crystal = build(s, true);
    auto record = createRefinementCrystal(crystal.get());
    auto profile = profileFor(Experiment::XRays);
    profile->isDualWavelength = true;
    profile->lambda2 = 1.5444;
    profile->lambdaRatio = 2.0;
    ASSERT_TRUE(generateRefinementReflexions(*record, *profile));

    VLPlotSpecs plot;
    configure(plot, Experiment::XRays, 1.1);
    plot.setLambda(1.5444);
    ASSERT_TRUE(crystal->diffractForPlot(plot, false, false, std::nullopt));
    // Keyed by h, k, l, so a copy is found only if the engine and the simulation chose the same
    // representative of each set of equivalent reflexions.
    std::map<std::tuple<int, int, int>, double> simulated;
    for (const VLReflexion& r : crystal->refs()) simulated[{r.h, r.k, r.l}] = r.intensity;

    int copies = 0;
    for (std::size_t i = 0; i < record->reflexions.size(); ++i) {
        const VLRefinementReflexion& r = record->reflexions[i];
        if (!r.isSecondWavelength) continue;
        ++copies;
        // Each copy follows its primary reflexion.
        ASSERT_GT(i, 0u);
        // The entry just before a copy must be a primary with the same h, so primaries and copies
        // alternate as pairs. The assertion above keeps i - 1 from wrapping around when i is 0.
        EXPECT_FALSE(record->reflexions[i - 1].isSecondWavelength);
        EXPECT_EQ(record->reflexions[i - 1].h, r.h);
        auto it = simulated.find({r.h, r.k, r.l});
        // The engine also lists reflexions below the simulation's limit of 1.1 Å. Their copies
        // have nothing to be compared with, but they have already been counted.
        if (it == simulated.end()) continue;
        // The divisor is the lambdaRatio of 2.0 set above: a reflexion simulated with intensity
        // 100 at the second wavelength appears as a copy of 50. Changing the ratio means changing
        // this divisor.
        EXPECT_NEAR(r.intensity, it->second / 2.0, 1e-9 * crystal->maxIntensity());
        // By Bragg's law the longer wavelength, 1.5444 against 1.5406 Å, diffracts the same planes
        // at a larger angle, so a copy lies to the right of its primary.
        EXPECT_GT(r.position, record->reflexions[i - 1].position);
    }
    // Without this count the loop would pass even if the engine made no copies at all.
    EXPECT_GT(copies, 10);

    // Neutrons with the flag set get no copies.
    auto neutrons = profileFor(Experiment::Neutrons);
    neutrons->isDualWavelength = true;
    neutrons->lambda2 = 1.6;
    neutrons->lambdaRatio = 2.0;
    // Uses the same record again, so this also checks that generating reflexions discards the
    // previous list: X-ray copies left over from above would fail the loop below.
    ASSERT_TRUE(generateRefinementReflexions(*record, *neutrons));
    for (const VLRefinementReflexion& r : record->reflexions) EXPECT_FALSE(r.isSecondWavelength);
}

// Takes a crystal to a record and back, then compares the fields and finally the diffraction. The
// input has two sites with the same label, one tensor, one partly occupied site and one shared by
// two elements, so that a loss in any of these shows.
TEST(RefinementCrystalConversion, RoundTripKeepsCellSitesOccupanciesAndDisplacement) {
    VLCrystal::SiteList sites;
    sites.push_back(anisotropic(makeSite("O", 0.11, 0.27, 0.39, "O"),
                                makeMatrixRec(0.011, 0.001, -0.002, 0.001, 0.013, 0.0015, -0.002, 0.0015, 0.009)));
    sites.push_back(isotropic(makeSite("O", 0.33, 0.12, 0.08, "O", 0.75), 0.02));
    auto mixed = makeSite("M", 0.0, 0.0, 0.0, "Fe", 0.6);
    mixed->addOccupant(std::make_shared<VLSiteOccupant>("Ni", 0.4));
    sites.push_back(isotropic(mixed, 0.005));
    // The crystal keeps the sites in the order they were added, O, O, M, while the record sorts
    // them by label. Indices into crystal and indices into record or back therefore mean different
    // sites.
    auto crystal = makeStructure("P 1 21/c 1", {7.1, 8.3, 9.2, 90, 104.5, 90}, std::move(sites));
    // Texture is not switched on in this test; the axis and its type are set to values that must
    // survive the conversion all the same.
    crystal->setPreferredOrientationVector(makeVectorRec(1, 0, 2));
    crystal->setPreferredOrientationVectorType(2);

    auto record = createRefinementCrystal(crystal.get());
    ASSERT_TRUE(record);
    // Labels made unique, then sorted: M, O, O2.
    ASSERT_EQ(record->sites.size(), 3u);
    EXPECT_EQ(record->sites[0]->label, "M");
    EXPECT_EQ(record->sites[1]->label, "O");
    EXPECT_EQ(record->sites[2]->label, "O2");
    EXPECT_EQ(crystal->sites()[1]->label(), "O"); // the crystal itself is not renamed
    auto profile = profileFor(Experiment::XRays);
    auto back = createCrystalFromRefinementCrystal(record.get(), profile.get());
    ASSERT_TRUE(back);
    // The profile is required for the way back: with a null one the conversion returns no crystal.
    EXPECT_FALSE(createCrystalFromRefinementCrystal(record.get(), nullptr));

    EXPECT_DOUBLE_EQ(back->a(), 7.1);
    EXPECT_DOUBLE_EQ(back->b(), 8.3);
    EXPECT_DOUBLE_EQ(back->c(), 9.2);
    EXPECT_DOUBLE_EQ(back->beta(), 104.5);
    EXPECT_NEAR(back->volume(), crystal->volume(), 1e-9);
    EXPECT_EQ(back->spaceGroupSymbol(), "P 1 21/c 1");
    EXPECT_EQ(back->geps().size(), 4u);
    EXPECT_EQ(back->preferredOrientationVectorType(), 2);
    EXPECT_DOUBLE_EQ(back->preferredOrientationVector().z, 2.0);
    ASSERT_EQ(back->sites().size(), 3u);
    // Index 0 is the mixed site M, because the crystal made back follows the record's sorted
    // order.
    const VLSite& m = *back->sites()[0];
    ASSERT_EQ(m.occupants().size(), 2u);
    EXPECT_EQ(m.occupants()[0]->symbol(), "Fe");
    EXPECT_DOUBLE_EQ(m.occupants()[0]->occupancy(), 0.6);
    EXPECT_DOUBLE_EQ(m.occupants()[1]->occupancy(), 0.4);
    // The occupants must come back with their scattering factors attached, not just their symbols;
    // the diffraction at the end of the test relies on them.
    EXPECT_TRUE(m.occupants()[0]->asf());
    EXPECT_NEAR(m.thermalEllipsoid()->uIso(), 0.005, 1e-12);
    EXPECT_FALSE(m.thermalEllipsoid()->isAnisotropic());
    const VLSite& o = *back->sites()[1];
    EXPECT_DOUBLE_EQ(o.x, 0.11);
    EXPECT_DOUBLE_EQ(o.z, 0.39);
    // This site is in a general position, so each of the four operators gives an atom of its own.
    EXPECT_EQ(o.atoms().size(), 4u);
    ASSERT_TRUE(o.thermalEllipsoid() && o.thermalEllipsoid()->isAnisotropic());
    // The tensors are read from a copy because the conversion changes each site in place. The
    // crystal in back keeps its isotropic sites as they are for the diffraction below.
    auto tensors = back->copy();
    tensors->makeAllSitesAnisotropicUij();
    const MatrixRec u = tensors->sites()[1]->thermalEllipsoid()->matrixRec();
    EXPECT_NEAR(u.m11, 0.011, 1e-12);
    EXPECT_NEAR(u.m23, 0.0015, 1e-12);
    EXPECT_NEAR(u.m13, -0.002, 1e-12);
    EXPECT_DOUBLE_EQ(back->sites()[2]->occupants()[0]->occupancy(), 0.75);

    // The crystal made back diffracts as the original.
    VLPlotSpecs plot;
    configure(plot, Experiment::XRays, 1.5);
    ASSERT_TRUE(crystal->diffractForPlot(plot, false, false, std::nullopt));
    ASSERT_TRUE(back->diffractForPlot(plot, false, false, std::nullopt));
    ASSERT_EQ(back->refs().size(), crystal->refs().size());
    for (std::size_t i = 0; i < crystal->refs().size(); ++i)
        EXPECT_NEAR(back->refs()[i].intensity, crystal->refs()[i].intensity, 1e-9 * crystal->maxIntensity());
}

namespace {

// The first crystal of a CIF file of the test data.
std::shared_ptr<VLCrystal> importedCrystal(const std::string& name) {
    // The path is put together from a directory defined at compile time, so the test does not
    // depend on the directory it is run from.
    auto importer = VLFileImporter::importerForURL(std::string(VELMORA_TEST_DATA_DIR) + "/cif/" + name);
    // Each failure gives a null pointer instead of a message; the calling test turns it into a
    // failure with its own assertion.
    if (!importer || !importer->importData()) return nullptr;
    const auto patterns = importer->patterns();
    if (!patterns) return nullptr;
    for (const auto& p : *patterns)
        if (auto cp = std::dynamic_pointer_cast<VLCrystalPattern>(p)) return cp->crystal();
    return nullptr;
}

// Compares in order, so the same operators in another sequence count as different. The size
// assertion leaves only this helper, not the calling test, which carries on after a mismatch.
void expectSameOperators(const VLCrystal::OperatorList& got, const VLCrystal::OperatorList& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Rotations are integers and must be identical. Translations are compared as they stand,
        // without reduction to one cell, so 0 and 1 would differ.
        EXPECT_TRUE(intMatrixRecsEqual(got[i]->rot(), want[i]->rot())) << "operator " << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i]->trans().xyz[k], want[i]->trans().xyz[k], 1e-12);
    }
}

} // namespace

// Follows two crystals through simulation, record, engine reflexions and back to a crystal,
// checking at each stage that the operators are the original ones and are not replaced by a
// default setting derived from the symbol.
TEST(RefinementCrystalConversion, OperatorsOfTheCrystalAreCarriedBothWays) {
    // A CIF whose operators (a two-fold axis along a+b) match no setting of
    // the tables, so its crystal keeps them under the file's symbol; and a
    // table setting at its second origin choice.
    struct Case {
        const char* name;
        std::shared_ptr<VLCrystal> crystal;
    };
    VLCrystal::SiteList tetragonal;
    tetragonal.push_back(isotropic(makeSite("Ti1", 0.0, 0.75, 0.125, "Ti"), 0.005));
    tetragonal.push_back(isotropic(makeSite("O1", 0.0, 0.75, 0.3333, "O"), 0.007));
    const Case cases[] = {
        {"own operators", importedCrystal("custom_setting.cif")},
        {"origin choice 2",
         makeStructure("I 41/a m d", {3.78, 3.78, 9.5, 90, 90, 90}, std::move(tetragonal), 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.crystal);
        VLCrystal& crystal = *c.crystal;
        VLPlotSpecs plot;
        configure(plot, Experiment::XRays, 1.1);
        // Diffraction comes before the symbol and operators are read, so the reference values are
        // those the crystal still has after it has diffracted, which is the state the way back is
        // measured against.
        ASSERT_TRUE(crystal.diffractForPlot(plot, false, false, std::nullopt));
        const std::string symbol = crystal.spaceGroupSymbol();
        const VLCrystal::OperatorList operators = crystal.geps();

        auto record = createRefinementCrystal(&crystal);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->spaceGroupSymbol, symbol);
        EXPECT_EQ(record->ltyp, crystal.ltyp());
        EXPECT_EQ(record->originChoice, crystal.originChoice());
        ASSERT_EQ(record->operators.size(), operators.size());
        // Only the rotations are compared here. The translations are checked further down, on the
        // crystal made back from this record.
        for (std::size_t i = 0; i < operators.size(); ++i)
            EXPECT_TRUE(intMatrixRecsEqual(record->operators[i]->rotation, operators[i]->rot()))
                << "operator " << i;

        // The engine's reflexions are the simulation's.
        auto profile = profileFor(Experiment::XRays);
        ASSERT_TRUE(generateRefinementReflexions(*record, *profile));
        std::vector<const VLRefinementReflexion*> engine;
        for (const VLRefinementReflexion& r : record->reflexions)
            if (r.dSpacing > 1.1 + 1e-9) engine.push_back(&r);
        const auto& sim = crystal.refs();
        ASSERT_EQ(engine.size(), sim.size());
        for (std::size_t i = 0; i < sim.size(); ++i) {
            EXPECT_EQ(std::make_tuple(engine[i]->h, engine[i]->k, engine[i]->l, engine[i]->multiplicity),
                      std::make_tuple(sim[i].h, sim[i].k, sim[i].l, sim[i].multiplicity));
            EXPECT_NEAR(engine[i]->intensity, sim[i].intensity, 1e-9 * crystal.maxIntensity());
        }

        // Back to a crystal: the same symbol, setting and operators, which it
        // keeps when it diffracts, so it diffracts as the original.
        auto back = createCrystalFromRefinementCrystal(record.get(), profile.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->spaceGroupSymbol(), symbol);
        EXPECT_EQ(back->ltyp(), crystal.ltyp());
        EXPECT_EQ(back->originChoice(), crystal.originChoice());
        // The origin shift belongs to the setting: the same operators about a shifted origin would
        // place the atoms elsewhere, so the symbol and origin choice are not enough.
        EXPECT_TRUE(vectorRecsEqualWithTolerance(back->originShift(), crystal.originShift(), 1e-12));
        ASSERT_TRUE(back->diffractForPlot(plot, false, false, std::nullopt));
        EXPECT_EQ(back->spaceGroupSymbol(), symbol);
        // The operators are compared after the crystal made back has diffracted, so a lookup by
        // symbol during diffraction that replaced them would be caught here.
        expectSameOperators(back->geps(), operators);
        ASSERT_EQ(back->refs().size(), sim.size());
        for (std::size_t i = 0; i < sim.size(); ++i) {
            EXPECT_EQ(back->refs()[i].multiplicity, sim[i].multiplicity);
            EXPECT_NEAR(back->refs()[i].intensity, sim[i].intensity, 1e-9 * crystal.maxIntensity());
        }
    }
}

// Applies each atom's recorded operator to its site again and expects to land on the atom. Site A
// lies 0.00005 from a mirror plane, so its image at 0.00005 has to be merged with 0.99995; without
// merging it would have 4 atoms instead of 2.
TEST(RefinementCrystalConversion, EveryAtomKnowsTheOperatorThatMadeIt) {
    // Coordinates near the cell edge: 0.99995 and 0.00005 are one position.
    auto crystal = makeStructure("P m m m", {4, 5, 6, 90, 90, 90},
                                 {makeSite("A", 0.99995, 0.5, 0.2, "Fe"), makeSite("B", 0.3, 0.2, 0.1, "O")});
    auto record = createRefinementCrystal(crystal.get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sites[0]->atoms.size(), 2u); // (0, 1/2, ±z)
    EXPECT_EQ(record->sites[1]->atoms.size(), 8u);
    for (const auto& site : record->sites)
        for (const VLRefinementAtomPosition& a : site->atoms) {
            // Has to stop the test, because the operator is dereferenced just below.
            ASSERT_NE(a.op, nullptr);
            EXPECT_NE(refinementOperatorForAtom(*record, a, *site), nullptr);
            const VectorRec p = refinementOperatorTransformWithShiftedOrigin(
                *a.op, makeVectorRec(site->x, site->y, site->z), record->originShift);
            // Taking off the nearest whole number removes lattice translations: an image at
            // 0.99995 against an atom stored at 0.00005 gives d = 0.9999, and 0.9999 - 1 =
            // -0.0001. That is the largest gap merging can leave here, and the tolerance of 1.1e-4
            // is just above it. The index on &a.x relies on x, y and z lying next to each other.
            for (int k = 0; k < 3; ++k) {
                double d = p.xyz[k] - (&a.x)[k];
                EXPECT_NEAR(d - std::round(d), 0.0, 1.1e-4);
            }
        }
}

// In a polar group the whole structure can slide along the polar directions without changing any
// intensity, so a refinement of all coordinates would have no unique solution. The conversion must
// fix one site along just those directions and leave the other codes alone.
TEST(RefinementCrystalConversion, PolarOriginIsPinned) {
    struct Case {
        const char* symbol;
        Cell cell;
        std::vector<std::array<double, 3>> sites;
        int pinnedSite;                // the site whose codes change
        std::array<bool, 3> pinnedAxes; // the axes pinned on it
    };
    // The rows run from three floating axes in P 1 to none in P 1 21/c 1, marked by site -1. In P
    // 4 m m and F d d 2 the pinned site is the second one, which lies on the rotation axis, and
    // not the general position listed first.
    const std::vector<Case> cases = {
        {"P 1", {5, 6, 7, 80, 85, 95}, {{0.1, 0.2, 0.3}, {0.4, 0.1, 0.7}}, 0, {true, true, true}},
        {"P 1 21 1", {5, 6, 7, 90, 100, 90}, {{0.1, 0.2, 0.3}, {0.4, 0.1, 0.7}}, 0, {false, true, false}},
        {"P 4 m m", {4, 4, 6, 90, 90, 90}, {{0.2, 0.3, 0.1}, {0.0, 0.0, 0.4}}, 1, {false, false, true}},
        {"P 31", {5, 5, 7, 90, 90, 120}, {{0.1, 0.2, 0.3}}, 0, {false, false, true}},
        {"F d d 2", {8, 9, 10, 90, 90, 90}, {{0.1, 0.2, 0.3}, {0.0, 0.0, 0.6}}, 1, {false, false, true}},
        {"P 1 21/c 1", {5, 6, 7, 90, 100, 90}, {{0.1, 0.2, 0.3}}, -1, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        VLCrystal::SiteList sites;
        // The labels S1, S2 already sort in the order of the input, so the record's sites line up
        // with the crystal's and index i means the same site in both.
        for (std::size_t i = 0; i < c.sites.size(); ++i)
            sites.push_back(makeSite("S" + std::to_string(i + 1), c.sites[i][0], c.sites[i][1], c.sites[i][2], "C"));
        auto crystal = makeStructure(c.symbol, c.cell, std::move(sites));
        // Read before the conversion, these are the codes that site symmetry alone demands; the
        // loop below allows a difference only on the pinned axes.
        const std::vector<IntVectorRec> before = crystal->symmetryConstraints();
        auto record = createRefinementCrystal(crystal.get());
        ASSERT_TRUE(record);
        for (std::size_t i = 0; i < record->sites.size(); ++i)
            for (int axis = 0; axis < 3; ++axis) {
                const bool pinned = static_cast<int>(i) == c.pinnedSite && c.pinnedAxes[static_cast<std::size_t>(axis)];
                // A pinned coordinate has code 0, meaning fixed. Checking the unpinned ones as
                // well catches a conversion that pins too many axes or the wrong site.
                EXPECT_EQ(record->sites[i]->constraints.xyz[axis], pinned ? 0 : before[i].xyz[axis])
                    << "site " << i << " axis " << axis;
            }
    }
}

// Compares the engine's relations between tensor components with reference values for sites of
// different symmetry. For example, P 6/m m m at (1/3, 2/3, 0) expects U22 = U11, U12 = U11/2, U23
// = U13 = 0 and U33 free, which leaves 2 independent components.
TEST(RefinementCrystalConversion, DisplacementConstraintsOfSpecialPositionsAgreeWithAnIndependentLibrary) {
    // From cctbx sgtbx.site_symmetry(cell, group, site).adp_constraints(),
    // printed by tools/make_uij_constraints.py: components U11 U22 U33 U23 U13
    // U12, each {source, factor}: its own index and 1 when free, factor 0 when
    // zero, otherwise factor × the free component `source`.
    struct Case {
        const char* symbol;
        Cell cell;
        std::array<double, 3> site;
        // The number of free components, checked separately from the table as a guard on the rows
        // themselves: an entry mistyped as free would no longer agree with it.
        int independent;
        std::array<UijConstraint, 6> expected;
    };
    // Computed in full precision, since a rounded 0.333 would lie off the three-fold axis and have
    // a lower site symmetry.
    constexpr double third = 1.0 / 3.0;
    const std::vector<Case> cases = {
        {"P -1", {10, 11, 12, 80, 85, 95}, {0, 0, 0}, 6, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}}},
        {"P 1 2/m 1", {6, 7, 8, 90, 100, 90}, {0.2, 0, 0.3}, 4, {{{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 0}}}},
        {"P m m m", {5, 6, 7, 90, 90, 90}, {0, 0, 0}, 3, {{{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}}}},
        {"P 4/m m m", {5, 5, 7, 90, 90, 90}, {0, 0, 0}, 2, {{{0, 1}, {0, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}}}},
        {"P 4 2 2", {5, 5, 7, 90, 90, 90}, {0.2, 0.2, 0}, 4, {{{0, 1}, {0, 1}, {2, 1}, {3, 1}, {3, -1}, {5, 1}}}},
        {"P 42/m n m", {4.6, 4.6, 2.96, 90, 90, 90}, {0.3, 0.3, 0}, 3, {{{0, 1}, {0, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 1}}}},
        {"P 6/m m m", {5, 5, 7, 90, 90, 120}, {third, 2 * third, 0}, 2, {{{0, 1}, {0, 1}, {2, 1}, {3, 0}, {4, 0}, {0, 0.5}}}},
        {"P 6/m m m", {5, 5, 7, 90, 90, 120}, {0.3, 0, 0}, 3, {{{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {1, 0.5}}}},
        {"P 6/m m m", {5, 5, 7, 90, 90, 120}, {0.2, 0.4, 0.1}, 4, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {3, 0.5}, {1, 0.5}}}},
        {"P -3 m 1", {5, 5, 7, 90, 90, 120}, {0.2, 0.8, 0.3}, 4, {{{0, 1}, {0, 1}, {2, 1}, {3, 1}, {3, -1}, {5, 1}}}},
        {"R -3 m", {5, 5, 14, 90, 90, 120}, {0, 0, 0.25}, 2, {{{0, 1}, {0, 1}, {2, 1}, {3, 0}, {4, 0}, {0, 0.5}}}},
        {"F m -3 m", {5.4, 5.4, 5.4, 90, 90, 90}, {0.25, 0.25, 0.25}, 1, {{{0, 1}, {0, 1}, {0, 1}, {3, 0}, {4, 0}, {5, 0}}}},
        {"F m -3 m", {5.4, 5.4, 5.4, 90, 90, 90}, {0.2, 0, 0}, 2, {{{0, 1}, {1, 1}, {1, 1}, {3, 0}, {4, 0}, {5, 0}}}},
        {"P m -3 m", {4, 4, 4, 90, 90, 90}, {0.5, 0.2, 0.2}, 3, {{{0, 1}, {1, 1}, {1, 1}, {3, 1}, {4, 0}, {5, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbol << " at " << c.site[0] << " " << c.site[1] << " " << c.site[2]);
        auto crystal = makeStructure(c.symbol, c.cell, {makeSite("A", c.site[0], c.site[1], c.site[2], "C")});
        auto record = createRefinementCrystal(crystal.get());
        ASSERT_TRUE(record);
        UijConstraints u;
        ASSERT_TRUE(uijConstraintsForSite(*record, *record->sites[0], u));
        int free = 0;
        for (int i = 0; i < 6; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Both conditions are needed. A component fixed at zero also names itself as source
            // but has factor 0, and one equal to another has factor 1 but a different source. The
            // factor is compared exactly, so a free component must carry 1.0 without rounding.
            if (u[k].source == i && u[k].factor == 1.0) ++free;
            EXPECT_EQ(u[k].source, c.expected[k].source) << "component " << i;
            EXPECT_NEAR(u[k].factor, c.expected[k].factor, 1e-9) << "component " << i;
        }
        EXPECT_EQ(free, c.independent);
    }

    // The same site written as 0.99995 and as 0.00005 has one site symmetry.
    auto a = createRefinementCrystal(makeStructure("P 4/m m m", {5, 5, 7, 90, 90, 90}, {makeSite("A", 0.99995, 0.0, 0.99995, "C")}).get());
    // The crystal passed to the conversion is a temporary that ends with that statement, so the
    // record has to stand on its own from here on.
    std::array<int, 6> codes{};
    ASSERT_TRUE(uijSymmetryConstraintsForSite(*a, *a->sites[0], codes));
    // In this short form -1 marks a free component, 0 one that must vanish, and a shared positive
    // number components that are equal: here U11 and U22 form group 1, U33 is free and the
    // off-diagonal terms are zero.
    EXPECT_EQ(codes, (std::array<int, 6>{1, 1, -1, 0, 0, 0}));
    // A general position of P -1 is free in every component.
    auto b = createRefinementCrystal(makeStructure("P -1", {5, 6, 7, 80, 85, 95}, {makeSite("A", 0.1, 0.2, 0.3, "C")}).get());
    // The array still holds the codes of the previous site, so the call must write all six
    // entries; a 0 or 1 left over would not match the expected -1.
    ASSERT_TRUE(uijSymmetryConstraintsForSite(*b, *b->sites[0], codes));
    EXPECT_EQ(codes, (std::array<int, 6>{-1, -1, -1, -1, -1, -1}));
}

} // namespace
