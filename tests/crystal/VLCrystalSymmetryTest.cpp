// Symmetry expansion of a crystal. Expected positions are the Wyckoff
// positions of International Tables written out by hand for the chosen
// coordinates (representatives plus centring translations).
#include "core/SpacegroupTables.h"
#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "platform/UserDefaults.h"
#include "support/CrystalFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace velmora::test;

namespace {

// Fractional coordinates, not reduced to one cell. Expected points can therefore be written as -x
// or y + 0.5, because the comparisons below ignore whole cells.
struct P3 {
    double x, y, z;
};
using Points = std::vector<P3>;

// In each of these lists the zero translation comes first, so withCentring keeps the
// representatives themselves as well as their copies. The thirds in the obverse list are written
// as quotients because a rounded 0.3333 would miss the 1e-9 tolerance.
const Points kNoCentring = {{0, 0, 0}};
const Points kC = {{0, 0, 0}, {0.5, 0.5, 0}};
const Points kI = {{0, 0, 0}, {0.5, 0.5, 0.5}};
const Points kF = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
const Points kRObverse = {{0, 0, 0}, {2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}};

// Compares axis by axis in fractions of a cell edge, not as a distance. Taking off the nearest
// integer removes whole cells: 0.99995 against 0 leaves 0.00005, which passes a tolerance of
// 1.1e-4 and fails one of 1e-9.
bool samePoint(const P3& a, const P3& b, double tolerance) {
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double v : d)
        if (std::fabs(v - std::round(v)) > tolerance) return false;
    return true;
}

// Both lists hold the same positions, modulo whole cells, each once.
::testing::AssertionResult samePositions(const std::vector<VLAtom>& atoms, const Points& expected,
                                         double tolerance = 1e-9) {
    // The loop below only walks the expected points, so a surplus atom would go unnoticed without
    // this check. With equal counts and distinct expected points, one hit for each leaves no atom
    // unmatched.
    if (atoms.size() != expected.size())
        return ::testing::AssertionFailure() << atoms.size() << " atoms, " << expected.size() << " expected";
    for (const P3& e : expected) {
        const auto hits = std::count_if(atoms.begin(), atoms.end(), [&](const VLAtom& a) {
            return samePoint({a.x, a.y, a.z}, e, tolerance);
        });
        // Zero hits means a missing image; two or more mean that images which should have been
        // merged were kept apart.
        if (hits != 1)
            return ::testing::AssertionFailure()
                   << "(" << e.x << ", " << e.y << ", " << e.z << ") found " << hits << " times";
    }
    return ::testing::AssertionSuccess();
}

// Sizes multiply, so 6 representatives with the F list give 24 points. Nothing is reduced or
// filtered: 0.75 + 0.5 stays 1.25, and two representatives that differ by a centring translation
// would appear twice and make samePositions fail on the count.
Points withCentring(const Points& representatives, const Points& centring) {
    Points all;
    for (const P3& t : centring)
        for (const P3& p : representatives) all.push_back({p.x + t.x, p.y + t.y, p.z + t.z});
    return all;
}

// An operator as integers: rotation and translation in 24ths modulo 24.
using ExactOp = std::array<int, 12>;

// Integers let operators be sorted, compared and multiplied without a tolerance. A step of 1/24
// holds halves, thirds, quarters, sixths and eighths exactly; any other translation is rounded to
// the nearest step.
ExactOp exactOperator(const TWSymmetryOperator& op) {
    ExactOp e{};
    const IntMatrixRec r = op.rot();
    const VectorRec t = op.trans();
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) e[static_cast<std::size_t>(3 * i + k)] = r.m[i][k];
        // The remainder of a negative number is negative in C++, hence the second addition and
        // modulus: -1/4 gives -6, then 18, the same value as 3/4.
        e[static_cast<std::size_t>(9 + i)] = static_cast<int>(((std::lround(t.xyz[i] * 24) % 24) + 24) % 24);
    }
    return e;
}

// Applies b first and then a: the rotation is Ra*Rb and the translation is Ra*tb + ta. For -x,
// y+1/2, -z+1/2 with itself, the y translation is 12 + 12 = 24, so 0, and z is 12 - 12 = 0, which
// is the identity modulo a cell.
ExactOp compose(const ExactOp& a, const ExactOp& b) {
    ExactOp c{};
    for (int i = 0; i < 3; ++i) {
        int t = a[static_cast<std::size_t>(9 + i)];
        for (int k = 0; k < 3; ++k) {
            int s = 0;
            for (int j = 0; j < 3; ++j)
                s += a[static_cast<std::size_t>(3 * i + j)] * b[static_cast<std::size_t>(3 * j + k)];
            c[static_cast<std::size_t>(3 * i + k)] = s;
            // Adds the part of b's translation that a's rotation carries into row i. It shares the
            // loop with the rotation because both walk the same row of a.
            t += a[static_cast<std::size_t>(3 * i + k)] * b[static_cast<std::size_t>(9 + k)];
        }
        c[static_cast<std::size_t>(9 + i)] = ((t % 24) + 24) % 24;
    }
    return c;
}

// Only the count is wanted; the vectors are fetched because the call fills both. The closed-group
// test multiplies the row's operator count by it.
int centringCountOf(char letter) {
    int count = 0;
    std::array<VectorRec, 4> t;
    latticeCentringVectors(letter, count, t);
    return count;
}

} // namespace

// ---- operators from the symbol ---------------------------------------------------------------

TEST(CrystalSymmetry, OperatorsFromSymbols) {
    auto fcc = makeCrystal("F m -3 m", kCubic, 0);
    fcc->generateGepsFromSpacegroup();
    // 48 operators times the 4 F translations. The centred copies are stored in the list as
    // operators of their own.
    EXPECT_EQ(fcc->geps().size(), 192u);
    EXPECT_EQ(fcc->ltyp(), 'F');
    EXPECT_TRUE(fcc->geps().front()->isIdentityOperator());
    EXPECT_TRUE(fcc->hasCentreOfSymmetry());
    EXPECT_TRUE(fcc->symmetryIncludesInversion());

    auto p1 = makeCrystal("P 1", kCubic, 0);
    p1->generateGepsFromSpacegroup();
    ASSERT_EQ(p1->geps().size(), 1u);
    EXPECT_TRUE(p1->geps().front()->isIdentityOperator());
    EXPECT_FALSE(p1->hasCentreOfSymmetry());

    // An empty symbol is P 1, silently.
    velmora::test::clearLog();
    // The log was cleared just before, so the check that it is empty covers this crystal alone.
    auto empty = makeCrystal("", kCubic, 0);
    empty->generateGepsFromSpacegroup();
    EXPECT_EQ(empty->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(empty->geps().size(), 1u);
    EXPECT_TRUE(velmora::test::logTexts().empty());

    // The symbol is kept as entered, not rewritten to the table's form.
    auto typed = makeCrystal("P21/c", kMonoclinic, 0);
    typed->generateGepsFromSpacegroup();
    EXPECT_EQ(typed->spaceGroupSymbol(), "P21/c");
    EXPECT_EQ(typed->geps().size(), 4u);
    EXPECT_TRUE(typed->hasCentreOfSymmetry());

    auto polar = makeCrystal("P 63 m c", kHexagonal, 0);
    polar->generateGepsFromSpacegroup();
    // Half of the 24 operators that P 63/m m c has, since this group has no inversion.
    EXPECT_EQ(polar->geps().size(), 12u);
    EXPECT_FALSE(polar->symmetryIncludesInversion());
}

// An unknown symbol still gives P 1, and the log names the symbol once.
TEST(CrystalSymmetry, UnknownSymbolFallsBackToP1AndIsLogged) {
    auto c = makeCrystal("X 42/q", kCubic, 0);
    // A wrong letter is set on purpose: the fallback has to reset it to P, and it must not add F
    // copies to the single identity.
    c->setLtyp('F');
    velmora::test::clearLog();
    c->generateGepsFromSpacegroup();
    EXPECT_EQ(c->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(c->ltyp(), 'P');
    ASSERT_EQ(c->geps().size(), 1u);
    EXPECT_TRUE(c->geps().front()->isIdentityOperator());
    const auto log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    // The search includes the quotation marks, so the message must quote the symbol exactly as it
    // was entered.
    EXPECT_NE(log.front().find("\"X 42/q\""), std::string::npos) << log.front();
    EXPECT_NE(log.front().find("P 1"), std::string::npos) << log.front();
    // The fallback is reported in the log alone; no alert may be raised.
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
}

// The same symbol gives 12 operators on rhombohedral axes and 36 on hexagonal ones. The symbol
// does not tell the two apart, so the cell has to decide.
TEST(CrystalSymmetry, RhombohedralSymbolOnBothAxes) {
    auto rhombohedral = makeCrystal("R -3 m", kRhombohedral, 0);
    rhombohedral->generateGepsFromSpacegroup();
    EXPECT_EQ(rhombohedral->geps().size(), 12u);

    auto hexagonal = makeCrystal("R -3 m", kHexagonal, 0);
    hexagonal->generateGepsFromSpacegroup();
    const auto& ops = hexagonal->geps();
    ASSERT_EQ(ops.size(), 36u);
    // Every one of the twelve is followed by its two obverse copies.
    for (std::size_t i = 0; i < 12; ++i) {
        // The zero translation is included, so the operator itself is looked up too. The search
        // only asks whether a copy is in the list, not where it stands.
        for (const P3& t : kRObverse) {
            // A copy is shifted, so the crystal's own operator stays as it was.
            TWSymmetryOperator shifted(*ops[i]);
            VectorRec tr = shifted.trans();
            tr.x += t.x;
            tr.y += t.y;
            tr.z += t.z;
            // Brings the translation back to one cell. The small addition sends a sum such as
            // 0.9999999999 down to about 0, where a plain floor would leave it just below 1 and it
            // would not look like a zero translation.
            for (double& v : tr.xyz) v -= std::floor(v + 1e-9);
            shifted.setTrans(tr);
            EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const auto& op) {
                return op->isEqualToSymmetryOperator(shifted);
            })) << i;
        }
    }

    // Equal angles select the operators of rhombohedral axes; unequal edges
    // (a cell being edited) must not add the obverse centring to them.
    auto edited = makeCrystal("R -3 m", {8, 9, 10, 90, 90, 90}, 0);
    edited->generateGepsFromSpacegroup();
    EXPECT_EQ(edited->geps().size(), 12u);
}

// Every setting of the tables: the operators with their centred copies form a
// group modulo lattice translations, with every translation in [0, 1), the
// identity first, and as many operators as the row times its centring.
TEST(CrystalSymmetry, EverySettingGivesAClosedGroup) {
    int tested = 0;
    // The loop ends at the first row numbered above 230, so the table needs such a row after its
    // last setting. The final count check would show a table that ends too early.
    for (int r = 0; spacegroupSettings[r].number <= 230; ++r) {
        const SpacegroupSettingRec& row = spacegroupSettings[r];
        // R groups appear in the table on both kinds of axes, and this code marks the rhombohedral
        // rows. It selects the cell, the code passed to the lookup and the centring letter below.
        const bool rhombohedralAxes = row.settingCode == 111;
        // All R groups lie between 143 and 194, so their remaining rows get the hexagonal cell.
        // Every other system uses the cubic cell, even where its real cell would be less regular.
        const Cell cell = rhombohedralAxes                           ? kRhombohedral
                          : (row.number >= 143 && row.number <= 194) ? kHexagonal
                                                                     : kCubic;
        // The symbol is a fixed-size array, so the length is bounded by its size in case the text
        // fills it without a terminator.
        const std::string full(row.fullSymbol, strnlen(row.fullSymbol, sizeof row.fullSymbol));
        auto c = makeCrystal(full, cell, row.originChoice);
        c->generateGepsFromSpacegroup();
        SCOPED_TRACE(full + " origin " + std::to_string(row.originChoice));

        std::string text = full;
        int index = -1;
        // The lookup reports the row it finds through the index. The expected count is read from
        // that row rather than from r, so it stays right if two rows answer to the same symbol and
        // origin.
        ASSERT_EQ(lookupSpacegroupSymbol(text, row.originChoice,
                                         row.fullSymbol[0] == 'R' ? (rhombohedralAxes ? 111 : 112) : 0,
                                         index),
                  1);
        // On rhombohedral axes the cell is primitive although the symbol starts with R, so the
        // operator count must not be multiplied by three.
        const char letter = rhombohedralAxes ? 'P' : row.fullSymbol[0];
        ASSERT_EQ(c->geps().size(), static_cast<std::size_t>(spacegroupSettings[index].operatorCount *
                                                             centringCountOf(letter)));
        ASSERT_TRUE(c->geps().front()->isIdentityOperator());

        std::vector<ExactOp> ops;
        for (const auto& op : c->geps()) {
            // Checked on the stored doubles, because exactOperator folds translations modulo 24
            // and would hide a value outside the cell.
            for (double t : op->trans().xyz) {
                EXPECT_GE(t, 0.0);
                EXPECT_LT(t, 1.0);
            }
            ops.push_back(exactOperator(*op));
        }
        // Both checks below depend on this order: equal operators become neighbours, and the
        // products can be found by binary search.
        std::sort(ops.begin(), ops.end());
        ASSERT_TRUE(std::adjacent_find(ops.begin(), ops.end()) == ops.end());
        bool closed = true;
        // A finite set of distinct invertible operators that contains all its products also
        // contains the inverses, so those need no check. With 192 operators there are 36864
        // products; one flag gives a single failure instead of thousands.
        for (const ExactOp& a : ops)
            for (const ExactOp& b : ops)
                closed = closed && std::binary_search(ops.begin(), ops.end(), compose(a, b));
        EXPECT_TRUE(closed);
        ++tested;
    }
    EXPECT_EQ(tested, spacegroupSettingCount);
}

// ---- the unit cell ---------------------------------------------------------------------------

struct UnitCellCase {
    const char* symbol;
    int originChoice;
    Cell cell;
    P3 site;
    std::size_t count;
    // A plain function pointer accepts only lambdas without captures. That is why the lambdas
    // write out 1.0 / 3 and the like instead of using the constants of the test.
    Points (*representatives)(double x, double y, double z); // null: the count only
    // Read only when representatives is set, so the two pointers are null together.
    const Points* centring;
};

TEST(CrystalSymmetry, UnitCellOnGeneralAndSpecialPositions) {
    // Shorthand for the site coordinates in the table. Thirds are kept at full double precision,
    // so that a site meant for a special position really lies on it.
    const double h = 0.5, q = 0.25, t = 1.0 / 3, tt = 2.0 / 3;
    const UnitCellCase cases[] = {
        // P 21/c: 4e general and 2a on a centre of symmetry.
        {"P 1 21/c 1",
         0,
         kMonoclinic,
         {0.11, 0.23, 0.37},
         4,
         [](double x, double y, double z) {
             return Points{{x, y, z}, {-x, y + 0.5, -z + 0.5}, {-x, -y, -z}, {x, -y + 0.5, z + 0.5}};
         },
         &kNoCentring},
        {"P 1 21/c 1",
         0,
         kMonoclinic,
         {0, 0, 0},
         2,
         [](double, double, double) {
             // On the centre of symmetry the four general images fall together in pairs: x, y, z
             // with its inverse, and the screw image with the glide image.
             return Points{{0, 0, 0}, {0, 0.5, 0.5}};
         },
         &kNoCentring},
        // C 2/c 4e (0, y, 1/4).
        {"C 1 2/c 1",
         0,
         kMonoclinic,
         {0, 0.15, q},
         4,
         [](double, double y, double) {
             // Two representatives times the two C translations give the 4 atoms. The site lies on
             // a twofold axis, which halves the 8 general images.
             return Points{{0, y, 0.25}, {0, -y, 0.75}};
         },
         &kC},
        // I 4/m m m: 2a and the general position.
        {"I 4/m m m",
         0,
         kTetragonal,
         {0, 0, 0},
         2,
         [](double, double, double) {
             return Points{{0, 0, 0}};
         },
         &kI},
        {"I 4/m m m", 0, kTetragonal, {0.11, 0.23, 0.37}, 32, nullptr, nullptr},
        // F m -3 m: 4a, 8c, 24e and 192l.
        {"F m -3 m",
         0,
         kCubic,
         {0, 0, 0},
         4,
         [](double, double, double) {
             return Points{{0, 0, 0}};
         },
         &kF},
        {"F m -3 m",
         0,
         kCubic,
         {q, q, q},
         8,
         [](double, double, double) {
             // The second point stands for the inverted site: (3/4, 3/4, 3/4) plus the translation
             // (1/2, 1/2, 0) is (1/4, 1/4, 3/4). Two points times four translations give 8.
             return Points{{0.25, 0.25, 0.25}, {0.25, 0.25, 0.75}};
         },
         &kF},
        {"F m -3 m",
         0,
         kCubic,
         {0.23, 0, 0},
         24,
         [](double x, double, double) {
             // The site lies on a fourfold axis, so only the six signed axis directions differ;
             // with F centring that makes 24 instead of 192.
             return Points{{x, 0, 0}, {-x, 0, 0}, {0, x, 0}, {0, -x, 0}, {0, 0, x}, {0, 0, -x}};
         },
         &kF},
        {"F m -3 m", 0, kCubic, {0.11, 0.23, 0.37}, 192, nullptr, nullptr},
        // P 63/m m c: 2c, 4f, 6h and 24l.
        {"P 63/m m c",
         0,
         kHexagonal,
         {t, tt, q},
         2,
         [](double, double, double) {
             // The site is given with thirds, and its images coincide only up to rounding, so an
             // exact comparison of positions could give more than 2 atoms.
             return Points{{1.0 / 3, 2.0 / 3, 0.25}, {2.0 / 3, 1.0 / 3, 0.75}};
         },
         &kNoCentring},
        {"P 63/m m c",
         0,
         kHexagonal,
         {t, tt, 0.06},
         4,
         [](double, double, double z) {
             const double a = 1.0 / 3, b = 2.0 / 3;
             return Points{{a, b, z}, {b, a, z + 0.5}, {b, a, -z}, {a, b, -z + 0.5}};
         },
         &kNoCentring},
        {"P 63/m m c",
         0,
         kHexagonal,
         {0.17, 0.34, q},
         6,
         [](double x, double, double) {
             // Valid only for a site with y = 2x, here 0.17 and 0.34. The lambda works y out from
             // x, so a changed site must keep that relation.
             return Points{{x, 2 * x, 0.25},   {-2 * x, -x, 0.25}, {x, -x, 0.25},
                           {-x, -2 * x, 0.75}, {2 * x, x, 0.75},   {-x, x, 0.75}};
         },
         &kNoCentring},
        {"P 63/m m c", 0, kHexagonal, {0.11, 0.23, 0.37}, 24, nullptr, nullptr},
        // R -3 m on hexagonal axes: 3a, 6c, 18h and 36i.
        {"R -3 m",
         0,
         kHexagonal,
         {0, 0, 0},
         3,
         [](double, double, double) {
             return Points{{0, 0, 0}};
         },
         &kRObverse},
        {"R -3 m",
         0,
         kHexagonal,
         {0, 0, 0.3},
         6,
         [](double, double, double z) {
             // The site lies on the threefold axis, so the twelve operators leave just z and -z;
             // the obverse translations make 6 of them.
             return Points{{0, 0, z}, {0, 0, -z}};
         },
         &kRObverse},
        {"R -3 m", 0, kHexagonal, {0.11, 0.89, 0.37}, 18, nullptr, nullptr},
        {"R -3 m", 0, kHexagonal, {0.11, 0.23, 0.37}, 36, nullptr, nullptr},
        // R -3 m on rhombohedral axes: 1a, 2c, 6h and 12i.
        {"R -3 m",
         0,
         kRhombohedral,
         {0, 0, 0},
         1,
         [](double, double, double) {
             return Points{{0, 0, 0}};
         },
         &kNoCentring},
        {"R -3 m",
         0,
         kRhombohedral,
         {0.2, 0.2, 0.2},
         2,
         [](double x, double, double) {
             return Points{{x, x, x}, {-x, -x, -x}};
         },
         &kNoCentring},
        {"R -3 m",
         0,
         kRhombohedral,
         {0.1, 0.1, 0.3},
         6,
         [](double x, double, double z) {
             // Needs a site with x = y. The threefold axis along the body diagonal permutes the
             // coordinates cyclically, and the inversion doubles the three points.
             return Points{{x, x, z}, {z, x, x}, {x, z, x}, {-x, -x, -z}, {-z, -x, -x}, {-x, -z, -x}};
         },
         &kNoCentring},
        {"R -3 m", 0, kRhombohedral, {0.1, 0.2, 0.3}, 12, nullptr, nullptr},
        // F d -3 m in both origin choices: 8a, 16c and 16d.
        {"F d -3 m",
         1,
         kCubic,
         {0, 0, 0},
         8,
         [](double, double, double) {
             // The two points differ by a vector that is not an F translation, so withCentring
             // yields 8 different positions.
             return Points{{0, 0, 0}, {0.75, 0.25, 0.75}};
         },
         &kF},
        {"F d -3 m",
         1,
         kCubic,
         {0.125, 0.125, 0.125},
         16,
         [](double, double, double) {
             const double e = 0.125, f = 0.375, g = 0.625, k = 0.875;
             return Points{{e, e, e}, {f, g, k}, {g, k, f}, {k, f, g}};
         },
         &kF},
        {"F d -3 m",
         2,
         kCubic,
         {0.125, 0.125, 0.125},
         8,
         [](double, double, double) {
             // The same coordinates gave 16 atoms under origin choice 1 and give 8 here, so this
             // pair of rows fails if the origin choice does not reach the operators.
             return Points{{0.125, 0.125, 0.125}, {0.875, 0.375, 0.375}};
         },
         &kF},
        {"F d -3 m",
         2,
         kCubic,
         {0, 0, 0},
         16,
         [](double, double, double) {
             return Points{{0, 0, 0}, {0.75, 0.25, 0.5}, {0.25, 0.5, 0.75}, {0.5, 0.75, 0.25}};
         },
         &kF},
        {"F d -3 m",
         2,
         kCubic,
         {h, h, h},
         16,
         [](double, double, double) {
             return Points{{0.5, 0.5, 0.5}, {0.25, 0.75, 0}, {0.75, 0, 0.25}, {0, 0.25, 0.75}};
         },
         &kF},
        // P 4/n m m in both origin choices: 2a and 2c.
        {"P 4/n m m",
         1,
         kTetragonal,
         {0, 0, 0},
         2,
         [](double, double, double) {
             return Points{{0, 0, 0}, {0.5, 0.5, 0}};
         },
         &kNoCentring},
        {"P 4/n m m",
         1,
         kTetragonal,
         {0, h, 0.3},
         2,
         [](double, double, double z) {
             return Points{{0, 0.5, z}, {0.5, 0, -z}};
         },
         &kNoCentring},
        {"P 4/n m m",
         2,
         kTetragonal,
         {0.75, q, 0},
         2,
         [](double, double, double) {
             // This is the site that origin choice 1 places at (0, 0, 0): the two settings differ
             // by the shift (3/4, 1/4, 0).
             return Points{{0.75, 0.25, 0}, {0.25, 0.75, 0}};
         },
         &kNoCentring},
        {"P 4/n m m",
         2,
         kTetragonal,
         {q, q, 0.3},
         2,
         [](double, double, double z) {
             return Points{{0.25, 0.25, z}, {0.75, 0.75, -z}};
         },
         &kNoCentring},
    };
    for (const UnitCellCase& k : cases) {
        SCOPED_TRACE(std::string(k.symbol) + " origin " + std::to_string(k.originChoice) + " at (" +
                     std::to_string(k.site.x) + ", " + std::to_string(k.site.y) + ", " +
                     std::to_string(k.site.z) + ")");
        auto c = makeCrystal(k.symbol, k.cell, k.originChoice);
        c->setSites({makeSite("A", k.site.x, k.site.y, k.site.z)});
        c->generateGepsFromSpacegroup();
        c->generateUnitCell();
        const auto& atoms = c->sites().front()->atoms();
        EXPECT_EQ(atoms.size(), k.count);
        EXPECT_EQ(c->numAtomsInCell(), static_cast<long>(k.count));
        // samePositions ignores whole cells, so the rule that generated atoms lie in [0, 1) needs
        // a check of its own.
        for (const VLAtom& a : atoms)
            for (double v : {a.x, a.y, a.z}) {
                EXPECT_GE(v, 0.0);
                EXPECT_LT(v, 1.0);
            }
        // Rows without representatives stop at the count and the range check.
        if (k.representatives) {
            EXPECT_TRUE(samePositions(
                atoms, withCentring(k.representatives(k.site.x, k.site.y, k.site.z), *k.centring)));
        }
    }
}

// Positions are compared modulo whole cells: a site a hair below x = 1 is the
// same position as its image a hair above 0.
TEST(CrystalSymmetry, UnitCellComparesPositionsAcrossTheCellEdge) {
    auto c = makeCrystal("F m -3 m", kCubic, 0);
    // A lies 0.00005 short of a cell corner. Its images, such as x = 0.00005, are only 0.0001
    // apart across the cell edge, so it must give 4 atoms rather than the 24 of a site at (x, 0,
    // 0). B starts outside the cell on all three axes.
    c->setSites({makeSite("A", 0.99995, 0, 0), makeSite("B", -0.75, 2.25, 1.25)});
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    const auto& a = c->sites()[0]->atoms();
    // The atoms stay 0.00005 off the ideal corner, so the default tolerance of 1e-9 would reject
    // them.
    EXPECT_TRUE(samePositions(a, withCentring({{0, 0, 0}}, kF), 1.1e-4));
    // The site itself was moved into the cell first.
    const auto& b = c->sites()[1];
    EXPECT_DOUBLE_EQ(b->x, 0.25);
    EXPECT_DOUBLE_EQ(b->y, 0.25);
    EXPECT_DOUBLE_EQ(b->z, 0.25);
    EXPECT_TRUE(samePositions(b->atoms(), withCentring({{0.25, 0.25, 0.25}, {0.25, 0.25, 0.75}}, kF)));

    auto inversion = makeCrystal("P -1", kCubic, 0);
    inversion->setSites({makeSite("A", 0.99995, 0.5, 0.5)});
    inversion->generateGepsFromSpacegroup();
    inversion->generateUnitCell();
    ASSERT_EQ(inversion->sites()[0]->atoms().size(), 1u);
    // The inverted image at x = 0.00005 is dropped and the site's own position is kept unchanged,
    // neither averaged nor moved to the edge.
    EXPECT_DOUBLE_EQ(inversion->sites()[0]->atoms()[0].x, 0.99995);
}

TEST(CrystalSymmetry, UnitCellWithAnOriginShift) {
    // P -1 about the origin (1/4, 0, 0): the centre moves to (-1/4, 0, 0).
    auto c = makeCrystal("P -1", kCubic, 0);
    c->setOriginShift(makeVectorRec(0.25, 0, 0));
    c->setSites({makeSite("A", 0.1, 0.2, 0.3)});
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    // The first coordinate is -(0.1 + 0.25) - 0.25 = -0.6: move to the shifted origin, invert,
    // move back. The other two axes have no shift and only change sign.
    EXPECT_TRUE(samePositions(c->sites()[0]->atoms(), {{0.1, 0.2, 0.3}, {-0.6, -0.2, -0.3}}));
}

// ---- detection --------------------------------------------------------------------------------

namespace {

// Builds operators from coordinate texts such as "-x, y+1/2, -z", in the order given and with
// repeats kept, so a test controls exactly what the list holds.
std::vector<std::shared_ptr<TWSymmetryOperator>>
operatorsFromTexts(std::initializer_list<const char*> texts) {
    std::vector<std::shared_ptr<TWSymmetryOperator>> ops;
    for (const char* t : texts) ops.push_back(std::make_shared<TWSymmetryOperator>(std::string_view(t)));
    return ops;
}

// The distinct images of a point under operators about an origin shift.
Points orbit(const VLCrystal::OperatorList& ops, const P3& p, const VectorRec& shift) {
    Points out;
    for (const auto& op : ops) {
        const VectorRec v = op->transformVector(makeVectorRec(p.x, p.y, p.z), shift);
        const P3 q{v.x, v.y, v.z};
        // Points that differ by whole cells count as one, and the first one found is kept. For a
        // general point the result has as many entries as there are operators distinct modulo
        // lattice translations.
        if (std::none_of(out.begin(), out.end(), [&](const P3& o) { return samePoint(o, q, 1e-9); }))
            out.push_back(q);
    }
    return out;
}

} // namespace

TEST(CrystalSymmetry, DetectsTheSpaceGroupOfAShuffledListWithRepeats) {
    auto c = makeCrystal("", kMonoclinic, 0);
    // Six texts for four operators: the inversion and the identity both appear twice, the identity
    // also with different spacing. The identity is not first either, so detection may depend on
    // neither order nor uniqueness.
    c->setGeps(operatorsFromTexts(
        {"-x, -y, -z", "x, y, z", "-x, y+1/2, -z+1/2", "-x, -y, -z", "x, -y+1/2, z+1/2", "x,y,z"}));
    EXPECT_TRUE(c->detectSpacegroup());
    EXPECT_EQ(c->spaceGroupSymbol(), "P 21/c");
    EXPECT_EQ(c->ltyp(), 'P');
    EXPECT_EQ(c->originChoice(), 0);
    EXPECT_EQ(c->geps().size(), 4u);

    // No operators: nothing to detect.
    auto none = makeCrystal("P 4/m", kTetragonal, 0);
    EXPECT_TRUE(none->detectSpacegroup());
    EXPECT_EQ(none->spaceGroupSymbol(), "P 4/m");
    EXPECT_TRUE(none->geps().empty());
}

TEST(CrystalSymmetry, ListMatchingNoGroupBecomesP1) {
    // Symbol, origin choice and lattice letter all start with values that differ from P 1, so each
    // assertion below shows that a failed detection reset it.
    auto c = makeCrystal("P 2/m", kCubic, 2);
    c->setLtyp('C');
    // The pair is a closed group, since swapping x and y twice is the identity. Being closed is
    // not enough; a setting in the tables has to match.
    c->setGeps(operatorsFromTexts({"x, y, z", "y, x, z"}));
    EXPECT_FALSE(c->detectSpacegroup());
    EXPECT_EQ(c->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(c->ltyp(), 'P');
    EXPECT_EQ(c->originChoice(), 0);
    ASSERT_EQ(c->geps().size(), 1u);
    EXPECT_TRUE(c->geps().front()->isIdentityOperator());
}

// C 2/m seen from the origin (1/4, 0, 0): found only with the origin shift; the
// operators made from the table then carry the C centring, whatever lattice
// letter the crystal had before.
TEST(CrystalSymmetry, OriginShiftDetectionAddsTheCentringOfTheDetectedLattice) {
    // The operators that invert x carry an extra 1/2, because a centre at 1/4 sends x to 1/2 - x.
    // The last four are the first four plus the C translation: -x+1/2 becomes -x+1, which is -x.
    const auto input =
        operatorsFromTexts({"x, y, z", "-x+1/2, y, -z", "-x+1/2, -y, -z", "x, -y, z", "x+1/2, y+1/2, z",
                            "-x, y+1/2, -z", "-x, -y+1/2, -z", "x+1/2, -y+1/2, z"});
    std::vector<std::string> texts;
    for (const auto& op : input) texts.push_back(op->string());
    char lattice = 0;
    std::string symbol;
    int choice = 0;
    // Guards the purpose of the test: if the plain lookup matched these texts, the part that tries
    // an origin shift would not be exercised.
    ASSERT_EQ(detectSpacegroupFromOperators(texts, lattice, symbol, choice), 0) << "must need the shift";

    auto c = makeCrystal("", kMonoclinic, 0);
    // The crystal starts as P, so if the centring were taken from this old letter, only 4
    // operators would be made and the count of 8 below would fail.
    ASSERT_EQ(c->ltyp(), 'P');
    c->setGeps(input);
    ASSERT_TRUE(c->detectSpacegroup());
    EXPECT_EQ(c->ltyp(), 'C');
    EXPECT_EQ(c->spaceGroupSymbol()[0], 'C');
    EXPECT_EQ(c->geps().size(), 8u);
    const P3 general{0.11, 0.23, 0.37};
    // The detected operators act about the origin shift and the input ones about zero, so their
    // translations differ even when the symmetry is the same. The images of a general point can be
    // compared directly.
    const Points found = orbit(c->geps(), general, c->originShift());
    const Points expected = orbit(input, general, zeroVectorRec());
    ASSERT_EQ(found.size(), 8u);
    for (const P3& e : expected)
        EXPECT_TRUE(
            std::any_of(found.begin(), found.end(), [&](const P3& f) { return samePoint(f, e, 1e-9); }))
            << e.x << " " << e.y << " " << e.z;
}

// ---- operator lists ---------------------------------------------------------------------------

TEST(CrystalSymmetry, DuplicatesUniqueOperatorsAndIdentity) {
    const auto list = operatorsFromTexts({"x,y,z", "-x,-y,-z", "x,y,z", "-x+1/2,-y,-z", "-x,-y,-z"});
    // The first of equal operators stays and the order is kept. The result holds the same objects
    // as the input, not copies, and -x+1/2 is not a duplicate of -x.
    const auto kept = VLCrystal::removeDuplicateGepsFromArray(list);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], list[0]);
    EXPECT_EQ(kept[1], list[1]);
    EXPECT_EQ(kept[2], list[3]);

    auto fcc = makeCrystal("F m -3 m", kCubic, 0);
    fcc->generateGepsFromSpacegroup();
    // Drops the centred copies: 192 operators divided by 4 leaves the first 48, as the same
    // objects and in the same order.
    const auto unique = fcc->uniqueGeps();
    ASSERT_EQ(unique.size(), 48u);
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(unique[i], fcc->geps()[i]);

    auto mono = makeCrystal("P 1 21/c 1", kMonoclinic, 0);
    mono->generateGepsFromSpacegroup();
    EXPECT_EQ(mono->uniqueGeps(), mono->geps());

    auto empty = makeCrystal("P 1", kCubic, 0);
    // No operators were generated for this crystal; the result is then the identity alone and not
    // an empty list.
    const auto identity = empty->uniqueGeps();
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_TRUE(identity[0]->isIdentityOperator());

    auto noIdentity = makeCrystal("P 1", kCubic, 0);
    noIdentity->setGeps(operatorsFromTexts({"-x,-y,-z", "-x,y,-z"}));
    // The missing identity is appended at the end, so existing operators keep their index. The
    // second call below finds it and adds nothing.
    noIdentity->verifySymmetryHasIdentityOperator();
    ASSERT_EQ(noIdentity->geps().size(), 3u);
    EXPECT_TRUE(noIdentity->geps()[2]->isIdentityOperator());
    noIdentity->verifySymmetryHasIdentityOperator();
    EXPECT_EQ(noIdentity->geps().size(), 3u);
}

TEST(CrystalSymmetry, OperatorRelatingAnAtomToItsSite) {
    auto c = makeCrystal("P 1 21/c 1", kMonoclinic, 0);
    auto site = makeSite("O1", 0.11, 0.23, 0.37);
    c->setSites({site});
    EXPECT_EQ(c->symmetryOperatorRelatingAtom(VLAtom(0.5, 0.5, 0.5), *site), nullptr); // no operators
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    for (const VLAtom& atom : site->atoms()) {
        const auto op = c->symmetryOperatorRelatingAtom(atom, *site);
        ASSERT_NE(op, nullptr);
        const VectorRec v = op->transformVector(site->fracCoordinates());
        // Compared modulo whole cells, because the operator's plain result may lie outside the
        // cell while the generated atom lies inside.
        EXPECT_TRUE(samePoint({v.x, v.y, v.z}, {atom.x, atom.y, atom.z}, 1e-9));
    }
    // An atom given outside the cell is related to the operator of its image.
    EXPECT_EQ(c->symmetryOperatorRelatingAtom(VLAtom(-0.11, -0.23, 1.63), *site), c->geps()[2]);

    // Captured only around this call, so the text must match exactly: the label of the site, then
    // the atom's coordinates with four decimals.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->symmetryOperatorRelatingAtom(VLAtom(0.5, 0.5, 0.5), *site), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "unable to find symmetry operator for atom O1 at {0.5000, 0.5000, 0.5000}\n");

    auto p1 = makeCrystal("P 1", kCubic, 0);
    p1->generateGepsFromSpacegroup();
    // With P 1 the only operator is returned even though the atom is not an image of the site,
    // where the crystal above returned null.
    EXPECT_EQ(p1->symmetryOperatorRelatingAtom(VLAtom(0.5, 0.5, 0.5), *site), p1->geps().front());
}

// ---- expansion to P 1 --------------------------------------------------------------------------

TEST(CrystalSymmetry, DiscardSymmetryMakesOneSitePerAtom) {
    auto c = makeCrystal("F m -3 m", kCubic, 0);
    auto na = makeSite("Na", 0, 0, 0, "Na");
    auto cl = makeSite("Cl", 0.5, 0.5, 0.5, "Cl");
    auto lone = makeSite("X", 0.2, 0.2, 0.2); // no atoms generated
    c->setSites({na, cl, lone});
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    // generateUnitCell fills every site, so the atoms are cleared again here to get a site without
    // any.
    lone->setAtoms({});
    const std::size_t operators = c->geps().size();
    c->discardSymmetry();
    EXPECT_EQ(c->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(c->ltyp(), 'P');
    // The operator list is left as it was, so after this call its 192 entries no longer agree with
    // the symbol P 1.
    EXPECT_EQ(c->geps().size(), operators);
    const auto& sites = c->sites();
    // Four Na, four Cl and the site without atoms, which is carried over instead of being dropped.
    ASSERT_EQ(sites.size(), 9u);
    // The first atom keeps the label of its site and the numbering of the others starts at 2.
    const char* labels[] = {"Na", "Na_2", "Na_3", "Na_4", "Cl", "Cl_2", "Cl_3", "Cl_4", "X"};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(sites[i]->label(), labels[i]);
    EXPECT_EQ(sites[8], lone);
    Points positions;
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sites[i]->atoms().size(), 1u);
        EXPECT_EQ(sites[i]->atoms()[0].x, sites[i]->x);
        EXPECT_EQ(sites[i]->occupants().front()->symbol(), "Na");
        // Each new site has occupants of its own, so changing one atom's occupancy cannot change
        // the original site. The original can still be compared because the test holds a pointer
        // to it.
        EXPECT_NE(sites[i]->occupants().front(), na->occupants().front());
        positions.push_back({sites[i]->x, sites[i]->y, sites[i]->z});
    }
    std::vector<VLAtom> asAtoms;
    for (const P3& p : positions) asAtoms.emplace_back(p.x, p.y, p.z);
    EXPECT_TRUE(samePositions(asAtoms, withCentring({{0, 0, 0}}, kF)));
}

// ---- tidying after reading ------------------------------------------------------------------------

TEST(CrystalSymmetry, HexagonalFractions) {
    // This store is shared by the whole process, so the value set near the end of the test has to
    // be removed again.
    auto& defaults = platform::UserDefaults::standard();
    auto c = makeCrystal("P 63/m m c", kHexagonal, 0);
    // 0.33330 and 0.66671 are within 0.00005 of a third and two thirds and are replaced. 0.3332 is
    // about 0.00013 away and must stay, which brackets the tolerance from both sides.
    auto s = makeSite("A", 0.33330, 0.66671, 0.3332);
    auto t = makeSite("B", 0.16669, 0.5, 0.83330);
    c->setSites({s, t});
    std::vector<std::string> keys;
    auto watch = s->addPropertyObserver({}, &keys,
                                        [&](const platform::PropertyChange& ch) { keys.push_back(ch.key); });
    c->detectHexagonalFractions();
    // Compared for exact equality: the value becomes the double nearest to 1/3, not merely
    // something closer to it.
    EXPECT_EQ(s->x, 1.0 / 3);
    EXPECT_EQ(s->y, 2.0 / 3);
    EXPECT_EQ(s->z, 0.3332);
    EXPECT_EQ(t->x, 1.0 / 6);
    EXPECT_EQ(t->y, 0.5);
    EXPECT_EQ(t->z, 5.0 / 6);
    // Observers hear of each coordinate once and in this order, including z, although its value
    // did not change.
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "z"}));

    // Not on hexagonal axes, or with the default off: nothing changes.
    auto cubic = makeCrystal("P m -3 m", kCubic, 0);
    auto u = makeSite("A", 0.33330, 0, 0);
    cubic->setSites({u});
    cubic->detectHexagonalFractions();
    EXPECT_EQ(u->x, 0.33330);

    defaults.set("AutoDetectHexagonalFractions", false);
    auto off = makeSite("A", 0.33330, 0, 0);
    // The hexagonal crystal from above is used again, so the switched-off default is the only
    // reason left for the value to stay.
    c->setSites({off});
    c->detectHexagonalFractions();
    EXPECT_EQ(off->x, 0.33330);
    // The checks since the value was set are non-fatal, so this line is reached even if one of
    // them fails and later tests see the default again.
    defaults.removeObject("AutoDetectHexagonalFractions");
}

TEST(CrystalSymmetry, MergeDuplicateSites) {
    auto c = makeCrystal("P m -3 m", kCubic, 0);
    auto fe = makeSite("Fe1", 0.1, 0.2, 0.3, "Fe", 0.4);
    // The 5e-6 offset in z checks that positions are compared with a tolerance. 0.4 + 0.6 fills
    // the site exactly, which is allowed.
    auto mg = makeSite("Mg1", 0.1, 0.2, 0.3 + 5e-6, "Mg", 0.6);
    auto full = makeSite("O1", 0.5, 0.5, 0.5, "O", 1.0);
    auto o2 = makeSite("O2", 0.5, 0.5, 0.5, "O", 0.5); // would overfill O1
    auto ni = makeSite("Ni1", 0.7, 0.7, 0.7, "Ni", 0.7);
    auto co = makeSite("Co1", 0.7, 0.7, 0.7, "Co", 0.7); // 0.7 + 0.7 > 1
    auto fe2 = makeSite("Fe2", 0.9, 0.9, 0.9, "Fe", 0.5);
    auto fe3 = makeSite("Fe3", 0.9, 0.9, 0.9, "Fe", 0.5);
    c->setSites({fe, mg, full, o2, ni, co, fe2, fe3});
    c->mergeDuplicateSites();
    const auto& sites = c->sites();
    // Two of the eight sites disappear: Mg1 joins Fe1, and Fe3 joins Fe2. The earlier site of a
    // merged pair is the one that remains.
    ASSERT_EQ(sites.size(), 6u);
    EXPECT_EQ(sites[0], fe);
    EXPECT_EQ(sites[1], full);
    EXPECT_EQ(sites[2], o2);
    EXPECT_EQ(sites[3], ni);
    EXPECT_EQ(sites[4], co);
    EXPECT_EQ(sites[5], fe2);
    // Merged occupants are sorted, largest first, and keep their occupancies.
    ASSERT_EQ(fe->occupants().size(), 2u);
    EXPECT_EQ(fe->occupants()[0]->symbol(), "Mg");
    EXPECT_DOUBLE_EQ(fe->occupants()[0]->occupancy(), 0.6);
    EXPECT_DOUBLE_EQ(fe->occupants()[1]->occupancy(), 0.4);
    // The occupant is copied into the merged site, so the site that was dropped does not share it.
    EXPECT_NE(fe->occupants()[0], mg->occupants()[0]);
    ASSERT_EQ(fe2->occupants().size(), 1u);
    // Two occupants of the same element become one with their sum, 0.5 + 0.5, instead of being
    // listed twice.
    EXPECT_DOUBLE_EQ(fe2->occupants()[0]->occupancy(), 1.0);
    // The merged site still keeps its occupancies consistent.
    fe->occupants()[0]->setOccupancy(0.8);
    // Raising Mg to 0.8 lowers Fe from 0.4 to 0.2, so the total stays 1. This only works if the
    // occupants taken over by the merge are tied to the site again.
    EXPECT_NEAR(fe->occupants()[1]->occupancy(), 0.2, 1e-12);

    // A fully occupied site is never merged into an earlier partial one.
    auto partial = makeSite("Li1", 0.3, 0.3, 0.3, "Li", 0.3);
    auto whole = makeSite("Li2", 0.3, 0.3, 0.3, "Li", 1.0);
    c->setSites({partial, whole});
    c->mergeDuplicateSites();
    EXPECT_EQ(c->sites().size(), 2u);
    EXPECT_DOUBLE_EQ(partial->occupants()[0]->occupancy(), 0.3);
}

TEST(CrystalSymmetry, SortingAndUniqueLabels) {
    auto c = makeCrystal("P 1", kCubic, 0);
    auto o10 = makeSite("O10", 0, 0, 0), o2 = makeSite("O2", 0, 0, 0), fe1 = makeSite("Fe1", 0, 0, 0);
    c->setSites({o10, o2, fe1});
    c->sortSitesByLabel();
    // The closing digits count as a number: O2 comes before O10, although a plain text comparison
    // would put O10 first.
    EXPECT_EQ(c->sites(), (VLCrystal::SiteList{fe1, o2, o10}));
    {
        // Labels of one length compare as they are; others by their 79-byte
        // keys ('#' before the closing digits), bytes as unsigned values, and
        // labels whose keys agree keep their order.
        const std::string a79(79, 'A');
        struct SortCase {
            std::vector<std::string> in, out;
        };
        // In the first row C9 precedes C10 because its key has '#' where the other has '1', and
        // '#' is the smaller byte. In the second, a signed comparison would put byte 0xC3 first.
        // In the last two, 79 letters fill the key, so the digits play no part. The literals are
        // split after \xA9 because the escape would otherwise take in the digit.
        const SortCase sorts[] = {
            {{"Ca2", "C10a", "C10", "C", "C9"}, {"C", "C9", "C10", "C10a", "Ca2"}},
            {{"O\xC3\xA9" "1", "O11"}, {"O11", "O\xC3\xA9" "1"}},
            {{a79 + "10", a79 + "2"}, {a79 + "10", a79 + "2"}},
            {{a79 + "2", a79 + "10"}, {a79 + "2", a79 + "10"}},
        };
        for (const SortCase& k : sorts) {
            VLCrystal::SiteList sites;
            for (const std::string& label : k.in) sites.push_back(makeSite(label, 0, 0, 0));
            c->setSites(sites);
            c->sortSitesByLabel();
            std::vector<std::string> labels;
            for (const auto& s : c->sites()) labels.push_back(s->label());
            EXPECT_EQ(labels, k.out);
        }
    }
    {
        // Against a stable sort by VLSite::compareByLabel itself: labels whose
        // letters or digits run past eight bytes, bytes above 0x7F, repeats,
        // equal keys of different labels, absent sites, and labels with '#'
        // (the key's filler), for which the order is not transitive and only
        // the same comparisons give the same outcome.
        std::mt19937 random(7);
        const std::string pieces[] = {"O", "C", "Fe", "OW", "N\xC3\xA9", "Ca", "H", "#", "a", "ABCDEFGH", "Z"};
        // The seed is fixed and only plain remainders are taken, so every run sorts the same
        // labels and a failing round can be repeated.
        for (int round = 0; round < 200; ++round) {
            VLCrystal::SiteList sites;
            for (int k = 0; k < 40; ++k) {
                if (random() % 25 == 0) {
                    sites.push_back(nullptr);
                    continue;
                }
                std::string label;
                for (unsigned parts = 1 + random() % 3; parts > 0; --parts) label += pieces[random() % std::size(pieces)];
                // Seventy more bytes bring labels close to or past the 79 bytes of the key. This
                // is limited to every fourth round, so most rounds test ordinary labels.
                if (round % 4 == 3 && random() % 5 == 0) label += std::string(70, 'x');
                // Even rounds use at most 3 digits, which makes repeated labels likely; odd rounds
                // go up to 10 and so pass eight bytes.
                for (unsigned d = random() % (round % 2 == 0 ? 4 : 11); d > 0; --d) label += char('0' + random() % 10);
                sites.push_back(makeSite(label, 0, 0, 0));
            }
            // Copied before sorting: labels with equal keys keep their order, so both sorts have
            // to start from the same sequence.
            VLCrystal::SiteList expected = sites;
            std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                // Absent sites come first, and two absent ones count as equal. When only b is
                // absent, compareByLabel is given a null pointer.
                if (!a) return b != nullptr;
                return a->compareByLabel(b.get()) < 0;
            });
            c->setSites(sites);
            c->sortSitesByLabel();
            auto labels = [](const VLCrystal::SiteList& list) {
                std::vector<std::string> out;
                for (const auto& site : list) out.push_back(site ? site->label() : "(absent)");
                return out;
            };
            // Labels are compared first because they make a failure readable. The comparison of
            // pointers that follows also tells apart sites with the same label, and so shows that
            // the sort is stable.
            ASSERT_EQ(labels(c->sites()), labels(expected)) << "round " << round;
            ASSERT_EQ(c->sites(), expected) << "round " << round;
        }
    }

    auto labelsOf = [](const VLCrystal& crystal) {
        const auto map = crystal.mapUniqueLabelsToSites();
        std::vector<std::string> out;
        // The map is keyed by the address of the site, so sites with the same label have separate
        // entries. A site missing from the map makes at() throw and the test fail.
        for (const auto& s : crystal.sites()) out.push_back(map.at(s.get()));
        return out;
    };
    struct Case {
        std::vector<const char*> in, out;
    };
    // The first site with a label keeps it and the others get _1, _2 and so on, counted separately
    // for each label. A number already in use is skipped: with O_1 present, the second O becomes
    // O_2, even where O_1 comes later in the list.
    const Case cases[] = {
        {{"O", "O", "O_1"}, {"O", "O_2", "O_1"}},
        {{"Fe", "Fe", "Fe"}, {"Fe", "Fe_1", "Fe_2"}},
        {{"Ca", "O", "Ca", "O"}, {"Ca", "O", "Ca_1", "O_1"}},
        // O1 sorts between O and O_1: the made-up label still avoids O_1.
        {{"O", "O", "O1", "O_1"}, {"O", "O_2", "O1", "O_1"}},
        {{"Si"}, {"Si"}},
    };
    for (const Case& k : cases) {
        VLCrystal::SiteList sites;
        for (const char* label : k.in) sites.push_back(makeSite(label, 0, 0, 0));
        c->setSites(sites);
        std::vector<std::string> expected(k.out.begin(), k.out.end());
        EXPECT_EQ(labelsOf(*c), expected);
        // Compares pointers and order, so the call may neither sort nor replace the crystal's
        // sites while it works out the labels.
        EXPECT_EQ(c->sites(), sites); // the sites themselves are untouched
    }
    c->setSites({});
    EXPECT_TRUE(c->mapUniqueLabelsToSites().empty());
}
