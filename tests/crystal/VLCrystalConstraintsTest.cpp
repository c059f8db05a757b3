// Coordinate constraints of sites on Wyckoff positions. Besides the codes
// themselves, every case is checked against the site symmetry worked out here:
// the operators that leave the site in place (modulo whole cells) allow
// exactly the displacements d with R.d = d, and the codes must describe that
// subspace.
#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "support/TestEnvironment.h"

#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace velmora::test;

namespace {

std::shared_ptr<VLCrystal> crystalWithSite(const char* symbol, int originChoice, const Cell& cell, double x,
                                           double y, double z) {
    // The site is labelled M1, which the expected log lines rely on.
    return makeStructure(symbol, cell, {makeSite("M1", x, y, z)}, originChoice);
}

using Vec = std::array<double, 3>;

// Rank of a list of 3-vectors by elimination.
int rankOf(std::vector<Vec> rows) {
    // The rows are taken by value because elimination overwrites them. An empty list has rank 0,
    // which is what a fully fixed site with no free directions needs.
    int rank = 0;
    for (int col = 0; col < 3 && rank < static_cast<int>(rows.size()); ++col) {
        // Taking the largest remaining entry as pivot keeps the division below well conditioned.
        std::size_t pivot = static_cast<std::size_t>(rank);
        for (std::size_t r = pivot; r < rows.size(); ++r)
            if (std::fabs(rows[r][col]) > std::fabs(rows[pivot][col])) pivot = r;
        // A column with nothing above 1e-9 adds no rank, and the same row position is tried again
        // with the next column.
        if (std::fabs(rows[pivot][col]) < 1e-9) continue;
        std::swap(rows[pivot], rows[static_cast<std::size_t>(rank)]);
        const Vec p = rows[static_cast<std::size_t>(rank)];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r == static_cast<std::size_t>(rank)) continue;
            const double f = rows[r][col] / p[col];
            for (int k = 0; k < 3; ++k) rows[r][k] -= f * p[k];
        }
        ++rank;
    }
    return rank;
}

// The rotations of the operators that map the site onto itself.
std::vector<IntMatrixRec> siteSymmetry(const VLCrystal& c, const VectorRec& p) {
    std::vector<IntMatrixRec> out;
    for (const auto& op : c.geps()) {
        // The operator is applied with the crystal's origin shift, so the test also holds for
        // settings with a second origin choice.
        const VectorRec v = op->transformVector(p, c.originShift());
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            const double d = v.xyz[k] - p.xyz[k];
            // Positions that differ by whole cells count as the same. Inversion takes 0.5 to −0.5,
            // a difference of −1 that rounds to itself, so the site stays in place.
            same = same && std::fabs(d - std::round(d)) < 1e-6;
        }
        // Only the rotation is kept, because a translation moves the site and its displaced copy
        // alike and puts no condition on the displacement.
        if (same) out.push_back(op->rot());
    }
    return out;
}

// The displacements the codes allow: the shared parameter's direction and
// the coordinates free on their own.
std::vector<Vec> directionsForCodes(const IntVectorRec& codes) {
    std::vector<Vec> out;
    Vec shared{0, 0, 0};
    bool hasShared = false;
    for (int k = 0; k < 3; ++k) {
        const int code = codes.xyz[k];
        // Codes 1, -1 and 2 tie a coordinate to one shared parameter with factors 1, −1 and 0.5.
        // For {2, 1, 0} the direction is (0.5, 1, 0), which keeps a site such as (0.17, 0.34,
        // 0.25) on x = y/2.
        const double coefficient = code == 1 ? 1.0 : code == -1 ? -1.0 : code == 2 ? 0.5 : 0.0;
        if (coefficient != 0.0) {
            shared[static_cast<std::size_t>(k)] = coefficient;
            hasShared = true;
        }
        // A free coordinate has its own code by position: 3 for x or y, 5 for z. In any other
        // position these codes add no direction, so a misplaced one shows up as a wrong count.
        if ((k == 0 && code == 3) || (k == 1 && code == 3) || (k == 2 && code == 5)) {
            Vec e{0, 0, 0};
            e[static_cast<std::size_t>(k)] = 1.0;
            out.push_back(e);
        }
    }
    if (hasShared) out.push_back(shared);
    return out;
}

// The codes span exactly the displacements that the site symmetry leaves free.
::testing::AssertionResult codesMatchSiteSymmetry(const VLCrystal& c, const IntVectorRec& codes) {
    // The site examined is the first one of the crystal, so the codes passed in must belong to
    // that site.
    const VectorRec p = c.sites().front()->fracCoordinates();
    const std::vector<IntMatrixRec> rotations = siteSymmetry(c, p);
    std::vector<Vec> conditions;
    // R·d = d is the same as (R − I)·d = 0, so each rotation adds the three rows of R − I. A
    // mirror across y gives the single non-zero row (0, −2, 0): rank 1, leaving 2 free dimensions.
    // The identity alone gives rank 0 and leaves all 3.
    for (const IntMatrixRec& r : rotations)
        for (int i = 0; i < 3; ++i)
            conditions.push_back({static_cast<double>(r.m[i][0] - (i == 0)),
                                  static_cast<double>(r.m[i][1] - (i == 1)),
                                  static_cast<double>(r.m[i][2] - (i == 2))});
    const int freeDimension = 3 - rankOf(conditions);
    const std::vector<Vec> directions = directionsForCodes(codes);
    // Dependent directions would make the count below meaningless, so independence is settled
    // first.
    if (rankOf(directions) != static_cast<int>(directions.size()))
        return ::testing::AssertionFailure() << "the codes' directions are not independent";
    if (static_cast<int>(directions.size()) != freeDimension)
        return ::testing::AssertionFailure()
               << directions.size() << " directions from the codes, site symmetry of " << rotations.size()
               << " operators leaves " << freeDimension;
    // Together with the right number of independent directions, this proves that the two subspaces
    // are equal: each direction must be left unchanged by each rotation found.
    for (const Vec& d : directions)
        for (const IntMatrixRec& r : rotations)
            for (int i = 0; i < 3; ++i) {
                const double rd = r.m[i][0] * d[0] + r.m[i][1] * d[1] + r.m[i][2] * d[2];
                if (std::fabs(rd - d[static_cast<std::size_t>(i)]) > 1e-12)
                    return ::testing::AssertionFailure()
                           << "a direction of the codes leaves the special position";
            }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(CrystalConstraints, MultiplicityOfPoints) {
    auto c = crystalWithSite("P 1 21/c 1", 0, kMonoclinic, 0, 0, 0);
    // A general point is repeated by all four operators, while the origin lies on an inversion
    // centre and keeps half of them.
    EXPECT_EQ(c->multiplicityForPoint(makeVectorRec(0.11, 0.23, 0.37)), 4);
    EXPECT_EQ(c->multiplicityForPoint(makeVectorRec(0, 0, 0)), 2);
    auto f = crystalWithSite("F m -3 m", 0, kCubic, 0, 0, 0);
    // The first point is the second one shifted by whole cells, (1, 0, −1), so the multiplicity
    // must not depend on the cell the point is given in.
    EXPECT_EQ(f->multiplicityForPoint(makeVectorRec(1.0, 0.5, -0.25)),
              f->multiplicityForPoint(makeVectorRec(0, 0.5, 0.75)));
    EXPECT_EQ(f->multiplicityForPoint(makeVectorRec(0, 0.5, 0.75)), 24); // 24d
    EXPECT_EQ(f->multiplicityForPoint(makeVectorRec(0.5, 0.5, 0.5)), 4);

    // Without operators there is nothing to count, and the answer is 0 instead of 1.
    VLCrystal bare;
    EXPECT_EQ(bare.multiplicityForPoint(makeVectorRec(0.1, 0.2, 0.3)), 0);
}

TEST(CrystalConstraints, WyckoffPositions) {
    // The wyckoff text serves twice: as the label of a failing case and, through its leading
    // number, as the expected atom count.
    struct Case {
        const char* symbol;
        int originChoice;
        Cell cell;
        double x, y, z;
        const char* wyckoff;
        IntVectorRec codes;
    };
    // Computed as fractions because a rounded 0.333 would miss the special position by far more
    // than the 1e-6 allowed in siteSymmetry.
    const double t = 1.0 / 3, tt = 2.0 / 3;
    const Case cases[] = {
        {"P 1 21/c 1", 0, kMonoclinic, 0, 0, 0, "2a -1", {{0, 0, 0}}},
        {"C 1 2/c 1", 0, kMonoclinic, 0, 0.15, 0.25, "4e 2", {{0, 3, 0}}},
        {"P n m a", 0, kOrthorhombic, 0.11, 0.25, 0.37, "4c .m.", {{1, 0, 5}}},
        {"P 4/m", 0, kTetragonal, 0.11, 0.23, 0, "4j m..", {{1, 3, 0}}},
        {"P 42/m n m", 0, kTetragonal, 0.3, 0.3, 0, "4f m.2m", {{1, 1, 0}}},
        {"P 42/m n m", 0, kTetragonal, 0.3, 0.7, 0, "4g m.2m", {{1, -1, 0}}},
        {"F m -3 m", 0, kCubic, 0.23, 0, 0, "24e 4m.m", {{3, 0, 0}}},
        {"F m -3 m", 0, kCubic, 0.3, 0.3, 0.3, "32f .3m", {{1, 1, 1}}},
        {"F m -3 m", 0, kCubic, 0, 0.17, 0.17, "48h m.m2", {{0, 1, 1}}},
        {"F m -3 m", 0, kCubic, 0.11, 0.11, 0.37, "96k ..m", {{1, 1, 5}}},
        {"F m -3 m", 0, kCubic, 0.5, 0.5, 0.5, "4b m-3m", {{0, 0, 0}}},
        {"P 63/m m c", 0, kHexagonal, t, tt, 0.06, "4f 3m.", {{0, 0, 5}}},
        {"P 63/m m c", 0, kHexagonal, 0.17, 0.34, 0.25, "6h mm2", {{2, 1, 0}}},
        {"P 63/m m c", 0, kHexagonal, 0.11, 0.22, 0.37, "12k .m.", {{2, 1, 5}}},
        {"R -3 m", 0, kHexagonal, 0, 0, 0.3, "6c 3m", {{0, 0, 5}}},
        {"R -3 m", 0, kHexagonal, 0.11, 0.89, 0.37, "18h .m", {{1, -1, 5}}},
        {"R -3 m", 0, kRhombohedral, 0.2, 0.2, 0.2, "2c 3m", {{1, 1, 1}}},
        {"R -3 m", 0, kRhombohedral, 0.11, 0.11, 0.37, "6h .m", {{1, 1, 5}}},
        {"F d -3 m", 2, kCubic, 0.125, 0.125, 0.125, "8a -43m", {{0, 0, 0}}},
        {"F d -3 m", 2, kCubic, 0.3, 0.3, 0.3, "32e .3m", {{1, 1, 1}}},
        {"F d -3 m", 1, kCubic, 0.3, 0, 0, "48f 2.mm", {{3, 0, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.symbol) + " " + k.wyckoff);
        auto c = crystalWithSite(k.symbol, k.originChoice, k.cell, k.x, k.y, k.z);
        // std::stol stops at the first character that is not a digit, so "24e 4m.m" yields 24.
        EXPECT_EQ(c->sites().front()->numInCell(), std::stol(k.wyckoff));
        // Cleared after the crystal is built, so that the single line expected below can come from
        // symmetryConstraints() alone.
        velmora::test::clearLog();
        const std::vector<IntVectorRec> codes = c->symmetryConstraints();
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].x, k.codes.x);
        EXPECT_EQ(codes[0].y, k.codes.y);
        EXPECT_EQ(codes[0].z, k.codes.z);
        // The codes are compared with the table above and then with the site symmetry, so a
        // mistake in the table would not pass unnoticed.
        EXPECT_TRUE(codesMatchSiteSymmetry(*c, codes[0]));
        const auto log = velmora::test::logTexts();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "Atomic coordinate constraints for site M1: [x = " + std::to_string(k.codes.x) +
                              ", y = " + std::to_string(k.codes.y) + ", z = " + std::to_string(k.codes.z) +
                              "]");
    }
}

TEST(CrystalConstraints, GeneralPositionsAndMissingAtoms) {
    // Three sites are set up in turn: M1 on a general position, Fe2 on the inversion centre at
    // (0.5, 0, 0), and Fe3 on a general position but without atoms.
    auto c = crystalWithSite("P 1 21/c 1", 0, kMonoclinic, 0.11, 0.23, 0.37);
    c->setSites({c->sites().front(),
                 std::make_shared<VLSite>(
                     0.5, 0, 0, "Fe2", VLSite::OccupantList{std::make_shared<VLSiteOccupant>("Fe", 1.0)})});
    // Needed after setSites() so that Fe2 has its atoms before the constraints are asked for.
    c->generateUnitCell();
    auto missing = std::make_shared<VLSite>(
        0.21, 0.33, 0.41, "Fe3", VLSite::OccupantList{std::make_shared<VLSiteOccupant>("Fe", 1.0)});
    // Fe3 is added after the cell was generated, and generateUnitCell() is deliberately not called
    // again; doing so would give it atoms and defeat the case.
    auto sites = c->sites();
    sites.push_back(missing); // atoms never generated
    c->setSites(sites);
    velmora::test::clearLog();
    const auto codes = c->symmetryConstraints();
    ASSERT_EQ(codes.size(), 3u);
    // On a general position x, y and z each have their own parameter, written 1, 3 and 5.
    EXPECT_TRUE(intVectorRecsEqual(codes[0], makeIntVectorRec(1, 3, 5)));
    // This check can be made for M1 alone, because the helper reads the first site.
    EXPECT_TRUE(codesMatchSiteSymmetry(*c, codes[0]));
    EXPECT_TRUE(intVectorRecsEqual(codes[1], makeIntVectorRec(0, 0, 0)));
    // Fe3 would be free by its coordinates, but with no atoms generated it is held fixed on all
    // three axes.
    EXPECT_TRUE(intVectorRecsEqual(codes[2], makeIntVectorRec(0, 0, 0)));
    // No line for the site on the general position.
    const auto log = velmora::test::logTexts();
    // Two lines for three sites, in site order; the fixed Fe3 is reported like a true special
    // position.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Atomic coordinate constraints for site Fe2: [x = 0, y = 0, z = 0]");
    EXPECT_EQ(log[1], "Atomic coordinate constraints for site Fe3: [x = 0, y = 0, z = 0]");

    // Without operators every site counts as general.
    VLCrystal bare;
    const auto free = bare.symmetryConstraints();
    // A default crystal already contains one site, which is why one set of codes comes back.
    ASSERT_EQ(free.size(), 1u);
    EXPECT_TRUE(intVectorRecsEqual(free[0], makeIntVectorRec(1, 3, 5)));
    EXPECT_FALSE(bare.isMolecule());
    // With the site list emptied, the result must be empty too, with no placeholder entry.
    bare.setSites({});
    EXPECT_TRUE(bare.symmetryConstraints().empty());
}
