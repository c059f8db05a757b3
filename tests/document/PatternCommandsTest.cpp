// The rules of the pattern commands: the new patterns, and what the crystal
// and measured-data sheets receive and give back.
#include "document/PatternCommands.h"

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLSite.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

constexpr double kTwoPiSquared = 2.0 * std::numbers::pi * std::numbers::pi;

MatrixRec diagonal(double a, double b, double c) {
    MatrixRec m{};
    m.m11 = a;
    m.m22 = b;
    m.m33 = c;
    return m;
}

TEST(PatternCommandsTest, NewPatternsAreVisibleSelectedAndTitled) {
    auto crystal = velmora::makeNewCrystalPattern("New Crystal");
    EXPECT_TRUE(crystal->visible());
    EXPECT_TRUE(crystal->selected());
    EXPECT_EQ(crystal->title(), "New Crystal");
    ASSERT_TRUE(crystal->crystal());
    EXPECT_FALSE(crystal->crystal()->sites().empty());
    auto data = velmora::makeNewObservedPattern("New Data 2");
    EXPECT_TRUE(data->visible());
    EXPECT_TRUE(data->selected());
    EXPECT_EQ(data->title(), "New Data 2");
    const VLPattern::PointList expected{{0, 0}, {10, 1}, {20, 2}};
    ASSERT_EQ(data->points()->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*data->points())[i].x, expected[i].x);
        EXPECT_EQ((*data->points())[i].y, expected[i].y);
    }
}

// beta_ii = 2π² a*_i² U_ii: the sheet shows U, and OK gives beta for the edited cell.
TEST(PatternCommandsTest, TheCrystalSheetEditsUAndGivesBackBetaForTheNewCell) {
    auto site = velmora::test::makeSite("Fe1", 0.1, 0.2, 0.3);
    auto crystal = velmora::test::makeStructure("P 4/m m m", velmora::test::kTetragonal, {site});
    crystal->calculateReciprocalCell();
    site->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithUij(diagonal(0.01, 0.01, 0.02), crystal->aStar(),
                                                                         crystal->bStar(), crystal->cStar()));
    velmora::CrystalSheetValues v = velmora::crystalSheetValuesOfCrystal(*crystal);
    ASSERT_EQ(v.sites.size(), 1u);
    auto* u = dynamic_cast<const TWThermalEllipsoidUij*>(v.sites[0]->thermalEllipsoid().get());
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(u->uAni().m11, 0.01, 1e-12);
    EXPECT_NEAR(u->uAni().m33, 0.02, 1e-12);
    // The crystal keeps its own site until OK.
    EXPECT_NE(v.sites[0].get(), site.get());
    EXPECT_NE(dynamic_cast<const TWAnisotropicThermalEllipsoid*>(site->thermalEllipsoid().get()), nullptr);

    v.a = v.b = 5.0;
    velmora::applyCrystalSheetValues(*crystal, v);
    EXPECT_DOUBLE_EQ(crystal->a(), 5.0);
    auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(crystal->sites()[0]->thermalEllipsoid().get());
    ASSERT_NE(beta, nullptr);
    EXPECT_NEAR(beta->bAni().m11, kTwoPiSquared * 0.2 * 0.2 * 0.01, 1e-12);
    EXPECT_NEAR(beta->bAni().m33, kTwoPiSquared * (1.0 / 36.0) * 0.02, 1e-12);
}

// A U-form ellipsoid is held in the beta form after any OK, even with nothing edited.
TEST(PatternCommandsTest, AUFormEllipsoidIsInBetaFormAfterOK) {
    auto site = velmora::test::makeSite("O1", 0, 0, 0, "O");
    auto crystal = velmora::test::makeStructure("P m -3 m", velmora::test::cubicCell(4.0), {site});
    site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(diagonal(0.005, 0.005, 0.005)));
    velmora::applyCrystalSheetValues(*crystal, velmora::crystalSheetValuesOfCrystal(*crystal));
    auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(crystal->sites()[0]->thermalEllipsoid().get());
    ASSERT_NE(beta, nullptr);
    EXPECT_NEAR(beta->bAni().m22, kTwoPiSquared * (1.0 / 16.0) * 0.005, 1e-12);
}

// Operators a crystal holds of its own stay through an OK that keeps the
// symbol and origin; a new symbol makes them again.
TEST(PatternCommandsTest, OwnOperatorsStayUnlessTheSymmetryWasEdited) {
    auto crystal = velmora::test::makeStructure("P m -3 m", velmora::test::cubicCell(4.0),
                                                {velmora::test::makeSite("Cs1", 0, 0, 0, "Cs")});
    ASSERT_EQ(crystal->geps().size(), 48u);
    crystal->setGeps({crystal->geps().front()});
    velmora::CrystalSheetValues v = velmora::crystalSheetValuesOfCrystal(*crystal);
    v.a = v.b = v.c = 4.1;
    velmora::applyCrystalSheetValues(*crystal, v);
    EXPECT_EQ(crystal->geps().size(), 1u);
    v.spacegroupSymbol = "P 4/m m m";
    velmora::applyCrystalSheetValues(*crystal, v);
    EXPECT_EQ(crystal->geps().size(), 16u);
}

TEST(PatternCommandsTest, SheetPointsAreStoredInAscendingX) {
    const VLPattern::PointList sorted = velmora::pointsOfSheet({{30, 3}, {10, 1}, {20, 2}, {10, 4}});
    const VLPattern::PointList expected{{10, 1}, {10, 4}, {20, 2}, {30, 3}};
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sorted[i].x, expected[i].x);
        EXPECT_EQ(sorted[i].y, expected[i].y);
    }
}

// Every row of the measured-data sheet is a point: an empty cell is 0, and a
// cell that is not a number (a decimal comma, a word, infinity) refuses the
// table naming its row, never dropping the row.
TEST(PatternCommandsTest, SheetRowsAreReadWholeOrRefusedByRow) {
    using Rows = std::vector<velmora::PointCells>;
    using Points = std::vector<platform::Point>;
    struct Case {
        Rows rows;
        Points points;          // when read
        std::size_t badRow = 0; // when refused
        int badColumn = -1;     // -1: read
        const char* named = ""; // in the message
    };
    const Case cases[] = {
        {{{"10", "1"}, {"20", ""}, {"30", "5"}}, {{10, 1}, {20, 0}, {30, 5}}},
        {{{"", ""}}, {{0, 0}}},
        {{{" 25.5 ", "+2.5e1"}, {"-3", "1E-3"}}, {{25.5, 25}, {-3, 0.001}}},
        {{}, {}},
        {{{"10", "1"}, {"20", "2"}, {"25,5", "3"}}, {}, 2, 0, "row 3, \"25,5\""},
        {{{"10", "abc"}}, {}, 0, 1, "y value of row 1"},
        {{{"inf", "1"}}, {}, 0, 0, "row 1"},
        {{{"nan", "1"}}, {}, 0, 0, "row 1"},
        {{{"1.5.2", "1"}}, {}, 0, 0, "row 1"},
        {{{"10", "1"}, {"0x10", "2"}}, {}, 1, 0, "row 2"},
    };
    for (const Case& c : cases) {
        const velmora::PointRowsReading r = velmora::pointsOfRows(c.rows);
        if (c.badColumn < 0) {
            ASSERT_FALSE(r.problem) << r.problem->info;
            ASSERT_EQ(r.points.size(), c.points.size());
            for (std::size_t i = 0; i < c.points.size(); ++i) {
                EXPECT_EQ(r.points[i].x, c.points[i].x) << i;
                EXPECT_EQ(r.points[i].y, c.points[i].y) << i;
            }
        } else {
            ASSERT_TRUE(r.problem) << c.named;
            EXPECT_TRUE(r.points.empty());
            EXPECT_EQ(r.badRow, c.badRow) << c.named;
            EXPECT_EQ(r.badColumn, c.badColumn) << c.named;
            EXPECT_NE(r.problem->info.find(c.named), std::string::npos) << r.problem->info;
        }
    }
}

} // namespace
