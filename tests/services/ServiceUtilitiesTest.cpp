#include "services/VLAppController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> split(const std::string& text) {
    return *VLAppController::separateString(text, 40);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A fresh folder, removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder() : path_(platform::temporaryDirectory() + "/utilities-XXXXXX") {
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        chmod((path_ + "/closed").c_str(), 0700);
        platform::removeDirectoryContents(path_, false);
        rmdir(path_.c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void touch(const std::string& path) {
    ASSERT_TRUE(platform::writeNewFile(path, std::string_view("x"))) << path;
}

} // namespace

// ---- breaking text into lines, L = 40 --------------------------------------------------------

TEST(SeparateString, LongWordIsCutAtThirtyNineCharactersWithHyphens) {
    const std::string text = repeat("abcdefghij", 10); // 100 characters, no break
    auto pieces = split(text);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], text.substr(0, 39) + "-");
    EXPECT_EQ(pieces[1], text.substr(39, 39) + "-");
    EXPECT_EQ(pieces[2], text.substr(78)); // the last 22, no hyphen
    EXPECT_EQ(pieces[2].size(), 22u);
}

TEST(SeparateString, LengthsCountCharactersNotBytes) {
    // α is two bytes in UTF-8 and one UTF-16 unit.
    auto pieces = split(repeat("\u03b1", 50));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], repeat("\u03b1", 39) + "-");
    EXPECT_EQ(pieces[1], repeat("\u03b1", 11));
}

TEST(SeparateString, TableOfBreaks) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        // Shorter than L - 12: one trimmed piece.
        {"   Cu K-alpha1  \n", {"Cu K-alpha1"}},
        // Natural breaks once a line holds 28 characters: after "after " (31),
        // then at the full stop of "8." (28).
        {"The refinement converged after twelve cycles with Rwp of 8.31 percent.",
         {"The refinement converged after", "twelve cycles with Rwp of 8.", "31 percent."}},
        // A comma and a hyphen end lines as well; the rest is trimmed.
        {"Phases found: corundum, hematite, magnetite and quartz",
         {"Phases found: corundum, hematite,", "magnetite and quartz"}},
        {"Lattice-parameter-refinement-of-quartz-from-laboratory data",
         {"Lattice-parameter-refinement-", "of-quartz-from-laboratory data"}},
        // A forced cut just before a space adds no hyphen.
        {repeat("x", 39) + " tail", {repeat("x", 39), "tail"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.pieces) << c.text;
}

TEST(SeparateString, EmptyOrBlankTextGivesNothing) {
    EXPECT_FALSE(VLAppController::separateString("", 40));
    EXPECT_FALSE(VLAppController::separateString("      ", 40));
    EXPECT_FALSE(VLAppController::separateString(" \t\n\u00a0", 40));
    EXPECT_FALSE(VLAppController::indentString("  ", 40));
    EXPECT_FALSE(VLAppController::wrapString("", 40));
}

TEST(SeparateString, IndentAndWrapJoinLinesWithoutAFinalNewline) {
    const std::string text = "The refinement converged after twelve cycles with Rwp of 8.31 percent.";
    EXPECT_EQ(VLAppController::indentString(text, 40).value(),
              "\tThe refinement converged after\n\ttwelve cycles with Rwp of 8.\n\t31 percent.");
    EXPECT_EQ(VLAppController::wrapString(text, 40).value(),
              "The refinement converged after\ntwelve cycles with Rwp of 8.\n31 percent.");
    EXPECT_EQ(VLAppController::wrapString("short", 40).value(), "short");
}

// ---- names and searching ----------------------------------------------------------------------

TEST(ServiceUtilities, IllegalFilenameCharactersBecomeSpaces) {
    EXPECT_EQ(VLAppController::removeIllegalFilenameCharactersFromString("Fe3O4/MgAl2O4: run 2.1-b"),
              "Fe3O4 MgAl2O4  run 2.1-b");
    EXPECT_EQ(VLAppController::removeIllegalFilenameCharactersFromString("a_b*c\u00c5d"), "a b c d");
    EXPECT_EQ(VLAppController::removeIllegalFilenameCharactersFromString("Quartz 300K.xy"), "Quartz 300K.xy");
}

TEST(ServiceUtilities, FindStringInASortedArray) {
    const std::vector<std::string> symbols = {"Ag", "Cu", "Fe", "Mo", "Zn"};
    EXPECT_TRUE(VLAppController::findString("Cu", symbols));
    EXPECT_TRUE(VLAppController::findString("Ag", symbols));
    EXPECT_TRUE(VLAppController::findString("Zn", symbols));
    EXPECT_FALSE(VLAppController::findString("Co", symbols));
    EXPECT_FALSE(VLAppController::findString("Aa", symbols)); // before the first
    EXPECT_FALSE(VLAppController::findString("Zr", symbols)); // after the last
    EXPECT_FALSE(VLAppController::findString("Cu", {}));
}

TEST(ServiceUtilities, FilesSortByTheirNamesCaseSensitively) {
    const std::vector<std::string> paths = {"/b/Zeta.cif", "/a/alpha.cif", "/c/Beta.cif", "/a/b/Alpha.cif"};
    EXPECT_EQ(VLAppController::sortedArrayForFileURLs(paths),
              (std::vector<std::string>{"/a/b/Alpha.cif", "/c/Beta.cif", "/b/Zeta.cif", "/a/alpha.cif"}));
    EXPECT_EQ(VLAppController::sortedArrayForFileURLs({"/only.cif"}), std::vector<std::string>{"/only.cif"});
}

TEST(ServiceUtilities, FolderWalksLeaveOutHiddenEntriesAndFolders) {
    ScratchFolder f;
    ASSERT_FALSE(f.path().empty());
    touch(f / "NaCl.cif");
    touch(f / ".DS_Store");
    ASSERT_EQ(mkdir((f / "oxides").c_str(), 0700), 0);
    touch(f / "oxides/MgO.cif");
    touch(f / "oxides/.hidden.cif");
    ASSERT_EQ(mkdir((f / "oxides/spinels").c_str(), 0700), 0);
    touch(f / "oxides/spinels/MgAl2O4.cif");
    ASSERT_EQ(mkdir((f / "empty").c_str(), 0700), 0);
    ASSERT_EQ(symlink((f / "oxides").c_str(), (f / "link").c_str()), 0);

    auto all = VLAppController::descendantsOfDirectoryURL(f.path());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{f / "NaCl.cif", f / "link", f / "oxides/MgO.cif",
                                             f / "oxides/spinels/MgAl2O4.cif"}));
    EXPECT_TRUE(VLAppController::isDirectoryURL(f / "oxides"));
    EXPECT_FALSE(VLAppController::isDirectoryURL(f / "link"));
    EXPECT_FALSE(VLAppController::isDirectoryURL(f / "absent"));

    auto top = VLAppController::directoryContentsWithURL(f.path()).value();
    auto reversed = VLAppController::arrayOfFileURLsInDirectoryURL(f.path()).value();
    EXPECT_EQ(top.size(), 4u);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, top);

    EXPECT_TRUE(VLAppController::descendantsOfDirectoryURL(f / "empty").empty());
    EXPECT_FALSE(VLAppController::arrayOfFileURLsInDirectoryURL(f / "empty"));
    EXPECT_FALSE(VLAppController::directoryContentsWithURL(f / "absent"));
    EXPECT_TRUE(VLAppController::descendantsOfDirectoryURL(f / "absent").empty());
    if (getuid() != 0) { // root reads any folder
        ASSERT_EQ(mkdir((f / "closed").c_str(), 0), 0);
        EXPECT_TRUE(VLAppController::descendantsOfDirectoryURL(f / "closed").empty());
    }
}

// ---- defaults, temporary files and the factory reset ---------------------------------------------

TEST(AppDefaults, LaterClassesWinAndTheShellComesLast) {
    const auto merged = VLAppController::mergedDefaults(
        {{{"Wavelength", 1.5406}, {"ShowGrid", true}}, {{"Wavelength", 0.7093}, {"Title", std::string("x")}}});
    EXPECT_DOUBLE_EQ(merged.at("Wavelength").toDouble(), 0.7093);
    EXPECT_TRUE(merged.at("ShowGrid").toBool());
    EXPECT_EQ(merged.size(), 3u);

    auto byClass = velmora::modelFactoryDefaultsByClass();
    std::vector<std::string> order;
    for (const auto& [name, d] : byClass) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"VLScatteringFactorsController", "VLWindowState", "VLPlotSpecs",
                                               "VLCrystal", "VLPattern", "VLCrystalPattern", "VLObservedPattern",
                                               "VLMixturePattern"}));
    // Every key has the value of the last class that names it, the shell's
    // own last, and that is what is registered.
    const auto all = VLAppController::allFactoryDefaults(byClass);
    byClass.emplace_back("VLAppController", VLAppController::factoryDefaults());
    const auto registered = platform::UserDefaults::standard().registeredDefaults();
    for (const auto& [key, value] : all) {
        platform::Value last;
        for (const auto& [name, d] : byClass)
            if (auto it = d.find(key); it != d.end()) last = it->second;
        EXPECT_EQ(value, last) << key;
        ASSERT_TRUE(registered.count(key)) << key;
        EXPECT_EQ(registered.at(key), value) << key;
    }
    EXPECT_TRUE(all.at("IsFirstLaunch").toBool());
    EXPECT_EQ(all.at("UpdateCheckLastCheck").toDouble(), 0.0);
}

TEST(AppDefaults, ClearUndoFilesEmptiesTheTemporaryFolderButHiddenEntries) {
    const std::string dir = platform::temporaryDirectory();
    ASSERT_FALSE(dir.empty());
    touch(dir + "/snapshot-1.vldoc");
    ASSERT_EQ(mkdir((dir + "/undo").c_str(), 0700), 0);
    touch(dir + "/undo/step-2");
    touch(dir + "/.lock-info");
    VLAppController::clearUndoFiles();
    auto left = VLAppController::directoryContentsWithURL(dir).value();
    EXPECT_TRUE(left.empty());
    struct stat st {};
    EXPECT_EQ(lstat((dir + "/.lock-info").c_str(), &st), 0);
    unlink((dir + "/.lock-info").c_str());
}

TEST(AppDefaults, FactoryResetKeepsTheScatteringFactorTableWhenAsked) {
    platform::UserDefaults& d = platform::UserDefaults::standard();
    const platform::Value factoryTable = d.registeredDefaults().at("AtomicScatteringFactors");
    const platform::Value edited(platform::Bytes{1, 2, 3});
    d.set("AtomicScatteringFactors", edited);
    d.set("ShowScroller", false);
    d.set("UpdateCheckLastCheck", 7.5e8);

    VLAppController::revertToFactorySettingsExcludeASF(true);
    EXPECT_EQ(d.object("AtomicScatteringFactors"), edited);
    EXPECT_TRUE(d.boolForKey("ShowScroller"));
    EXPECT_EQ(d.doubleForKey("UpdateCheckLastCheck"), 0.0);

    VLAppController::revertToFactorySettingsExcludeASF(false);
    EXPECT_EQ(d.object("AtomicScatteringFactors"), factoryTable);
    EXPECT_TRUE(d.storedKeys().empty());
    // The factory values themselves stay registered.
    EXPECT_TRUE(d.boolForKey("IsFirstLaunch"));
}
