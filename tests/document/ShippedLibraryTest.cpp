// The structure library that ships with the application: every file reads
// with our own reader into the cell, atom count and density that gemmi
// reads from it (tools/make_structure_library.py wrote the table), gives a
// simulated pattern, and sits in the library tree with a formula to search.
#include "crystal/VLCrystal.h"
#include "document/LibrarySearch.h"
#include "document/LibraryTree.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// One row of the reference table. The rows are plain aggregate initialisers, so the order of the
// members must match the order of the values in the included file. The path is relative to the
// structure library folder, and the density is a thousandth of the unit that calculateDensity
// returns.
struct Reference {
    const char* path;
    double a, b, c, alpha, beta, gamma;
    long atomsInCell;
    double density;
};

// The included file supplies only the initialisers. Its number of rows is also the expected number
// of leaves in the library tree, so adding or removing a structure means changing this table as
// well.
const Reference kReferences[] = {
#include "LibraryStructureReferences.inc"
};

class ShippedLibraryTest : public ::testing::Test {
protected:
    // Runs before each test, ahead of any use of the library folder or the library tree.
    void SetUp() override { velmora::test::setUpTestEnvironment(); }
};

TEST_F(ShippedLibraryTest, EveryStructureReadsAsGemmiReadsItAndGivesAPattern) {
    // Without this a table that had come out empty would let the loop below pass without checking
    // anything.
    ASSERT_GE(std::size(kReferences), 50u);
    auto specs = std::make_shared<VLPlotSpecs>();
    for (const Reference& r : kReferences) {
        // Names the structure in every failure below; a bare ASSERT_TRUE would not say which file
        // it was about.
        SCOPED_TRACE(r.path);
        VLFileImporter::Ptr importer = VLFileImporter::importerForURL(velmora::structureLibraryFolder() + "/" + r.path);
        ASSERT_TRUE(importer);
        ASSERT_TRUE(importer->importData());
        // The pointer is tested before the size, and both before front() is called. A failed
        // ASSERT leaves the whole test, so the structures after it are not looked at.
        ASSERT_TRUE(importer->patterns() && importer->patterns()->size() == 1u);
        auto pattern = std::dynamic_pointer_cast<VLCrystalPattern>(importer->patterns()->front());
        ASSERT_TRUE(pattern && pattern->crystal());
        VLCrystal& crystal = *pattern->crystal();
        EXPECT_NEAR(crystal.a(), r.a, 1e-4);
        EXPECT_NEAR(crystal.b(), r.b, 1e-4);
        EXPECT_NEAR(crystal.c(), r.c, 1e-4);
        EXPECT_NEAR(crystal.alpha(), r.alpha, 1e-4);
        EXPECT_NEAR(crystal.beta(), r.beta, 1e-4);
        EXPECT_NEAR(crystal.gamma(), r.gamma, 1e-4);
        EXPECT_EQ(crystal.numAtomsInCell(), r.atomsInCell);
        // The tolerance is relative, 0.2 percent: a density of 5 may be off by 0.01.
        EXPECT_NEAR(crystal.calculateDensity() / 1000.0, r.density, 2e-3 * r.density);
        pattern->prepareForPlot(*specs, false);
        ASSERT_TRUE(pattern->points());
        const auto& points = *pattern->points();
        // The highest point must lie above zero; a flat line would not count as a simulated
        // pattern.
        EXPECT_GT(std::max_element(points.begin(), points.end(), [](auto& p, auto& q) { return p.y < q.y; })->y, 0.0);
    }
}

TEST_F(ShippedLibraryTest, TheTreeHoldsEveryStructureWithItsFormula) {
    const VLLibraryObject::Ptr root = velmora::loadLibrary();
    const VLLibraryObject::List leaves = root->descendants();
    EXPECT_EQ(leaves.size(), std::size(kReferences));
    std::set<std::string> titles;
    for (const auto& leaf : leaves) {
        EXPECT_TRUE(leaf->formulaDictionary) << leaf->title;
        EXPECT_GT(leaf->density, 0.0) << leaf->title;
        // insert reports false in second when the title is already in the set, so this fails on
        // two structures of one title.
        EXPECT_TRUE(titles.insert(leaf->title).second) << leaf->title;
    }
    // A user looking for a structure finds it by formula, elements or name.
    auto found = [&root](int type, const char* text) {
        std::vector<std::string> out;
        // An optional without a value makes value() below throw, so a refused search fails the
        // test and is not mistaken for one that found nothing.
        const std::optional<VLLibraryObject::List> nodes = velmora::searchLibrary(*root, type, text, false);
        for (const auto& n : nodes.value()) out.push_back(n->title);
        return out;
    };
    EXPECT_EQ(found(5, "Al2O3"), (std::vector<std::string>{"Corundum"}));
    EXPECT_EQ(found(5, "PbSO4"), (std::vector<std::string>{"Anglesite"}));
    // The lists are compared whole and in order, so a new structure that matches one of these
    // searches has to be added here.
    EXPECT_EQ(found(4, "Si O"), (std::vector<std::string>{"Cristobalite (alpha)", "Quartz (alpha)"}));
    EXPECT_EQ(found(6, "halite"), (std::vector<std::string>{"Sodium chloride (halite)"}));
}

} // namespace
