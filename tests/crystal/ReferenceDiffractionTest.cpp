// Reflexion lists, relative intensities and structure factors against an
// independent crystallographic library. The tables are printed by
// tools/make_reference_reflexions.py (cctbx, its classes checked with gemmi):
// reflexions with d > dMin, systematic absences removed, one class per orbit of
// the Laue group with its multiplicity (Friedel pairs counted); the library's
// representative of a class need not be ours, so each of our reflexions is
// mapped onto the class whose representative is one of its images (h k l)·R.
// Intensities: constant-wavelength X-rays of 1.5406 Å, the four-Gaussian
// factors of ITC Vol. C Table 6.1.1.4, I = |F|²·m·Lp with
// Lp = (1 + cos²2θ) / (2 sin2θ sinθ), compared relative to the largest.
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velmora::test::Cell;

// A class of the reference: representative, multiplicity and a value that
// each table names (d in Å, relative intensity or |F|²).
struct Row {
    int h, k, l, m;
    double value;
};

void setXrays(VLPlotSpecs& plot, double dMin) {
    plot.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    plot.setAxisType(VLAxisType::TwoTheta);
    plot.setLambda(1.5406);
    plot.setDMin(dMin);
    plot.setRestrictNumRefs(false);
}

bool sameClass(const VLCrystal& x, const VLReflexion& r, const Row& row) {
    for (const auto& op : x.geps()) {
        const IntMatrixRec m = op->rot();
        int img[3];
        for (int j = 0; j < 3; ++j) img[j] = r.h * m.m[0][j] + r.k * m.m[1][j] + r.l * m.m[2][j];
        if (img[0] == row.h && img[1] == row.k && img[2] == row.l) return true;
        if (img[0] == -row.h && img[1] == -row.k && img[2] == -row.l) return true;
    }
    return false;
}

// The reference class of each of our reflexions (null for none); every class
// must be met exactly once.
std::vector<const Row*> matchClasses(const VLCrystal& x, const std::vector<Row>& rows) {
    std::vector<const Row*> match;
    std::vector<int> hits(rows.size(), 0);
    for (const VLReflexion& r : x.refs()) {
        const Row* found = nullptr;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (sameClass(x, r, rows[i])) {
                found = &rows[i];
                ++hits[i];
            }
        EXPECT_TRUE(found) << "(" << r.h << " " << r.k << " " << r.l << ") is in no class of the reference";
        match.push_back(found);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(hits[i], 1) << "class (" << rows[i].h << " " << rows[i].k << " " << rows[i].l << "), m "
                              << rows[i].m;
    return match;
}

} // namespace

// ---- reflexion lists of cells whose axes are not all perpendicular ------------------------

namespace {

struct ListCase {
    const char* symbol;
    Cell cell;
    double dMin;
    std::vector<Row> classes; // value: d in Å
};

const ListCase kLists[] = {
    // P 63/m m c: 29 classes
    {"P 63/m m c",
     {3.2094, 3.2094, 5.2108, 90, 90, 120},
     0.79,
     {
         {1, 0, 0, 6, 2.779422},   {0, 0, 2, 2, 2.6054},     {1, 0, 1, 12, 2.452367},
         {1, 0, 2, 12, 1.900841},  {1, 1, 0, 6, 1.6047},     {1, 0, 3, 12, 1.472965},
         {2, 0, 0, 6, 1.389711},   {1, 1, 2, 12, 1.366334},  {2, 0, 1, 12, 1.342777},
         {0, 0, 4, 2, 1.3027},     {2, 0, 2, 12, 1.226183},  {1, 0, 4, 12, 1.179566},
         {2, 0, 3, 12, 1.085132},  {2, 1, 0, 12, 1.050523},  {2, 1, 1, 24, 1.029803},
         {1, 1, 4, 12, 1.011389},  {1, 0, 5, 12, 0.975819},  {2, 1, 2, 24, 0.9743038},
         {2, 0, 4, 12, 0.9504207}, {3, 0, 0, 6, 0.926474},   {3, 0, 1, 12, 0.9121682},
         {2, 1, 3, 24, 0.8989008}, {3, 0, 2, 12, 0.8729258}, {0, 0, 6, 2, 0.8684667},
         {2, 0, 5, 12, 0.8337635}, {1, 0, 6, 12, 0.8289428}, {2, 1, 4, 24, 0.8177534},
         {3, 0, 3, 12, 0.8174556}, {2, 2, 0, 6, 0.80235},
     }},
    // P -3 m 1: 25 classes
    {"P -3 m 1",
     {3.142, 3.142, 5, 90, 90, 120},
     1.02,
     {
         {0, 0, 1, 2, 5},         {1, 0, 0, 6, 2.721052},  {0, 0, 2, 2, 2.5},       {1, 0, 1, 6, 2.390048},
         {1, 0, -1, 6, 2.390048}, {1, 0, 2, 6, 1.840962},  {1, 0, -2, 6, 1.840962}, {0, 0, 3, 2, 1.666667},
         {1, 1, 0, 6, 1.571},     {1, 1, 1, 12, 1.498761}, {1, 0, 3, 6, 1.421252},  {1, 0, -3, 6, 1.421252},
         {2, 0, 0, 6, 1.360526},  {1, 1, 2, 12, 1.330169}, {2, 0, -1, 6, 1.312793}, {2, 0, 1, 6, 1.312793},
         {0, 0, 4, 2, 1.25},      {2, 0, 2, 6, 1.195024},  {2, 0, -2, 6, 1.195024}, {1, 1, 3, 12, 1.14319},
         {1, 0, 4, 6, 1.13588},   {1, 0, -4, 6, 1.13588},  {2, 0, 3, 6, 1.053952},  {2, 0, -3, 6, 1.053952},
         {2, 1, 0, 12, 1.028461},
     }},
    // R -3 m: 29 classes
    {"R -3 m",
     {5, 5, 5, 50, 50, 50},
     1.1,
     {
         {1, 1, 1, 2, 4.364225},    {0, 1, 0, 6, 3.524847},   {-1, 0, -1, 6, 3.194597},
         {1, 2, 1, 6, 2.439814},    {2, 2, 2, 2, 2.182113},   {-2, -1, -2, 6, 2.129616},
         {-1, 1, 0, 6, 2.113091},   {0, 2, 1, 12, 1.901885},  {-1, 1, -1, 6, 1.812373},
         {0, 2, 0, 6, 1.762424},    {2, 3, 2, 6, 1.665504},   {-2, 0, -2, 6, 1.597298},
         {1, 3, 2, 12, 1.517996},   {1, 3, 1, 6, 1.499989},   {-3, -2, -3, 6, 1.494022},
         {3, 3, 3, 2, 1.454742},    {-1, 2, 0, 12, 1.375686}, {-2, 1, -1, 12, 1.353454},
         {-3, -1, -3, 6, 1.308046}, {0, 3, 1, 12, 1.274217},  {3, 4, 3, 6, 1.232765},
         {-3, 0, -2, 12, 1.223149}, {-1, 2, -1, 6, 1.219994}, {2, 4, 2, 6, 1.219907},
         {2, 4, 3, 12, 1.198241},   {-2, 1, -2, 6, 1.174949}, {0, 3, 0, 6, 1.174949},
         {-4, -3, -4, 6, 1.131894}, {1, 4, 2, 12, 1.112199},
     }},
    // C 2/c: 33 classes
    {"C 2/c",
     {10, 8, 7, 90, 131.6, 90},
     1.9,
     {
         {1, 1, 0, 4, 5.462962},  {-1, 1, 1, 4, 5.264569}, {0, 2, 0, 2, 4},         {2, 0, 0, 2, 3.73899},
         {-2, 0, 2, 2, 3.495935}, {0, 2, 1, 4, 3.178286},  {-2, 2, 1, 4, 3.120715}, {1, 1, 1, 4, 3.101988},
         {-3, 1, 1, 4, 2.997488}, {-1, 1, 2, 4, 2.992832}, {-3, 1, 2, 4, 2.898654}, {2, 2, 0, 4, 2.731481},
         {-2, 2, 2, 4, 2.632284}, {0, 0, 2, 2, 2.617293},  {1, 3, 0, 4, 2.511741},  {-4, 0, 2, 2, 2.49435},
         {-1, 3, 1, 4, 2.4916},   {3, 1, 0, 4, 2.379815},  {-3, 1, 3, 4, 2.237602}, {0, 2, 2, 4, 2.190116},
         {-4, 2, 2, 4, 2.116547}, {1, 3, 1, 4, 2.090035},  {-3, 3, 1, 4, 2.057172}, {-1, 3, 2, 4, 2.055665},
         {2, 2, 1, 4, 2.048209},  {-3, 3, 2, 4, 2.024372}, {1, 1, 2, 4, 2.010756},  {-4, 2, 1, 4, 2.002289},
         {0, 4, 0, 2, 2},         {-2, 2, 3, 4, 1.965118}, {-1, 1, 3, 4, 1.960416}, {-5, 1, 2, 4, 1.926464},
         {-4, 2, 3, 4, 1.924455},
     }},
    // P -1: 35 classes
    {"P -1",
     {5.1, 6.3, 7.4, 71.5, 103.2, 117.8},
     2.3,
     {
         {0, 0, 1, 2, 6.985318},  {0, 1, 0, 2, 5.403329},  {0, 1, 1, 2, 4.892628},  {1, -1, 0, 2, 4.532728},
         {1, 0, 0, 2, 4.490613},  {-1, 1, 1, 2, 4.46822},  {-1, 0, 1, 2, 3.953609}, {0, -1, 1, 2, 3.842865},
         {1, 0, 1, 2, 3.622819},  {0, 0, 2, 2, 3.492659},  {1, -1, 1, 2, 3.366321}, {0, 1, 2, 2, 3.328038},
         {-1, 1, 2, 2, 3.288135}, {-1, 2, 1, 2, 3.090446}, {1, -2, 0, 2, 2.932847}, {1, 1, 0, 2, 2.898743},
         {-1, 0, 2, 2, 2.89461},  {0, 2, 1, 2, 2.757025},  {1, 1, 1, 2, 2.745751},  {-1, 2, 2, 2, 2.730408},
         {0, 2, 0, 2, 2.701665},  {0, -1, 2, 2, 2.652153}, {1, 0, 2, 2, 2.63723},   {-1, -1, 1, 2, 2.613849},
         {-2, 1, 1, 2, 2.51913},  {2, -1, 0, 2, 2.482438}, {0, 2, 2, 2, 2.446314},  {1, -2, 1, 2, 2.433958},
         {1, -1, 2, 2, 2.433923}, {-1, 1, 3, 2, 2.384449}, {-2, 2, 1, 2, 2.376741}, {0, 1, 3, 2, 2.358422},
         {0, -2, 1, 2, 2.334817}, {0, 0, 3, 2, 2.328439},  {1, 1, 2, 2, 2.310876},
     }},
};

} // namespace

// Every plane of the sphere, however oblique the axes, and all its
// equivalents merged: one atom in a general position, so that no class is
// extinguished by the sites.
TEST(ReferenceDiffraction, ReflexionListsOfObliqueCells) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.symbol);
        auto x = velmora::test::makeStructure(c.symbol, c.cell,
                                              {velmora::test::makeSite("C1", 0.1234, 0.2345, 0.3456, "C")});
        VLPlotSpecs plot;
        setXrays(plot, c.dMin);
        ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
        const auto match = matchClasses(*x, c.classes);
        for (std::size_t i = 0; i < match.size(); ++i) {
            if (!match[i]) continue;
            const VLReflexion& r = x->refs()[i];
            EXPECT_EQ(r.multiplicity, match[i]->m) << r.h << " " << r.k << " " << r.l;
            EXPECT_NEAR(r.dSpacing, match[i]->value, 1e-5) << r.h << " " << r.k << " " << r.l;
        }
        EXPECT_EQ(x->refs().size(), c.classes.size());
    }
}

// ---- relative intensities of isotropic structures ----------------------------------------

namespace {

struct Atom {
    const char* label;
    const char* element;
    double x, y, z, uIso;
};

struct IntensityCase {
    const char* symbol;
    int originChoice;
    Cell cell;
    double dMin;
    std::vector<Atom> atoms;
    std::vector<Row> classes; // value: |F|²·m·Lp over the largest
};

const IntensityCase kIntensities[] = {
    // P n m a: 25 classes, 0 more extinguished by the sites
    {"P n m a",
     0,
     {10.19, 5.98, 4.75, 90, 90, 90},
     1.9,
     {
         {"Mg1", "Mg", 0, 0, 0, 0.006},
         {"Mg2", "Mg", 0.2774, 0.25, 0.9915, 0.006},
         {"Si1", "Si", 0.094, 0.25, 0.4262, 0.004},
         {"O1", "O", 0.0913, 0.25, 0.7657, 0.007},
         {"O2", "O", 0.4474, 0.25, 0.2215, 0.007},
         {"O3", "O", 0.1628, 0.0331, 0.2777, 0.008},
     },
     {
         {2, 0, 0, 2, 0.2325669},   {1, 0, 1, 4, 0.02809782},   {2, 1, 0, 4, 0.6634431},
         {0, 1, 1, 4, 0.2264464},   {1, 1, 1, 8, 0.1445864},    {2, 0, 1, 4, 0.1502719},
         {2, 1, 1, 8, 0.06263668},  {0, 2, 0, 2, 0.1808966},    {3, 0, 1, 4, 0.6340448},
         {2, 2, 0, 4, 0.006010573}, {4, 0, 0, 2, 0.0001167539}, {3, 1, 1, 8, 0.8018645},
         {1, 2, 1, 8, 1},           {0, 0, 2, 2, 0.004229297},  {4, 1, 0, 4, 0.1303644},
         {1, 0, 2, 4, 0.1009755},   {2, 2, 1, 8, 0.4370502},    {4, 0, 1, 4, 0.2991095},
         {1, 1, 2, 8, 0.2009264},   {2, 0, 2, 4, 0.001772054},  {4, 1, 1, 8, 1.225815e-05},
         {3, 2, 1, 8, 0.04619865},  {2, 1, 2, 8, 0.001934551},  {3, 0, 2, 4, 0.0353293},
         {4, 2, 0, 4, 0.0257325},
     }},
    // F d -3 m: 22 classes, 0 more extinguished by the sites
    {"F d -3 m",
     2,
     {8.0832, 8.0832, 8.0832, 90, 90, 90},
     1,
     {
         {"Mg1", "Mg", 0.125, 0.125, 0.125, 0.005},
         {"Al1", "Al", 0.5, 0.5, 0.5, 0.004},
         {"O1", "O", 0.2624, 0.2624, 0.2624, 0.006},
     },
     {
         {1, 1, 1, 8, 0.3383434},   {0, 2, 2, 12, 0.3273437},  {1, 3, 1, 24, 1},
         {2, 2, 2, 8, 0.01080098},  {0, 4, 0, 6, 0.5780733},   {1, 3, 3, 24, 0.0009008747},
         {2, 4, 2, 24, 0.0917023},  {3, 3, 3, 8, 0.0312145},   {1, 5, 1, 24, 0.442747},
         {0, 4, 4, 12, 0.7357831},  {1, 5, 3, 48, 0.03537641}, {2, 4, 4, 24, 0.001570477},
         {0, 6, 2, 24, 0.02829259}, {3, 5, 3, 24, 0.1040553},  {2, 6, 2, 24, 0.01006456},
         {4, 4, 4, 8, 0.0724105},   {1, 5, 5, 24, 0.03115924}, {1, 7, 1, 24, 8.886986e-05},
         {2, 6, 4, 48, 0.05127519}, {3, 5, 5, 24, 0.09638895}, {1, 7, 3, 48, 0.06128211},
         {0, 8, 0, 6, 0.09665997},
     }},
    // C 2/c: 32 classes, 0 more extinguished by the sites
    {"C 2/c",
     0,
     {9.746, 8.899, 5.251, 90, 105.63, 90},
     2,
     {
         {"Ca1", "Ca", 0, 0.3015, 0.25, 0.009},
         {"Mg1", "Mg", 0, 0.9082, 0.25, 0.005},
         {"Si1", "Si", 0.2862, 0.0933, 0.2293, 0.004},
         {"O1", "O", 0.1156, 0.0873, 0.1422, 0.006},
         {"O2", "O", 0.3611, 0.25, 0.318, 0.008},
         {"O3", "O", 0.3505, 0.0176, 0.9953, 0.007},
     },
     {
         {1, 1, 0, 4, 0.001296193},  {2, 0, 0, 2, 0.000597393},  {0, 2, 0, 2, 0.03145539},
         {-1, 1, 1, 4, 0.007254256}, {1, 1, 1, 4, 0.02747143},   {0, 2, 1, 4, 0.1055905},
         {2, 2, 0, 4, 0.2510328},    {-2, 2, 1, 4, 1},           {3, 1, 0, 4, 0.2707623},
         {-3, 1, 1, 4, 0.3623458},   {1, 3, 0, 4, 0.01207211},   {-1, 3, 1, 4, 0.2416991},
         {-2, 0, 2, 2, 0.02193974},  {0, 0, 2, 2, 0.4151176},    {-1, 1, 2, 4, 0.002799522},
         {2, 2, 1, 4, 0.4164211},    {1, 3, 1, 4, 0.01291046},   {4, 0, 0, 2, 0.004657575},
         {3, 1, 1, 4, 0.1747779},    {0, 4, 0, 2, 0.0003573454}, {-3, 1, 2, 4, 0.002173166},
         {1, 1, 2, 4, 0.09577377},   {-2, 2, 2, 4, 0.01270382},  {0, 2, 2, 4, 0.09378945},
         {3, 3, 0, 4, 0.0993769},    {-3, 3, 1, 4, 0.1825528},   {-4, 2, 1, 4, 0.08588757},
         {4, 2, 0, 4, 0.01043855},   {0, 4, 1, 4, 0.1907114},    {-4, 0, 2, 2, 0.11818},
         {2, 0, 2, 2, 0.07340667},   {2, 4, 0, 4, 0.005469522},
     }},
    // P 63 m c: 23 classes, 1 more extinguished by the sites
    {"P 63 m c",
     0,
     {3.2498, 3.2498, 5.2066, 90, 90, 120},
     0.85,
     {
         {"Zn1", "Zn", 1 / 3.0, 2 / 3.0, 0, 0.007},
         {"O1", "O", 1 / 3.0, 2 / 3.0, 0.382, 0.009},
     },
     {
         {1, 0, 0, 6, 0.5177303},   {0, 0, 2, 2, 0.3948681},   {1, 0, 1, 12, 1},
         {1, 0, 2, 12, 0.2218888},  {1, 1, 0, 6, 0.3281531},   {1, 0, 3, 12, 0.3029531},
         {2, 0, 0, 6, 0.0461917},   {1, 1, 2, 12, 0.2605877},  {2, 0, 1, 12, 0.1341377},
         {0, 0, 4, 2, 0.02256004},  {2, 0, 2, 12, 0.04256184}, {1, 0, 4, 12, 0.02375338},
         {2, 0, 3, 12, 0.09436482}, {2, 1, 0, 12, 0.03185915}, {2, 1, 1, 24, 0.107088},
         {1, 1, 4, 12, 0.06070176}, {2, 1, 2, 24, 0.04166993}, {1, 0, 5, 12, 0.07526026},
         {2, 0, 4, 12, 0.01371219}, {3, 0, 0, 6, 0.04949565},  {2, 1, 3, 24, 0.1335458},
         {3, 0, 2, 12, 0.07863531}, {0, 0, 6, 2, 0.01207366},
     }},
};

} // namespace

// Forsterite, spinel (origin choice 2), diopside and zincite, each atom with its Uiso.
TEST(ReferenceDiffraction, RelativeIntensitiesOfIsotropicStructures) {
    for (const IntensityCase& c : kIntensities) {
        SCOPED_TRACE(c.symbol);
        VLCrystal::SiteList sites;
        for (const Atom& a : c.atoms) {
            sites.push_back(velmora::test::makeSite(a.label, a.x, a.y, a.z, a.element));
            sites.back()->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(a.uIso));
        }
        auto x = velmora::test::makeStructure(c.symbol, c.cell, sites, c.originChoice);
        x->setUseEllipsoids(true);
        VLPlotSpecs plot;
        setXrays(plot, c.dMin);
        ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
        const auto match = matchClasses(*x, c.classes);
        for (std::size_t i = 0; i < match.size(); ++i) {
            if (!match[i]) continue;
            const VLReflexion& r = x->refs()[i];
            EXPECT_EQ(r.multiplicity, match[i]->m) << r.h << " " << r.k << " " << r.l;
            EXPECT_NEAR(r.relativeIntensity, match[i]->value, 1e-6 + 1e-6 * match[i]->value)
                << r.h << " " << r.k << " " << r.l;
        }
    }
}

// ---- anisotropic displacement under symmetry ---------------------------------------------

namespace {

// Each copy R x + t of a site carries the tensor R U Rᵀ, so its temperature
// factor at (h k l) is the site's at (h k l)·R; the sum is then the same for
// every equivalent (h k l).
// P 21 3: the threefold axis permutes h, k, l cyclically, so the equivalents
// of (h k l) differ in order; (h k l) and (k h l) are distinct classes of equal d.
// The tensor of S1 (a general position) is any; that of Ni1 (on the threefold
// axis) has U11 = U22 = U33 and U23 = U13 = U12.
struct AnisotropicAtom {
    const char* label;
    const char* element;
    double x, y, z;
    double u[6]; // U11 U22 U33 U23 U13 U12, Å²
};

const Cell kAnisotropicCell{5.93, 5.93, 5.93, 90, 90, 90};
constexpr double kAnisotropicDMin = 1.2;
const AnisotropicAtom kAnisotropicAtoms[] = {
    {"Ni1", "Ni", 0.024, 0.024, 0.024, {0.01, 0.01, 0.01, 0.002, 0.002, 0.002}},
    {"S1", "S", 0.14, 0.29, 0.43, {0.012, 0.02, 0.009, 0.003, -0.002, 0.004}},
};
// 29 classes
const std::vector<Row> kAnisotropicClasses = {
    {0, 1, 1, 12, 781.4181}, {1, 1, 1, 8, 15013.7},   {0, 2, 0, 6, 4613.957},  {0, 1, 2, 12, 338.9835},
    {0, 2, 1, 12, 120.5603}, {1, 2, 1, 24, 46.8719},  {0, 2, 2, 12, 2808.34},  {1, 2, 2, 24, 3890.583},
    {0, 1, 3, 12, 37.7079},  {0, 3, 1, 12, 5418.019}, {1, 3, 1, 24, 2708.641}, {2, 2, 2, 8, 6502.313},
    {0, 2, 3, 12, 1615.014}, {0, 3, 2, 12, 54.08213}, {1, 2, 3, 24, 1308.87},  {1, 3, 2, 24, 1313.291},
    {0, 4, 0, 6, 1126.682},  {2, 3, 2, 24, 1182},     {0, 1, 4, 12, 4513.248}, {0, 4, 1, 12, 329.4129},
    {0, 3, 3, 12, 127.1949}, {1, 4, 1, 24, 2074.701}, {1, 3, 3, 24, 3383.941}, {0, 2, 4, 12, 1027.099},
    {0, 4, 2, 12, 6202.941}, {1, 2, 4, 24, 246.2783}, {1, 4, 2, 24, 950.76},   {2, 3, 3, 24, 2230.612},
    {2, 4, 2, 24, 2686.977},
};

} // namespace

TEST(ReferenceDiffraction, AnisotropicDisplacementOfSymmetryCopies) {
    VLCrystal::SiteList sites;
    for (const AnisotropicAtom& a : kAnisotropicAtoms) {
        sites.push_back(velmora::test::makeSite(a.label, a.x, a.y, a.z, a.element));
        const double* u = a.u;
        sites.back()->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(
            makeMatrixRec(u[0], u[5], u[4], u[5], u[1], u[3], u[4], u[3], u[2])));
    }
    auto x = velmora::test::makeStructure("P 21 3", kAnisotropicCell, sites);
    x->setUseEllipsoids(true);
    VLPlotSpecs plot;
    setXrays(plot, kAnisotropicDMin);
    ASSERT_TRUE(x->diffractForPlot(plot, false, std::nullopt));
    const auto match = matchClasses(*x, kAnisotropicClasses);
    for (std::size_t i = 0; i < match.size(); ++i) {
        if (!match[i]) continue;
        const VLReflexion& r = x->refs()[i];
        EXPECT_EQ(r.multiplicity, match[i]->m) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(r.fReal * r.fReal + r.fImag * r.fImag, match[i]->value, 1e-6 + 1e-6 * match[i]->value)
            << r.h << " " << r.k << " " << r.l;
    }
}
