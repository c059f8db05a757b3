#include "crystal/VLCrystal.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "core/VectorRoutines.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void setCell(VLCrystal& c, double a, double b, double cc, double al, double be, double ga) {
    c.setA(a);
    c.setB(b);
    c.setC(cc);
    c.setAlpha(al);
    c.setBeta(be);
    c.setGamma(ga);
    c.calculateReciprocalCell();
    c.calculateMetricTensor();
}

std::shared_ptr<VLSite> siteWithAtoms(const char* symbol, int atoms) {
    auto s = std::make_shared<VLSite>(0, 0, 0, symbol,
                                      VLSite::OccupantList{std::make_shared<VLSiteOccupant>(symbol, 1.0)});
    std::vector<VLAtom> list(static_cast<std::size_t>(atoms));
    s->setAtoms(list);
    return s;
}

} // namespace

TEST(VLCrystal, NewCrystal) {
    VLCrystal c;
    EXPECT_DOUBLE_EQ(c.volume(), 720.0);
    EXPECT_NEAR(c.aStar(), 0.125, 1e-12);
    EXPECT_NEAR(c.bStar(), 1.0 / 9, 1e-12);
    EXPECT_NEAR(c.cStar(), 0.1, 1e-12);
    EXPECT_NEAR(c.alphaStar(), 90.0, 1e-9);
    EXPECT_EQ(c.spaceGroupSymbol(), "P 1");
    EXPECT_EQ(c.ltyp(), 'P');
    EXPECT_EQ(c.sites().size(), 1u);
    EXPECT_TRUE(c.geps().empty());
    EXPECT_TRUE(c.refs().empty());
    EXPECT_EQ(c.particleSize(), 10000.0);
    EXPECT_EQ(c.preferredOrientationLValue(), 1.0);
    EXPECT_EQ(c.preferredOrientationAmount(), 0.9);
    EXPECT_EQ(c.normalizationForMarchEquation, 1.0);
}

// The reciprocal metric of a triclinic cell against the inverse of its direct
// metric, and the volume against √det G.
TEST(VLCrystal, TriclinicGeometryAgreesWithTheInverseMetric) {
    VLCrystal c;
    setCell(c, 5.1, 6.3, 7.7, 81.0, 97.5, 104.2);
    MatrixRec g = c.directMetricTensor(), gInv;
    ASSERT_TRUE(invertMatrixRec(g, gInv));
    MatrixRec gs = c.reciprocalMetricTensor();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(gs.m[i][j], gInv.m[i][j], 1e-9) << i << j;
    EXPECT_NEAR(c.volume(), std::sqrt(matrixRecDeterminant(g)), 1e-7);
    EXPECT_NEAR(c.volume(), VLCrystal::cellVolumeWithA(5.1, 6.3, 7.7, 81.0, 97.5, 104.2), 1e-8);
    // d of (1 2 -3) from the reciprocal metric written out.
    double h[3] = {1, 2, -3}, q = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q += h[i] * gInv.m[i][j] * h[j];
    EXPECT_NEAR(c.dSpacingForH(1, 2, -3), 1 / std::sqrt(q), 1e-10);
}

TEST(VLCrystal, HexagonalCell) {
    VLCrystal c;
    c.setSpaceGroupSymbol("P 63/m m c");
    setCell(c, 3.2094, 3.2094, 5.2108, 90, 90, 120);
    EXPECT_NEAR(c.dSpacingForH(1, 0, 0), 3.2094 * std::sqrt(3.0) / 2, 1e-9);
    EXPECT_NEAR(c.volume(), 3.2094 * 3.2094 * std::sqrt(3.0) / 2 * 5.2108, 1e-8);
    EXPECT_EQ(c.crystalSystem(), 7);
    EXPECT_TRUE(c.isHexagonalOrTrigonal());
    EXPECT_TRUE(c.hasSymmetryCompliantUnitCell());
    EXPECT_EQ(c.unitCellString(), "a = 3.2094 Å; c = 5.2108 Å");
}

TEST(VLCrystal, CrystalSystemsAndCellTexts) {
    VLCrystal c;
    c.setSpaceGroupSymbol("F m -3 m");
    setCell(c, 5.64, 5.64, 5.64, 90, 90, 90);
    EXPECT_TRUE(c.isCubic());
    EXPECT_EQ(c.unitCellString(), "a = 5.6400 Å");
    c.setSpaceGroupSymbol("R -3 m");
    setCell(c, 5.0, 5.0, 5.0, 57.5, 57.5, 57.5);
    EXPECT_EQ(c.crystalSystem(), 6);
    EXPECT_EQ(c.crystalSystemString(), "Rhombohedral");
    EXPECT_EQ(c.unitCellString(), "a = 5.0000 Å; α = 57.500°");
    EXPECT_TRUE(c.hasSymmetryCompliantUnitCell());
    setCell(c, 5.0, 5.0, 13.0, 90, 90, 120);
    EXPECT_EQ(c.crystalSystem(), 5);
    c.setSpaceGroupSymbol("P 1 2/c 1");
    setCell(c, 5, 6, 7, 90, 103.1, 90);
    EXPECT_TRUE(c.axesAreMonoclinic());
    EXPECT_EQ(c.unitCellString(), "a = 5.0000 Å; b = 6.0000 Å; c = 7.0000 Å; β = 103.100°");
    c.setSpaceGroupSymbol("P 21 21 21");
    EXPECT_FALSE(c.axesAreMonoclinic());
    c.setSpaceGroupSymbol("Q 9 9");
    EXPECT_EQ(c.crystalSystem(), 0);
    EXPECT_EQ(c.crystalSystemString(), "Unknown");
    EXPECT_TRUE(c.hasSymmetryCompliantUnitCell());
    EXPECT_FALSE(c.isHexagonalOrTrigonal());
}

// Halite: a = 5.6402 Å, four NaCl per cell; the measured density is 2.165 g/cm³.
TEST(VLCrystal, DensityOfHalite) {
    VLCrystal c;
    setCell(c, 5.6402, 5.6402, 5.6402, 90, 90, 90);
    c.setSites({siteWithAtoms("Na", 4), siteWithAtoms("Cl", 4)});
    EXPECT_NEAR(c.calculateDensity() / 1000.0, 2.165, 0.002);
    EXPECT_EQ(c.formulaString(), "Na Cl ");
    EXPECT_EQ(c.numAtomsInCell(), 8);
}

TEST(VLCrystal, UnknownMassIsReported) {
    velmora::test::clearLog();
    VLCrystal c;
    c.setSites({siteWithAtoms("Xx", 1)});
    EXPECT_NEAR(c.calculateDensity(), 1660.56 * 16.0 / 720.0, 1e-9);
    auto log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("'Xx'"), std::string::npos);
}

TEST(VLCrystal, FormulaFromSitesAndAtoms) {
    VLCrystal c;
    auto mixed = std::make_shared<VLSite>(0, 0, 0, "M1",
                                          VLSite::OccupantList{std::make_shared<VLSiteOccupant>("Fe", 0.5),
                                                               std::make_shared<VLSiteOccupant>("Mg", 0.5)});
    mixed->setAtoms(std::vector<VLAtom>(4));
    c.setSites({mixed, siteWithAtoms("O", 8)});
    // Fe 2, Mg 2, O 8 reduce by 2.
    EXPECT_EQ(c.formulaDictionary(), (VLFormulaDictionary{{"Fe", 1}, {"Mg", 1}, {"O", 4}}));
    EXPECT_EQ(c.formulaString(), "Fe Mg O4 ");
    EXPECT_EQ(c.siteLabels(), (std::vector<std::string>{"M1", "O"}));
}

TEST(VLCrystal, CopiesShareNothingAndArchivesRoundTrip) {
    VLCrystal c;
    c.setSpaceGroupSymbol("P 21/c");
    setCell(c, 5.1, 6.2, 7.3, 90, 101.5, 90);
    c.setOriginShift(makeVectorRec(0.25, 0, 0.5));
    c.setGeps({std::make_shared<TWSymmetryOperator>("x,y,z"),
               std::make_shared<TWSymmetryOperator>("-x,y+1/2,-z+1/2")});
    VLReflexion r;
    r.h = 1;
    r.dSpacing = 5.0;
    c.setRefs({r});
    c.setNotes("Monoclinic test");
    c.sites()[0]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));

    VLCrystal copy(c);
    copy.sites()[0]->setLabel("changed");
    copy.geps()[1]->setXString("x");
    EXPECT_EQ(c.sites()[0]->label(), "Label");
    EXPECT_EQ(c.geps()[1]->rot().m11, -1);

    auto data = platform::KeyedArchiver::archivedData(c);
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLCrystal>(data, VLCrystal::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->spaceGroupSymbol(), "P 21/c");
    EXPECT_EQ(back->beta(), 101.5);
    EXPECT_EQ(back->aStar(), c.aStar());
    EXPECT_EQ(back->originShift().z, 0.5);
    EXPECT_EQ(back->geps().size(), 2u);
    EXPECT_EQ(back->refs().size(), 1u);
    EXPECT_EQ(back->notes(), "Monoclinic test");
    EXPECT_EQ(back->sites().size(), 1u);
    EXPECT_DOUBLE_EQ(back->sites()[0]->thermalEllipsoid()->uIso(), 0.01);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(back->reciprocalMetricTensor().m[i][j], c.reciprocalMetricTensor().m[i][j]);
    // Operators of a foreign class are refused with the archive.
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject<VLCrystal>(data, {VLCrystal::archiveClass()})
                     ->sites()
                     .size());
}

TEST(VLCrystal, EllipsoidHousekeeping) {
    VLCrystal c;
    setCell(c, 5, 6, 7, 90, 110, 90);
    auto a = std::make_shared<VLSite>(), b = std::make_shared<VLSite>(), d = std::make_shared<VLSite>();
    b->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.02));
    d->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithUij(
        makeMatrixRec(0.01, 0, 0.002, 0, 0.02, 0, 0.002, 0, 0.03), c.aStar(), c.bStar(), c.cStar()));
    c.setSites({a, b, d});
    int announced = 0;
    static int context;
    auto o = c.addPropertyObserver({"hasEllipsoids"}, &context,
                                   [&](const platform::PropertyChange&) { ++announced; });
    c.verifyHasEllipsoids();
    c.verifyHasEllipsoids();
    EXPECT_TRUE(c.hasEllipsoids());
    EXPECT_EQ(announced, 1);

    c.makeAllSitesAnisotropicUij();
    for (const auto& s : c.sites())
        EXPECT_TRUE(dynamic_cast<TWThermalEllipsoidUij*>(s->thermalEllipsoid().get()));
    EXPECT_DOUBLE_EQ(b->thermalEllipsoid()->matrixRec().m22, 0.02);
    EXPECT_NEAR(d->thermalEllipsoid()->matrixRec().m13, 0.002, 1e-12);
    c.convertThermalEllipsoids();
    EXPECT_TRUE(dynamic_cast<TWAnisotropicThermalEllipsoid*>(d->thermalEllipsoid().get()));

    c.setSites({a, b});
    a->setThermalEllipsoid(
        TWThermalEllipsoidUij::initWithUij(makeMatrixRec(5e-7 / 3, 0, 0, 0, 5e-7 / 3, 0, 0, 0, 5e-7 / 3)));
    b->setThermalEllipsoid(
        TWThermalEllipsoidUij::initWithUij(makeMatrixRec(2e-6 / 3, 0, 0, 0, 2e-6 / 3, 0, 0, 0, 2e-6 / 3)));
    c.purgeEmptyThermalEllipsoids();
    EXPECT_FALSE(a->thermalEllipsoid());
    EXPECT_TRUE(b->thermalEllipsoid());
}
