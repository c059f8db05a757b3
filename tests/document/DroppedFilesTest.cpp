// The files of dropped items and the archive of dragged patterns.
#include "document/DroppedFiles.h"
#include "document/PatternDragArchive.h"

#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "support/FuzzSeeds.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

void touch(const std::string& path) {
    std::ofstream(path) << "1 2\n";
}

TEST(DroppedFilesTest, FoldersAreWalkedInNameOrderWithoutHiddenEntries) {
    velmora::test::ScratchDir dir("drop");
    const std::string root = dir.path() + "/data";
    std::filesystem::create_directories(root + "/sub");
    touch(root + "/b.xy");
    touch(root + "/a.xy");
    touch(root + "/.hidden.xy");
    touch(root + "/sub/c.xy");
    // A folder with two files and a sub-folder with one counts three files.
    const std::vector<std::string> files = velmora::flatDirectoryContents(root);
    EXPECT_EQ(files, (std::vector<std::string>{root + "/a.xy", root + "/b.xy", root + "/sub/c.xy"}));
    // A file is itself.
    EXPECT_EQ(velmora::flatDirectoryContents(root + "/a.xy"), std::vector<std::string>{root + "/a.xy"});
    EXPECT_TRUE(velmora::isDirectoryPath(root));
    EXPECT_FALSE(velmora::isDirectoryPath(root + "/a.xy"));
    EXPECT_FALSE(velmora::isDirectoryPath(root + "/missing"));
}

TEST(DroppedFilesTest, LinksToFoldersAreNotFollowedAndTheWalkIsBounded) {
    velmora::test::ScratchDir dir("drop-loop");
    const std::string root = dir.path() + "/loop";
    std::filesystem::create_directories(root);
    touch(root + "/a.xy");
    touch(root + "/b.xy");
    touch(root + "/c.xy");
    // A link back to the folder would make the walk endless.
    ASSERT_EQ(symlink(root.c_str(), (root + "/again").c_str()), 0);
    ASSERT_EQ(symlink((root + "/a.xy").c_str(), (root + "/link.xy").c_str()), 0);
    const std::vector<std::string> files = velmora::flatDirectoryContents(root);
    EXPECT_EQ(files, (std::vector<std::string>{root + "/a.xy", root + "/b.xy", root + "/c.xy", root + "/link.xy"}));
    bool truncated = false;
    EXPECT_EQ(velmora::flatDirectoryContents(root, 2, &truncated).size(), 2u);
    EXPECT_TRUE(truncated);
    velmora::flatDirectoryContents(root, 10, &truncated);
    EXPECT_FALSE(truncated);
}

TEST(PatternDragArchiveTest, PatternsGoThroughTheArchiveInOrder) {
    auto a = std::make_shared<VLObservedPattern>();
    a->setTitle("first");
    auto m = std::make_shared<VLMixturePattern>();
    m->setTitle("mixture");
    auto child = std::make_shared<VLObservedPattern>();
    child->setTitle("child");
    m->setChildren({child});
    const platform::Bytes data = velmora::archivedPatternsForDrag({a, m});
    const std::optional<VLPattern::PatternList> back = velmora::patternsFromDragData(data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0]->title(), "first");
    EXPECT_TRUE(dynamic_cast<VLMixturePattern*>((*back)[1].get()));
    ASSERT_EQ((*back)[1]->children().size(), 1u);
    EXPECT_EQ((*back)[1]->children()[0]->title(), "child");
}

TEST(PatternDragArchiveTest, ForeignOrDamagedDataIsRefusedWhole) {
    auto a = std::make_shared<VLObservedPattern>();
    platform::Bytes data = velmora::archivedPatternsForDrag({a});
    EXPECT_FALSE(velmora::patternsFromDragData({}));
    EXPECT_FALSE(velmora::patternsFromDragData(platform::Bytes{'n', 'o', 'p', 'e'}));
    platform::Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    EXPECT_FALSE(velmora::patternsFromDragData(cut));
    // One pattern's archive is not a drag archive.
    EXPECT_FALSE(velmora::patternsFromDragData(a->archivedData()));
    // A mixture inside a mixture does not fit the tree.
    auto outer = std::make_shared<VLMixturePattern>();
    outer->setChildren({std::make_shared<VLMixturePattern>()});
    EXPECT_FALSE(velmora::patternsFromDragData(velmora::archivedPatternsForDrag({outer})));
}

} // namespace

// Drag archives for the drop reader's fuzz target (first byte 0: the archive).
VELMORA_FUZZ_SEEDS(pattern_drop) {
    auto scan = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{1, 2}, {2, 3}}), "scan");
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("mixture");
    mixture->setChildren({std::make_shared<VLObservedPattern>()});
    for (const auto& [name, patterns] : {std::pair<const char*, VLPattern::PatternList>{"archive_scan", {scan}},
                                         {"archive_mixture", {scan, mixture}}}) {
        platform::Bytes bytes{0};
        const platform::Bytes archive = velmora::archivedPatternsForDrag(patterns);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        save(name, bytes);
    }
}
