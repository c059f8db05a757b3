#include "crystal/VLCrystal.h"
#include "platform/Files.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

namespace {

using ScratchDir = velmora::test::ScratchDir;

VLReflexion reflexionWithH(int h) {
    VLReflexion r;
    r.h = h;
    r.dSpacing = 2.0;
    r.intensity = 100.0;
    return r;
}

// Runs the body with files limited to a few bytes: writing past the limit
// fails with EFBIG (the signal that would end the process is ignored), which
// the file permissions cannot do for a process running as root.
template <typename Body>
void withFileSizeLimit(Body body) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
}

} // namespace

TEST(StructureFactorListing, WritesAtomicallyAndReportsFailure) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/listing.txt";
    std::string error;
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("an older file\n"), &error)) << error;

    // Writing over an existing file replaces its content, and nothing else is left beside it.
    VLCrystal x;
    x.setRefs({reflexionWithH(1), reflexionWithH(2)});
    const std::string written = x.structureFactorListing();
    ASSERT_TRUE(x.writeStructureFactorsToURL(path));
    EXPECT_EQ(platform::readTextFile(path).value_or(""), written);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"listing.txt"});

    // A write that fails half-way leaves the existing file whole, leaves no
    // partial file beside it and says so in the log.
    x.setRefs({reflexionWithH(3), reflexionWithH(4), reflexionWithH(5)});
    ASSERT_NE(x.structureFactorListing(), written);
    velmora::test::clearLog();
    bool result = true;
    withFileSizeLimit([&] { result = x.writeStructureFactorsToURL(path); });
    EXPECT_FALSE(result);
    EXPECT_EQ(platform::readTextFile(path).value_or(""), written);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"listing.txt"});
    auto log = velmora::test::logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("structure-factor listing"), std::string::npos);

    // A folder in the way of the file, or a folder that is not there.
    const std::string folder = dir.path() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& target : {folder, dir.path() + "/no-such-folder/listing.txt"}) {
        SCOPED_TRACE(target);
        velmora::test::clearLog();
        EXPECT_FALSE(x.writeStructureFactorsToURL(target));
        log = velmora::test::logTexts();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("structure-factor listing"), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "listing.txt"}));
    EXPECT_EQ(platform::readTextFile(path).value_or(""), written);
}
