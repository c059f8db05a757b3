/*
 * Checks value holders that pair each number with a set flag, from vectors through 3x3 tensors up
 * to whole atom sites. Two partial holders can be merged when they do not both set the same field,
 * and a tensor counts as complete when each off-diagonal pair has at least one of its two
 * components. The ellipsoid cases fill a new site, validate it and read a shared test log, which
 * has to be cleared before each case.
 */
#include "formats/TWCIFSite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Fills the diagonal and the upper triangle through 1-based indices and marks all six as set,
// zeros included, because the flag and not the value says that a component is present. The lower
// triangle stays unset.
void setUpper(TWCIFMatrix& m, double u11, double u22, double u33, double u12, double u13, double u23) {
    const double v[6] = {u11, u22, u33, u12, u13, u23};
    const int ij[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        m.component(ij[k][0], ij[k][1]).value = v[k];
        m.component(ij[k][0], ij[k][1]).set = true;
    }
}

} // namespace

TEST(CIFValueHolders, VectorsFitAndMergeComponentByComponent) {
    TWCIFVector xz, y;
    xz.x = {0.1, true};
    xz.z = {0.3, true};
    y.y = {0.2, true};
    EXPECT_FALSE(xz.isSet());
    EXPECT_FALSE(xz.isBlank());
    // The two fit because no component is set in both: xz holds x and z, y holds only y. Compared
    // with itself, xz overlaps and is refused.
    EXPECT_TRUE(xz.fitsCIFVector(y));
    EXPECT_FALSE(xz.fitsCIFVector(xz));
    xz.mergeWithCIFVector(y);
    EXPECT_TRUE(xz.isSet());
    EXPECT_EQ(xz.vectorString(), "[0.100 0.200 0.300]");
    // Writing values keeps the flags.
    TWCIFVector blank;
    blank.copyVectorRec(makeVectorRec(1, 2, 3));
    EXPECT_TRUE(blank.isBlank());
    EXPECT_EQ(blank.vectorRec().y, 2.0);
}

// The checks differ: isBlank() turns false once a row is complete, tensorSet() accepts six
// components that cover each pair, and isSet() is still false while the lower triangle is missing.
TEST(CIFValueHolders, TensorsFromTheUpperTriangleAreMadeSymmetric) {
    TWCIFMatrix u;
    setUpper(u, 0.01, 0.02, 0.03, 0.004, 0.005, 0.006);
    EXPECT_FALSE(u.isBlank()); // row 1 is complete
    EXPECT_FALSE(u.isSet());
    EXPECT_TRUE(u.tensorSet());
    u.makeSymmetric();
    const MatrixRec m = u.matrixRec();
    EXPECT_EQ(m.m21, 0.004);
    EXPECT_EQ(m.m31, 0.005);
    EXPECT_EQ(m.m32, 0.006);
    EXPECT_FALSE(u.component(2, 1).set);

    // A lower component alone fills the upper one.
    TWCIFMatrix lower;
    // Component (1, 2) ends up holding 0 with its flag cleared and (2, 1) holding 0.5 with its
    // flag set, so the flag decides which side is copied.
    setUpper(lower, 1, 1, 1, 0, 0, 0);
    lower.component(1, 2).set = false;
    lower.component(2, 1) = {0.5, true};
    EXPECT_TRUE(lower.tensorSet());
    lower.makeSymmetric();
    EXPECT_EQ(lower.component(1, 2).value, 0.5);

    TWCIFMatrix diagonal;
    diagonal.component(1, 1) = {0.01, true};
    diagonal.component(2, 2) = {0.01, true};
    diagonal.component(3, 3) = {0.01, true};
    EXPECT_TRUE(diagonal.isBlank()); // no complete row
    EXPECT_FALSE(diagonal.tensorSet());
}

TEST(CIFValueHolders, EllipsoidValidation) {
    velmora::test::clearLog();
    struct Case {
        const char* name;
        void (*fill)(TWCIFSite&);
        // What hasEllipsoid() gives before and after validateEllipsoid().
        bool before, after;
        bool logged;
    };
    const Case cases[] = {
        // Tensors of partial rows only: earlier dropped without the log line.
        {"diagonal Uij only",
         [](TWCIFSite& s) {
             s.uAni.component(1, 1) = {0.01, true};
             s.uAni.component(2, 2) = {0.01, true};
             s.uAni.component(3, 3) = {0.01, true};
         },
         true, false, true},
        {"U11 U22 U33 U12 only",
         [](TWCIFSite& s) {
             s.uAni.component(1, 1) = {0.01, true};
             s.uAni.component(2, 2) = {0.01, true};
             s.uAni.component(3, 3) = {0.01, true};
             s.uAni.component(1, 2) = {0.001, true};
         },
         true, false, true},
        // The six of a symmetric tensor spread over partial rows are complete.
        {"U11 U22 U33 U12 U31 U23",
         [](TWCIFSite& s) {
             s.uAni.component(1, 1) = {0.01, true};
             s.uAni.component(2, 2) = {0.01, true};
             s.uAni.component(3, 3) = {0.01, true};
             s.uAni.component(1, 2) = {0.001, true};
             s.uAni.component(3, 1) = {0.001, true};
             s.uAni.component(2, 3) = {0.001, true};
         },
         true, true, false},
        {"Uij without U23",
         [](TWCIFSite& s) {
             // Row 1 is complete here, yet the tensor is refused because neither (2, 3) nor (3, 2)
             // is set.
             setUpper(s.uAni, 0.01, 0.01, 0.01, 0.001, 0.001, 0);
             s.uAni.component(2, 3).set = false;
         },
         true, false, true},
        {"Biso zero",
         [](TWCIFSite& s) {
             // A set isotropic value counts as an ellipsoid until validation, which drops zero and
             // negative ones without the tensor message.
             s.bIso = {0.0, true};
         },
         true, false, false},
        {"Uiso negative",
         [](TWCIFSite& s) {
             s.uIso = {-0.01, true};
         },
         true, false, false},
        {"Uiso positive",
         [](TWCIFSite& s) {
             s.uIso = {0.01, true};
         },
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::clearLog();
        TWCIFSite site;
        site.label = "X1";
        c.fill(site);
        EXPECT_EQ(site.hasEllipsoid(), c.before);
        site.validateEllipsoid();
        // An incomplete tensor is discarded whole.
        if (c.logged) {
            EXPECT_FALSE(site.uAni.component(1, 1).set);
            EXPECT_FALSE(site.uAni.component(2, 2).set);
        }
        EXPECT_EQ(site.hasEllipsoid(), c.after);
        // Only the newest entry is searched, so the message has to be the last one that validation
        // logs.
        const auto log = velmora::test::logTexts();
        const bool found = !log.empty() && log.back().find("Incomplete set of Uij temperature factors for site "
                                                            "'X1'; discarding data") != std::string::npos;
        EXPECT_EQ(found, c.logged);
    }
    velmora::test::clearLog();
}

TEST(CIFValueHolders, SitesFitMergeAndBlankness) {
    TWCIFSite labelOnly;
    labelOnly.label = "O1";
    EXPECT_TRUE(labelOnly.isBlank());
    TWCIFSite other;
    other.label = "Si1";
    EXPECT_TRUE(labelOnly.fitsSite(other)); // labels are not compared here

    TWCIFSite main;
    main.label = "Si1";
    main.symbol = "Si4+";
    main.fracCoordinates.x = {0.1, true};
    main.occupancy = {0.5, true};
    TWCIFSite aniso;
    aniso.label = "Si1";
    // The off-diagonal zeros are flagged as set, which makes this tensor complete after the merge.
    setUpper(aniso.uAni, 0.01, 0.02, 0.03, 0, 0, 0);
    EXPECT_TRUE(main.fitsSite(aniso));
    main.mergeWithSite(aniso);
    EXPECT_TRUE(main.uAni.tensorSet());
    EXPECT_EQ(main.occupancy.value, 0.5); // merging never clears
    EXPECT_EQ(*main.symbol, "Si4+");

    // A copy has the same fields set, so it collides with its source. The two sites after it each
    // set one field that main already has, which is enough to refuse them.
    TWCIFSite again = main;
    EXPECT_FALSE(main.fitsSite(again));
    TWCIFSite occupancy;
    occupancy.occupancy = {1.0, true};
    EXPECT_FALSE(main.fitsSite(occupancy));
    TWCIFSite symbol;
    symbol.symbol = "O";
    EXPECT_FALSE(main.fitsSite(symbol));
    EXPECT_NE(main.description().find("Si1 (Si4+ 0.500)"), std::string::npos);
}
