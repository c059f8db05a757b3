#include "crystal/VLCrystal.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(StructureFactorListing, LayoutAndRows) {
    VLCrystal x;
    std::string empty = x.structureFactorListing();
    EXPECT_EQ(empty.substr(0, 73), std::string(72, '*') + "\n");
    EXPECT_NE(empty.find("This file looks best in a non-proportional font, e.g., Courier\n\n"),
              std::string::npos);
    EXPECT_TRUE(empty.ends_with(
        "ref no.   h   k   l   d(hkl)    Phase       Lp     F(Re)    F(Im)  I(Integrated)\n\n"));
    // Every banner line is 72 characters wide.
    std::size_t start = 0;
    for (int line = 0; line < 4; ++line) {
        std::size_t end = empty.find('\n', start);
        EXPECT_EQ(end - start, 72u) << line;
        start = end + 1;
    }
    VLReflexion r;
    r.h = -1;
    r.k = 0;
    r.l = 12;
    r.dSpacing = 0.8123;
    r.phaseAngle = 3.14159265358979;
    r.lorentzPol = 12.3;
    r.fReal = -4.5;
    r.fImag = 0.25;
    r.intensity = 1234.5;
    x.setRefs({r});
    std::string listing = x.structureFactorListing();
    EXPECT_TRUE(
        listing.ends_with("[   1]   -1   0  12   0.8123  180.000    12.30    -4.50     0.25  1.23450e+03\n"));
}

TEST(StructureFactorListing, WritesAtomicallyAndReportsFailure) {
    VLCrystal x;
    std::string dir = platform::temporaryDirectory();
    std::string path = dir + "/listing-test.txt";
    ASSERT_TRUE(x.writeStructureFactorsToURL(path));
    EXPECT_EQ(platform::readTextFile(path).value_or(""), x.structureFactorListing());
    unlink(path.c_str());
    velmora::test::clearLog();
    EXPECT_FALSE(x.writeStructureFactorsToURL(dir + "/no-such-folder/listing.txt"));
    auto log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("structure-factor listing"), std::string::npos);
}
