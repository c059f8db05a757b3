// The reflexion generator of the core, without any service object, defaults
// store or notification centre.
#include "core/ReflexionList.h"
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// G* from the cell by inverting the direct metric, written out independently
// of the routines under test.
MatrixRec reciprocalMetric(double a, double b, double c, double al, double be, double ga) {
    const double d = 3.14159265358979323846 / 180.0;
    const double ca = std::cos(al * d), cb = std::cos(be * d), cg = std::cos(ga * d);
    const double g[3][3] = {{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
    const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                       g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                       g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    MatrixRec r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r.m[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
        }
    return r;
}

velmora::ReflexionLattice lattice(const char* symbol, double a, double b, double c, double al, double be,
                                  double ga) {
    velmora::ReflexionLattice l;
    l.a = a, l.b = b, l.c = c, l.beta = be, l.gamma = ga;
    const double d = 3.14159265358979323846 / 180.0;
    const double ca = std::cos(al * d), cb = std::cos(be * d), cg = std::cos(ga * d);
    l.volume = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    l.reciprocalMetric = reciprocalMetric(a, b, c, al, be, ga);
    std::string text = symbol;
    char letter = 'P';
    int count = 0;
    std::vector<std::string> texts;
    symmetryOperatorTextsForSpacegroupSymbol(text, 0, letter, count, texts, al, be, ga);
    l.centring = letter;
    std::array<VectorRec, 4> centring;
    int centringCount = 0;
    // On rhombohedral axes the table's operators carry no centring.
    latticeCentringVectors(letter == 'R' && al == be && be == ga ? 'P' : letter, centringCount, centring);
    for (int i = 0; i < count; ++i) {
        TWSymmetryOperator op{std::string_view(texts[static_cast<std::size_t>(i)])};
        for (int cIdx = 0; cIdx < std::max(centringCount, 1); ++cIdx) {
            SymmetryOperatorRec rec;
            for (int r = 0; r < 3; ++r) {
                for (int s = 0; s < 3; ++s) rec.rotation[r][s] = op.rot().m[r][s];
                rec.translation[r] = op.trans().xyz[r] + (centringCount > 1 ? centring[cIdx].xyz[r] : 0.0);
            }
            l.operators.push_back(rec);
            if (rec.rotation[0][0] == -1 && rec.rotation[1][1] == -1 && rec.rotation[2][2] == -1 &&
                rec.rotation[0][1] == 0 && rec.rotation[0][2] == 0 && rec.rotation[1][2] == 0)
                l.centrosymmetric = true;
        }
    }
    return l;
}

// The lattice points of the sphere, counted in a box twice as large as any
// bound needs, that neither the centring nor the space group removes.
long pointsInSphere(const velmora::ReflexionLattice& l, double dMin) {
    const int n = static_cast<int>(2.0 * std::max({l.a, l.b, l.c}) / dMin) + 2;
    const MatrixRec& g = l.reciprocalMetric;
    long count = 0;
    for (int h = -n; h <= n; ++h)
        for (int k = -n; k <= n; ++k)
            for (int m = -n; m <= n; ++m) {
                if (!h && !k && !m) continue;
                const double q = h * h * g.m11 + k * k * g.m22 + m * m * g.m33 + 2.0 * h * k * g.m12 +
                                 2.0 * h * m * g.m13 + 2.0 * k * m * g.m23;
                if (!(q < 1.0 / (dMin * dMin))) continue;
                if (velmora::latticeAbsent(l.centring, l.beta, l.gamma, h, k, m)) continue;
                if (velmora::spaceGroupAllows(l.operators, h, k, m)) ++count;
            }
    return count;
}

} // namespace

// The index box of oblique cells reaches every plane of the sphere: |h| ≤ a/dMin.
TEST(ReflexionList, ObliqueCellsKeepEveryPlaneOfTheSphere) {
    struct Case {
        const char* symbol;
        double a, b, c, al, be, ga, dMin;
    } cases[] = {
        {"P 63/m m c", 3.2094, 3.2094, 5.2108, 90, 90, 120, 0.77},
        {"P -3 m 1", 3.142, 3.142, 5.0, 90, 90, 120, 1.0},
        {"R -3 m", 16.16, 16.16, 16.16, 13.93, 13.93, 13.93, 1.0},
        {"C 1 2/c 1", 9.7, 8.9, 5.3, 90, 131.6, 90, 1.0},
        {"P -1", 5.1, 6.2, 7.3, 72.0, 101.0, 117.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto l = lattice(c.symbol, c.a, c.b, c.c, c.al, c.be, c.ga);
        const auto result = velmora::generateReflexions(l, c.dMin, 0);
        ASSERT_TRUE(result.ok()) << result.error;
        long total = 0;
        for (const auto& r : result.reflexions) total += r.multiplicity;
        EXPECT_EQ(total, pointsInSphere(l, c.dMin));
    }
    // {2 1 0} of the trigonal cell is one reflexion of twelve planes, (2 2 0) of hcp Mg one of six.
    auto single = [](const velmora::ReflexionLattice& l, double dMin, double d) {
        int found = 0, multiplicity = 0;
        for (const auto& r : velmora::generateReflexions(l, dMin, 0).reflexions)
            if (std::fabs(r.dSpacing - d) < 1e-6) ++found, multiplicity = r.multiplicity;
        return found == 1 ? multiplicity : -found;
    };
    EXPECT_EQ(single(lattice("P -3 m 1", 3.142, 3.142, 5.0, 90, 90, 120), 1.0, 3.142 / std::sqrt(4.0 / 3.0 * 7.0)), 12);
    EXPECT_EQ(single(lattice("P 63/m m c", 3.2094, 3.2094, 5.2108, 90, 90, 120), 0.77, 3.2094 / 4.0), 6);
}

// Huge cells: the sphere shrinks until the candidates fit, checked again after
// each shrink, and nothing is allocated beyond the bound.
TEST(ReflexionList, HugeCellsShrinkTheSphereWithinTheBound) {
    for (double edge : {1000.0, 5000.0}) {
        const auto l = lattice("P 1", edge, edge, edge, 90, 90, 90);
        const auto result = velmora::generateReflexions(l, 0.01, 0, 1.0e6);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_TRUE(result.limitedForMemory);
        EXPECT_LE(velmora::indexBoxFor(l, 1.0 / result.dMin).half(), 1.0e6);
        EXPECT_GT(result.reflexions.size(), 100000u);
        // A count limit bounds the work the same way: the sphere of about that many planes.
        const auto limited = velmora::generateReflexions(l, 0.01, 500);
        EXPECT_LE(limited.reflexions.size(), 500u);
        EXPECT_GE(limited.reflexions.size(), 250u);
    }
}

TEST(ReflexionList, CellsThatAreNoLatticeAreRefused) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (double a : {-4.0, 0.0, inf, nan}) {
        auto l = lattice("P 1", 4, 4, 4, 90, 90, 90);
        l.a = a;
        if (a < 0) l.volume = -l.volume;
        const auto result = velmora::generateReflexions(l, 1.0, 0);
        EXPECT_EQ(result.status, velmora::ReflexionListResult::Status::NotALattice) << a;
        EXPECT_TRUE(result.reflexions.empty());
        EXPECT_FALSE(result.error.empty());
    }
}

// Extreme indices: the tests are defined over the whole range of 32-bit indices.
TEST(ReflexionList, AbsenceTestsAtExtremeIndices) {
    const auto l = lattice("P 21 3", 6, 6, 6, 90, 90, 90);
    const std::int64_t big = INT_MAX, small = INT_MIN;
    // (h 0 0) with h odd is extinguished by the screw axis, whatever its size.
    EXPECT_FALSE(velmora::spaceGroupAllows(l.operators, big, 0, 0));
    EXPECT_TRUE(velmora::spaceGroupAllows(l.operators, big - 1, 0, 0));
    EXPECT_TRUE(velmora::latticeAbsent('R', 90, 120, big, big, small));
    EXPECT_FALSE(velmora::latticeAbsent('R', 90, 120, small, small, 0));
    EXPECT_TRUE(velmora::latticeAbsent('F', 90, 90, big, small + 1, 0));
    EXPECT_FALSE(velmora::latticeAbsent('I', 90, 90, big, small + 1, 0));
}

// Planes of equal d keep one order from run to run, which lists and stored
// documents show: decreasing (h k l) of the half of the box each pair is taken
// from, then the Friedel mate with fewer minus signs. P 1 merges no planes, so
// the cube's {1 0 0} and {1 1 0} show every pair.
TEST(ReflexionList, PlanesOfEqualSpacingComeInIndexOrder) {
    const auto result = velmora::generateReflexions(lattice("P 1", 4, 4, 4, 90, 90, 90), 2.5, 0);
    ASSERT_TRUE(result.ok()) << result.error;
    const int expected[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},  {1, 1, 0},
                               {1, 0, 1}, {0, 1, 1}, {0, 1, -1}, {1, -1, 0}, {1, 0, -1}};
    ASSERT_EQ(result.reflexions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = result.reflexions[i];
        EXPECT_EQ(r.hkl.h, expected[i][0]) << i;
        EXPECT_EQ(r.hkl.k, expected[i][1]) << i;
        EXPECT_EQ(r.hkl.l, expected[i][2]) << i;
        EXPECT_EQ(r.multiplicity, 2);
        EXPECT_NEAR(r.dSpacing, i < 3 ? 4.0 : 4.0 / std::sqrt(2.0), 1e-12);
    }
}

// A cell that does not fit its group: equivalent planes differ a little in d
// and are merged all the same. The merged reflexion shows the d of the indices
// it keeps, 1/sqrt(hᵀ G* h) with the cell's own G*, and the list stays in
// decreasing d.
TEST(ReflexionList, MergedPlanesShowTheSpacingOfTheirOwnIndices) {
    struct Case {
        const char* symbol;
        double a, b, c, al, be, ga, dMin;
    } cases[] = {
        {"P 42 c m", 5.1, 5.10002, 7.3, 90, 90, 132, 0.8},
        {"P 42 c m", 5.1, 5.1, 7.3, 90, 90, 90.0004, 0.8},
        {"P -4", 5.1, 5.10002, 7.3, 90, 90, 90, 0.8},
        {"B m c m", 6.2, 7.1, 6.5, 90, 90.0003, 90, 0.8},
        {"P c c n", 6.2, 7.1, 6.5, 90, 90.0002, 90, 0.8},
        {"I m -3 m", 4.0, 4.00001, 3.99998, 90.0002, 89.9998, 90.0001, 0.5},
        // A cell that fits its group.
        {"P 63/m m c", 3.2094, 3.2094, 5.2108, 90, 90, 120, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.al) + " " + std::to_string(c.be) + " " + std::to_string(c.ga));
        const auto l = lattice(c.symbol, c.a, c.b, c.c, c.al, c.be, c.ga);
        const auto result = velmora::generateReflexions(l, c.dMin, 0);
        ASSERT_TRUE(result.ok()) << result.error;
        // G* written out once more: the inverse of the direct metric by its adjugate.
        const double rad = 3.14159265358979323846 / 180.0;
        const double ca = std::cos(c.al * rad), cb = std::cos(c.be * rad), cg = std::cos(c.ga * rad);
        const double g[3][3] = {{c.a * c.a, c.a * c.b * cg, c.a * c.c * cb},
                                {c.a * c.b * cg, c.b * c.b, c.b * c.c * ca},
                                {c.a * c.c * cb, c.b * c.c * ca, c.c * c.c}};
        const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[1][2]) -
                           g[0][1] * (g[0][1] * g[2][2] - g[1][2] * g[0][2]) +
                           g[0][2] * (g[0][1] * g[1][2] - g[1][1] * g[0][2]);
        const double s11 = (g[1][1] * g[2][2] - g[1][2] * g[1][2]) / det;
        const double s22 = (g[0][0] * g[2][2] - g[0][2] * g[0][2]) / det;
        const double s33 = (g[0][0] * g[1][1] - g[0][1] * g[0][1]) / det;
        const double s12 = (g[0][2] * g[1][2] - g[0][1] * g[2][2]) / det;
        const double s13 = (g[0][1] * g[1][2] - g[0][2] * g[1][1]) / det;
        const double s23 = (g[0][1] * g[0][2] - g[0][0] * g[1][2]) / det;
        int merged = 0;
        double previous = HUGE_VAL;
        for (const auto& r : result.reflexions) {
            const double h = r.hkl.h, k = r.hkl.k, m = r.hkl.l;
            const double q = h * h * s11 + k * k * s22 + m * m * s33 + 2 * h * k * s12 + 2 * h * m * s13 +
                             2 * k * m * s23;
            const double d = 1.0 / std::sqrt(q);
            EXPECT_NEAR(r.dSpacing, d, 1e-12 * d) << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
            EXPECT_LE(r.dSpacing, previous) << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
            previous = r.dSpacing;
            if (r.multiplicity > 2) ++merged;
        }
        EXPECT_GT(merged, 10);
    }
}
