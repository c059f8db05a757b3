// The files of dropped items.
#include "document/DroppedFiles.h"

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

} // namespace
