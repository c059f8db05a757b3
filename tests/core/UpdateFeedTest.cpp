/*
 * Follows an update feed from its text to the verdict shown to the user. publishedVersionsFromFeed
 * picks the version numbers listed for one product on one platform, and compareVersions weighs
 * such a list against the running version. The element search and the version format are tested on
 * their own as well. Throughout, an absent result means that nothing usable was found, while an
 * empty list means that the search worked and found no entries.
 */
#include "core/UpdateFeed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using velmora::UpdateVerdict;

namespace {

using Versions = std::vector<std::string>;

// The first two entries are decoys with higher numbers: one matches only the product, the other
// neither product nor platform. The wanted entry writes its versions in three ways: self-closing,
// with an end tag, and with another attribute before the number.
const char* const kTwoProducts = R"(<?xml version="1.0"?>
<versions>
<versiondata name="Velmora" platform="Mac">
  <versionlist><version number="9.9.9"/></versionlist>
</versiondata>
<versiondata name="Other" platform="Linux">
  <versionlist><version number="8.8.8"/></versionlist>
</versiondata>
<versiondata name="Velmora" platform="Linux">
  <versionlist>
    <version number="7.1.3"/>
    <version number="7.2.0"></version>
    <version date="2026" number="8.0" />
  </versionlist>
</versiondata>
</versions>
)";

} // namespace

TEST(UpdateFeed, PublishedVersionsOfTheProductOnThePlatformOnly) {
    struct Case {
        const char* name;
        std::string text;
        // No value means that the feed was refused or has no complete entry for the product. An
        // empty list means that the entry is there and publishes nothing.
        std::optional<Versions> versions;
    } cases[] = {
        {"good",
         R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
         R"(<version number="7.1.3"/></versionlist></versiondata>)",
         Versions{"7.1.3"}},
        // Entries of other products and platforms come first and are not read.
        {"several entries", kTwoProducts, Versions{"7.1.3", "7.2.0", "8.0"}},
        {"another platform only",
         R"(<versiondata name="Velmora" platform="Mac"><versionlist>)"
         R"(<version number="9.0.0"/></versionlist></versiondata>)",
         std::nullopt},
        {"another product only",
         R"(<versiondata name="Velmoran" platform="Linux"><versionlist>)"
         R"(<version number="9.0.0"/></versionlist></versiondata>)",
         std::nullopt},
        // A list outside the product's entry is another product's.
        {"list outside the entry",
         R"(<versionlist><version number="9.0.0"/></versionlist>)"
         R"(<versiondata name="Velmora" platform="Linux"></versiondata>)",
         std::nullopt},
        {"entry never closed",
         R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
         R"(<version number="7.1.3"/></versionlist>)",
         std::nullopt},
        {"list never closed",
         R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
         R"(<version number="7.1.3"/></versiondata>)",
         std::nullopt},
        {"empty list",
         R"(<versiondata name="Velmora" platform="Linux"><versionlist></versionlist></versiondata>)",
         Versions{}},
        // Malformed entries are passed over, the good ones kept.
        {"malformed entries",
         R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
         R"(<version number="seven"/><version number=""/><version number="7.1.3.4"/>)"
         R"(<version number="7.10.0"/><version number="7.1.3x1"/><version number="7.1.3b"/>)"
         R"(<version number="7.1"/><version nonumber="7.1.9"/><version number="7.1.4/>)"
         R"(<version number="7.1.5b12"/><versions number="9.0.0"/></versionlist></versiondata>)",
         Versions{"7.1", "7.1.5b12"}},
        {"an HTTP error page", "<html><body>404 Not Found</body></html>", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8",
         std::string(R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
                     R"(<version number="7.1.3"/></versionlist></versiondata>)") +
             "\xff\xfe",
         std::nullopt},
    };
    // Names must match whole, so Velmoran is another product. An entry or list without its end tag
    // yields nothing, even if a good version stands in it, and invalid UTF-8 refuses the text
    // although it only follows a complete entry. A single malformed version, in contrast, costs
    // only itself: of the ten versions in that case, 7.1 and 7.1.5b12 remain.
    for (const Case& c : cases)
        EXPECT_EQ(velmora::publishedVersionsFromFeed(c.text, "Velmora", "Linux"), c.versions) << c.name;

    // An answer larger than the cap is refused whole.
    std::string large = R"(<versiondata name="Velmora" platform="Linux"><versionlist>)"
                        R"(<version number="7.1.3"/></versionlist></versiondata>)";
    // Blanks after the entry bring the text to exactly the cap, which is still accepted. One more
    // character is refused, so size is the only difference between the two calls.
    large.append(velmora::kMaxUpdateFeedSize - large.size(), ' ');
    EXPECT_TRUE(velmora::publishedVersionsFromFeed(large, "Velmora", "Linux"));
    large.push_back(' ');
    EXPECT_FALSE(velmora::publishedVersionsFromFeed(large, "Velmora", "Linux"));
}

TEST(UpdateFeed, ElementSearch) {
    using velmora::substringFromString;
    EXPECT_EQ(substringFromString("a<list>x y</list>b", "list"), "x y");
    EXPECT_EQ(substringFromString("a<list>x y</list>b", "list", true), "<list>x y</list>");
    // A self-closing element has empty content, which is a result and differs from an element that
    // is not found. With the third argument true, the tag itself is returned, and only the first
    // of the two matches.
    EXPECT_EQ(substringFromString(R"(<v n="1"/><v n="2"/>)", "v"), "");
    EXPECT_EQ(substringFromString(R"(<v n="1"/><v n="2"/>)", "v", true), R"(<v n="1"/>)");
    // A longer tag name that begins with the name is another element.
    EXPECT_EQ(substringFromString("<lists>a</lists><list>b</list>", "list"), "b");
    // An element without its end tag counts as not found, rather than running to the end of the
    // text.
    EXPECT_EQ(substringFromString("<list>a", "list"), std::nullopt);
    EXPECT_EQ(substringFromString("<list", "list"), std::nullopt);
    EXPECT_EQ(substringFromString("", "list"), std::nullopt);
    EXPECT_EQ(substringFromString("<list></list>", ""), std::nullopt);

    using velmora::arrayWithTagAttribute;
    // Only an attribute with exactly this name counts: in the second element n is the value of m,
    // and in the third it is the end of the longer name xn.
    EXPECT_EQ(arrayWithTagAttribute("v", "n", R"(<v n="1"/><v m="n"/><v xn="3"/><v n="4">t</v>)"),
              (Versions{"1", "4"}));
    EXPECT_EQ(arrayWithTagAttribute("v", "n", "no elements"), Versions{});
    // An empty tag name gives no result at all, unlike a search that finds no elements, which
    // gives an empty list.
    EXPECT_EQ(arrayWithTagAttribute("", "n", "<v n=\"1\"/>"), std::nullopt);
}

TEST(UpdateFeed, VersionTexts) {
    // The major number has one or two digits, the second and third one each, and the third may be
    // absent. A stage letter a, b, d or p in either case may follow, with one or two digits.
    for (const char* good : {"7.1.2", "8.0", "10.2.3", "7.1.3b2", "7.1.3A12", "7.1.3d1", "7.1.3P5"})
        EXPECT_TRUE(velmora::isVersionText(good)) << good;
    // The whole text must fit the format, so blanks at the ends are not trimmed. "7.10" and
    // "7.1.23" fail because those places take a single digit, and a stage letter needs its number.
    for (const char* bad : {"", "7", "7.", "7.10", "7.1.", "7.1.23", "100.1.1", " 7.1.2", "7.1.2 ", "7.1.2-1",
                            "7.1.2c1", "7.1.2b", "7.1.2b123", "v7.1.2", "7..1"})
        EXPECT_FALSE(velmora::isVersionText(bad)) << bad;
    // The number is read up to the first point, so 10.0.1 gives 10 and not 1.
    EXPECT_EQ(velmora::majorVersion("7.1.2"), 7);
    EXPECT_EQ(velmora::majorVersion("10.0.1"), 10);
}

TEST(UpdateFeed, TheNewestUpdateOfTheRunningMajorVersionGoesFirst) {
    using Kind = UpdateVerdict::Kind;
    struct Case {
        const char* running;
        Versions published;
        Kind kind;
        // The version is filled only for an update and the new major number only for a major
        // release. Otherwise they stay empty and 0.
        std::string version;
        int newMajor;
    } cases[] = {
        // An update of the same major version goes before a new major release.
        {"7.1.2", {"7.1.3", "8.0"}, Kind::Update, "7.1.3", 0},
        // The highest qualifying version is announced, not the first.
        {"7.1.2", {"7.1.3", "7.2.1", "7.1.9"}, Kind::Update, "7.2.1", 0},
        {"7.1.2", {"8.0", "9.0"}, Kind::MajorRelease, "", 9},
        {"7.1.2", {"9.1.0", "8.0"}, Kind::MajorRelease, "", 9},
        // Older and equal versions are no news.
        {"7.1.2", {"7.1.2", "6.5"}, Kind::UpToDate, "", 0},
        {"7.1.2", {}, Kind::UpToDate, "", 0},
        // A release follows its betas; a beta of the running release is older.
        {"7.1.3b2", {"7.1.3"}, Kind::Update, "7.1.3", 0},
        {"7.1.3", {"7.1.3b2"}, Kind::UpToDate, "", 0},
        {"7.1.3b2", {"7.1.3b1", "7.1.3b3"}, Kind::Update, "7.1.3b3", 0},
        // Malformed entries are passed over.
        {"7.1.2", {"7.1.23", "garbage", "70.0.0x"}, Kind::UpToDate, "", 0},
    };
    // Stages decide between equal numbers: 7.1.3b2 is older than 7.1.3b3, and both are older than
    // 7.1.3. Malformed texts must drop out before the comparison, or 7.1.23 could pass for an
    // update and 70.0.0x for a new major release.
    for (const Case& c : cases) {
        const UpdateVerdict v = velmora::compareVersions(c.published, c.running);
        EXPECT_EQ(v.kind, c.kind) << c.running << " " << c.published.size();
        EXPECT_EQ(v.version, c.version) << c.running;
        EXPECT_EQ(v.newMajor, c.newMajor) << c.running;
        // The running major version is reported with each kind of verdict, also when there is no
        // news.
        EXPECT_EQ(v.currentMajor, velmora::majorVersion(c.running));
    }
}
