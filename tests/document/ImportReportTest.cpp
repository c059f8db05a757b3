/*
 * Checks the texts of the alerts an import ends with. Failures are folded into at most one alert,
 * worded by how many of the files failed. Remarks stay separate alerts while they concern one file
 * and are joined into one when several files have them. Whole strings are compared, so a change of
 * wording or line breaks must be made here too.
 */
#include "document/ImportReport.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(ImportReport, OneAlertForTheFailuresOfAnImport) {
    EXPECT_FALSE(importFailureAlert({}, 3));
    // One file: the reader's reason, or the general one.
    auto one = importFailureAlert({{"a.cif", "Syntax error in CIF File\nline 3"}}, 3);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->message, "The file \u201ca.cif\u201d could not be added.");
    EXPECT_EQ(one->info, "Syntax error in CIF File\nline 3");
    EXPECT_EQ(importFailureAlert({{"b.xy", ""}}, 1)->info, kUnreadableFileReason);
    // Several: counted, each named with the first line of its reason, the rest counted.
    auto some = importFailureAlert({{"a.cif", "Bad\nmore"}, {"b.xy", ""}, {"c.xy", "X"}}, 5, 2);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->message, "3 of the 5 files could not be added.");
    // The bound of 2 gives a.cif and b.xy a line each and leaves 3 - 2 = 1 to count.
    EXPECT_EQ(some->info, "\u201ca.cif\u201d: Bad\n\u201cb.xy\u201d: " + std::string(kUnreadableFileReason) +
                              "\n\u2026 and 1 more.");
    EXPECT_EQ(importFailureAlert({{"a", "x"}, {"b", "y"}}, 2)->message,
              "None of the 2 files could be added.");
}

TEST(ImportReport, RemarksOfOneFileAreTheReadersOwnAlertsAndOfSeveralOne) {
    EXPECT_TRUE(importRemarkAlerts({}).empty());
    const std::vector<ImportAlert> own = importRemarkAlerts(
        {{"a.cif", "Missing, or unrecognized spacegroup!", "P 1 is used."}, {"a.cif", "Other", ""}});
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].message, "Missing, or unrecognized spacegroup!");
    EXPECT_EQ(own[0].info, "P 1 is used.");
    const std::vector<ImportAlert> several =
        importRemarkAlerts({{"a.cif", "One", ""}, {"b.cif", "Two", ""}, {"a.cif", "Three", ""}});
    ASSERT_EQ(several.size(), 1u);
    // Three remarks on two distinct files: the count is 2, though a.cif has two lines.
    EXPECT_EQ(several[0].message, "Velmora has remarks on 2 of the files added.");
    EXPECT_EQ(several[0].info, "\u201ca.cif\u201d: One\n\u201cb.cif\u201d: Two\n\u201ca.cif\u201d: Three");
}
