// The archive of dragged patterns: an array of patterns read back with the
// pattern classes allowed, keeping what decodes and refusing what is no archive.
#include "pattern/PatternArchive.h"

#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "platform/KeyedArchive.h"
#include "support/FuzzSeeds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

VLPattern::Ptr measured(const std::string& title, double x0) {
    auto points = std::make_shared<VLPattern::PointList>(VLPattern::PointList{{x0, 1.0}, {x0 + 1.0, 3.0}});
    auto p = std::make_shared<VLObservedPattern>(points, title);
    p->setXOffset(0.5);
    return p;
}

// An archivable that no pattern reader admits.
struct Stranger : platform::Archivable {
    std::string archiveClassName() const override { return "Stranger"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { coder.encodeString("what", "else"); }
};

// The archive of an array of any objects, framed as the pattern archive is.
platform::Bytes archiveOf(const std::vector<const platform::Archivable*>& objects) {
    platform::Array roots;
    for (const auto* o : objects) roots.push_back(platform::KeyedArchiver::objectValue(*o));
    platform::Dictionary top;
    top["$archiver"] = platform::Value("VelmoraKeyedArchive");
    top["$root"] = platform::Value(std::move(roots));
    return platform::encodeValue(platform::Value(std::move(top)));
}

} // namespace

TEST(PatternArchive, ArrayOfPatternsComesBackInOrder) {
    const platform::Bytes data = velmora::archivedPatterns({measured("first", 10.0), measured("second", 20.0)});
    const auto patterns = velmora::patternsFromArchivedData(data);
    ASSERT_TRUE(patterns);
    ASSERT_EQ(patterns->size(), 2u);
    EXPECT_EQ((*patterns)[0]->title(), "first");
    EXPECT_EQ((*patterns)[1]->title(), "second");
    ASSERT_TRUE(dynamic_cast<VLObservedPattern*>((*patterns)[1].get()));
    EXPECT_EQ((*patterns)[1]->xOffset(), 0.5);
    ASSERT_TRUE((*patterns)[1]->points());
    EXPECT_EQ((*patterns)[1]->points()->front().x, 20.0);
}

TEST(PatternArchive, OnlyAllowedElementsAreKept) {
    const auto pattern = measured("kept", 1.0);
    const Stranger stranger;
    const platform::Bytes data = archiveOf({&stranger, pattern.get()});
    const auto patterns = velmora::patternsFromArchivedData(data);
    ASSERT_TRUE(patterns);
    ASSERT_EQ(patterns->size(), 1u);
    EXPECT_EQ(patterns->front()->title(), "kept");
    // Only strangers: an archive, but nothing to add.
    const auto none = velmora::patternsFromArchivedData(archiveOf({&stranger}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PatternArchive, OnePatternAndDamagedBytes) {
    const auto one = velmora::patternsFromArchivedData(measured("alone", 1.0)->archivedData());
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front()->title(), "alone");
    platform::Bytes data = velmora::archivedPatterns({measured("cut", 1.0)});
    for (std::size_t n : {std::size_t(0), std::size_t(1), data.size() / 2, data.size() - 1})
        EXPECT_FALSE(velmora::patternsFromArchivedData(platform::Bytes(data.begin(), data.begin() + n))) << n;
    const std::string text = "velmora.pattern";
    EXPECT_FALSE(velmora::patternsFromArchivedData(platform::Bytes(text.begin(), text.end())));
}

// A mixture keeps its children; a mixture inside a mixture does not fit the
// tree and is left out, as is everything when the data pass the cap.
TEST(PatternArchive, MixturesKeepTheirChildrenAndNoMixtureNests) {
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("mixture");
    mixture->setChildren({measured("child", 1.0)});
    const auto back = velmora::patternsFromArchivedData(velmora::archivedPatterns({measured("first", 1.0), mixture}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    ASSERT_TRUE(dynamic_cast<VLMixturePattern*>((*back)[1].get()));
    ASSERT_EQ((*back)[1]->children().size(), 1u);
    EXPECT_EQ((*back)[1]->children()[0]->title(), "child");

    auto outer = std::make_shared<VLMixturePattern>();
    outer->setChildren({std::make_shared<VLMixturePattern>()});
    const auto nested = velmora::patternsFromArchivedData(velmora::archivedPatterns({outer, measured("kept", 1.0)}));
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->size(), 1u);
    EXPECT_EQ(nested->front()->title(), "kept");
    EXPECT_FALSE(velmora::patternsFromArchivedData(platform::Bytes(velmora::kMaximumPatternArchiveBytes + 1, 0)));
}

// The drop target's fuzz seeds: the first byte 0 chooses the archive reader.
VELMORA_FUZZ_SEEDS(pattern_drop) {
    const auto saveArchive = [&](const char* name, platform::Bytes archive) {
        archive.insert(archive.begin(), 0);
        save(name, archive);
    };
    saveArchive("two measured.bin", velmora::archivedPatterns({measured("first", 10.0), measured("second", 20.0)}));
    saveArchive("one pattern.bin", measured("alone", 1.0)->archivedData());
    const Stranger stranger;
    const auto kept = measured("kept", 1.0);
    saveArchive("stranger first.bin", archiveOf({&stranger, kept.get()}));
}
