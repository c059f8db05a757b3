// The structure library's tree and its searches: folders and leaves read
// from disk (hidden entries, files without a reader, links and deep trees
// left out), ordering, parent lookup, the title, notes, element and formula
// searches, and the sheet's six search types.
#include "document/LibrarySearch.h"
#include "document/LibraryTree.h"
#include "document/VLLibraryObject.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using velmora::test::ScratchDir;
using Ptr = VLLibraryObject::Ptr;
using List = VLLibraryObject::List;

class LibraryTreeTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::test::setUpTestEnvironment(); }
};

// A small CIF of rock salt; the title comes from the file's name.
std::string rockSalt(const char* mineral = "Halite") {
    return std::string("data_nacl\n_chemical_name_mineral '") + mineral +
           "'\n_cell_length_a 5.6402\n_cell_length_b 5.6402\n_cell_length_c 5.6402\n"
           "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
           "_symmetry_space_group_name_H-M 'F m -3 m'\n"
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
           "_atom_site_fract_z\nNa1 Na 0 0 0\nCl1 Cl 0.5 0.5 0.5\n";
}

std::vector<std::string> titles(const List& nodes) {
    std::vector<std::string> out;
    for (const Ptr& n : nodes) out.push_back(n->title);
    return out;
}

Ptr folder(const std::string& title, List children) {
    auto n = std::make_shared<VLLibraryObject>();
    n->title = title;
    n->children = std::move(children);
    return n;
}

Ptr leaf(const std::string& title, std::optional<VLFormulaDictionary> formula = std::nullopt,
         const std::string& notes = {}) {
    auto n = std::make_shared<VLLibraryObject>();
    n->title = title;
    n->fileURL = "/library/" + title + ".cif";
    n->formulaDictionary = std::move(formula);
    n->notes = notes;
    return n;
}

TEST_F(LibraryTreeTest, FoldersCountTheirStructuresAndComeBeforeLeavesInTitleOrder) {
    ScratchDir dir("library");
    std::filesystem::create_directories(dir.path("Oxides/Deeper"));
    std::filesystem::create_directories(dir.path("Hidden only"));
    std::filesystem::create_directories(dir.path("Unreadable only/Nested"));
    dir.file("Oxides/Beta.cif", rockSalt());
    dir.file("Oxides/alpha.cif", rockSalt());
    dir.file("Oxides/Deeper/gamma.cif", rockSalt());
    dir.file("Oxides/.hidden.cif", rockSalt());
    dir.file("Hidden only/.one.cif", rockSalt());
    dir.file("Unreadable only/notes.pdf", "%PDF-1.4");
    dir.file("Unreadable only/Nested/picture.png", "png");
    dir.file("Zinc.cif", rockSalt());

    const Ptr root = velmora::loadLibrary(dir.path());
    EXPECT_EQ(root->title, "Library");
    EXPECT_TRUE(root->fileURL.empty());
    ASSERT_TRUE(root->children);
    EXPECT_EQ(titles(*root->children), (std::vector<std::string>{"Oxides", "Zinc"}));
    const Ptr oxides = root->children->front();
    EXPECT_EQ(oxides->crystalCount, 3);
    EXPECT_EQ(oxides->notes, "(3 crystals)");
    EXPECT_EQ(oxides->formulaString, "-");
    EXPECT_EQ(oxides->spaceGroup, "-");
    EXPECT_EQ(titles(*oxides->children), (std::vector<std::string>{"Deeper", "alpha", "Beta"}));
    EXPECT_EQ(titles(root->descendants()), (std::vector<std::string>{"gamma", "alpha", "Beta", "Zinc"}));
    EXPECT_EQ(root->parentOfChild(oxides.get()), root);
    EXPECT_EQ(root->parentOfChild(oxides->children->front()->children->front().get()), oxides->children->front());
    EXPECT_EQ(root->parentOfChild(root.get()), nullptr);
    EXPECT_EQ(root->parentOfChild(nullptr), nullptr);
    EXPECT_EQ(oxides->children->back()->parentOfChild(oxides.get()), nullptr); // a leaf has no children
    EXPECT_TRUE(velmora::loadLibrary(dir.path("missing"))->children->empty());
}

// A leaf of a CIF file carries the summary of its crystal: the formula of the
// cell's contents reduced, the name and the symbol, density and volume
// (rock salt: 4 NaCl in 179.4 Å³ give 2.163 g/cm³).
TEST_F(LibraryTreeTest, ACIFLeafIsSummarisedFromItsCrystal) {
    ScratchDir dir("library");
    dir.file("Rock salt.cif", rockSalt());
    const List nodes = velmora::libraryObjectsInDirectoryAtPath(dir.path());
    ASSERT_EQ(nodes.size(), 1u);
    const VLLibraryObject& n = *nodes.front();
    EXPECT_EQ(n.title, "Rock salt");
    EXPECT_EQ(n.fileURL, dir.path("Rock salt.cif"));
    ASSERT_TRUE(n.formulaDictionary);
    EXPECT_EQ(*n.formulaDictionary, (VLFormulaDictionary{{"Cl", 1.0}, {"Na", 1.0}}));
    EXPECT_EQ(n.formulaString, "Na 1 Cl 1");
    EXPECT_EQ(n.spaceGroup, "F m -3 m");
    EXPECT_NEAR(n.volume, 5.6402 * 5.6402 * 5.6402, 1e-6);
    EXPECT_NEAR(n.density, 2.163, 0.002);
    EXPECT_NE(n.notes.find("Halite"), std::string::npos);
    EXPECT_EQ(n.image, "doc-cif");
    EXPECT_TRUE(n.isLeaf());
}

// A link, to a folder above or to a file, is never followed: a loop of links
// cannot hold the walk; and a walk stops at its depth bound.
TEST_F(LibraryTreeTest, WalksFollowNoLinkAndStopAtTheirBounds) {
    ScratchDir dir("library");
    std::filesystem::create_directories(dir.path("A/B/C"));
    dir.file("A/one.cif", rockSalt());
    dir.file("A/B/C/deep.cif", rockSalt());
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.path("A/loop").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("A/one.cif").c_str(), dir.path("A/linked.cif").c_str()), 0);

    const Ptr root = velmora::loadLibrary(dir.path());
    EXPECT_EQ(titles(root->descendants()), (std::vector<std::string>{"deep", "one"}));

    velmora::FolderWalkLimits shallow;
    shallow.maxDepth = 1; // A and A/B, not A/B/C
    EXPECT_EQ(titles(velmora::loadLibrary(dir.path(), shallow)->descendants()), (std::vector<std::string>{"one"}));
    velmora::FolderWalkLimits few;
    few.maxEntries = 1; // only A itself is looked at
    EXPECT_TRUE(velmora::loadLibrary(dir.path(), few)->children->empty());
}

TEST_F(LibraryTreeTest, TitleAndNotesSearches) {
    const Ptr alpha = leaf("alpha quartz", std::nullopt, "Iron oxide, haematite");
    const Ptr beta = leaf("beta", std::nullopt, "iron-oxide");
    const Ptr group = folder("Quartz group", {alpha, beta});
    group->notes = "(2 crystals)";
    EXPECT_EQ(group->descendantsWithTitlesContainingString("quartz"), (List{group, alpha}));
    EXPECT_EQ(group->flatDescendantsWithTitlesContainingString("quartz"), (List{alpha, beta}));
    EXPECT_EQ(group->descendantsWithNotesContainingString("crystals"), (List{group}));
    EXPECT_EQ(group->descendantsWithNotesContainingString("IRON"), (List{alpha, beta}));
    EXPECT_TRUE(group->descendantsWithTitlesContainingString("").empty());

    struct Case {
        const char* query;
        List expected;
    };
    const Case cases[] = {
        {"OXIDE iron", {alpha, beta}}, // every word of the query is a word of the notes
        {"oxid", {}},                  // whole words only
        {"oxide", {alpha, beta}},      // the hyphen is punctuation
        {"haematite iron", {alpha}},
        {"crystals", {}}, // a folder's own notes take no part
    };
    for (const Case& c : cases)
        EXPECT_EQ(group->descendantsWithNotesContainingWordsInString(c.query), c.expected) << c.query;
}

TEST_F(LibraryTreeTest, WordsAreCutAtSpacesTabsAndPunctuationButNotAtLineBreaks) {
    using W = std::vector<std::string>;
    EXPECT_EQ(VLLibraryObject::wordsInString("Iron oxide, haematite"), (W{"iron", "oxide", "", "haematite"}));
    EXPECT_EQ(VLLibraryObject::wordsInString("a\tb\nc"), (W{"a", "b\nc"}));
    EXPECT_EQ(VLLibraryObject::wordsInString("x+y\u2014Z\u00a0\u00c9t\u00e9"), (W{"x+y", "z", "\u00e9t\u00e9"}));
}

// The formula predicates, with the cases of the library's rules; a query
// that names no element (or whose amounts add up to nothing) matches nothing.
TEST_F(LibraryTreeTest, FormulaPredicates) {
    const Ptr ironOxide = leaf("haematite", VLFormulaDictionary{{"Fe", 2}, {"O", 3}});
    const Ptr spinel = leaf("spinel", VLFormulaDictionary{{"Fe", 2}, {"O", 3}, {"Mg", 1}});
    const Ptr unknown = leaf("unknown");
    using S = std::vector<std::string>;
    struct Case {
        const VLLibraryObject* node;
        S symbols;
        bool contains, matches;
    };
    const Case cases[] = {
        {ironOxide.get(), {"fe", "o"}, true, true},   {spinel.get(), {"fe", "o"}, true, false},
        {ironOxide.get(), {"fe"}, true, false},       {spinel.get(), {"FE"}, true, false},
        {ironOxide.get(), {"mg"}, false, false},      {unknown.get(), {"fe"}, false, false},
        {ironOxide.get(), {}, true, false}, // an empty query: the contains search guards it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->formulaContainsElements(c.symbols), c.contains) << c.node->title << " " << c.symbols.size();
        EXPECT_EQ(c.node->formulaMatchesElements(c.symbols), c.matches) << c.node->title << " " << c.symbols.size();
    }

    struct FormulaCase {
        VLFormulaDictionary query;
        bool matches;
    };
    const FormulaCase formulae[] = {
        {{{"Fe", 1}, {"O", 1.5}}, true},
        {{{"Fe", 4}, {"O", 6}}, true},
        {{{"Fe", 1}, {"O", 1.4}}, false}, // 2.08 iron after scaling to the total of 5
        {{{"fe", 2}, {"o", 3}}, false},   // looked up as written
        {{{"Fe", 2}}, false},
        {{}, false},
        {{{"Fe", 0}, {"O", 0}}, false}, // no proportions to compare
    };
    for (const FormulaCase& f : formulae) EXPECT_EQ(ironOxide->formulaMatchesFormula(f.query), f.matches);
    EXPECT_FALSE(unknown->formulaMatchesFormula({{"Fe", 1}}));
}

// The sheet's searches over a start folder's children: the table of types,
// an unknown type, and queries that name no element.
TEST_F(LibraryTreeTest, TheSheetsSearchTypes) {
    const Ptr haematite =
        leaf("Haematite", VLFormulaDictionary{{"Fe", 2}, {"O", 3}}, "haematite, iron oxide; Blake 1966");
    const Ptr magnetite = leaf("Magnetite", VLFormulaDictionary{{"Fe", 3}, {"O", 4}}, "iron oxide spinel");
    const Ptr halite = leaf("Halite", VLFormulaDictionary{{"Na", 1}, {"Cl", 1}}, "rock salt");
    const Ptr oxides = folder("Oxides", {haematite, magnetite});
    oxides->notes = "(2 crystals)";
    const Ptr root = folder("Library", {oxides, halite});

    struct Case {
        int type;
        const char* text;
        bool showFolders;
        List expected;
    };
    const Case cases[] = {
        {1, "ite", true, {haematite, magnetite, halite}},
        {1, "oxides", true, {oxides}},
        {1, "oxides", false, {haematite, magnetite}},
        {2, "IRON OX", true, {haematite, magnetite}},
        {2, "crystals", true, {oxides}},
        {3, "Fe", true, {haematite, magnetite}},
        {3, "o fe", true, {haematite, magnetite}},
        {3, "xyz", true, {}},
        {4, "Fe2O3", true, {haematite, magnetite}}, // the elements only
        {4, "NaCl", true, {halite}},
        {4, "123", true, {}},      // no element: nothing, not every entry
        {4, "qq", true, {}},       // nothing recognised
        {5, "Fe2O3", true, {haematite}},
        {5, "Fe3O4", true, {magnetite}},
        {5, "fe 1.5 o 2", true, {magnetite}}, // spaced: Fe 1.5 O 2 is Fe3O4 halved
        {5, "123", true, {}},
        {6, "halite", true, {halite}},
        {6, "spinel", true, {magnetite}},
        {6, "magnetite iron", true, {}},
        {6, "oxide", true, {oxides, haematite, magnetite}}, // the folder by its title
        {6, "Haematite", true, {haematite}}, // by title and by notes, listed once
    };
    for (const Case& c : cases) {
        const std::optional<List> found = velmora::searchLibrary(*root, c.type, c.text, c.showFolders);
        ASSERT_TRUE(found) << c.type << " " << c.text;
        EXPECT_EQ(titles(*found), titles(c.expected)) << c.type << " " << c.text;
    }
    // Searching the current folder sees only its children's subtrees.
    EXPECT_EQ(titles(*velmora::searchLibrary(*oxides, 1, "ite", true)), (std::vector<std::string>{"Haematite", "Magnetite"}));
    EXPECT_FALSE(velmora::searchLibrary(*root, 7, "x", true));
    EXPECT_TRUE(velmora::searchLibrary(*folder("Empty", {}), 7, "x", true)->empty());
    EXPECT_STREQ(velmora::librarySearchPlaceholder(4), "Matching Elements");
}

} // namespace
