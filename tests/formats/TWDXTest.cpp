/*
 * Checks how binary structure containers become crystal patterns, and how damaged or unsuitable
 * ones are refused. Sound files come from the data folder through the fixture's read(), which
 * keeps the importer alive for the pointers it returns. Damaged ones are built in memory from the
 * inside out: occupant bytes go into a site, the site into a list, the list into a structure and
 * the structure into a file. The outcome is judged by the crystal, the console lines and the
 * alerts, so the console is cleared before each case of a table.
 */
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "formats/ImporterTestSupport.h"
#include "formats/StructureImportSupport.h"
#include "formats/VLTWDXFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace velmora::test;

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/twdx/";

// Holds the importer of the latest read(), because the tests work on plain pointers into its
// patterns.
class TWDXTest : public velmora::test::ImporterConsoleTest {
protected:
    // The local list of patterns is gone on return, so the pointers rely on importer_ to keep
    // their objects alive, and another read() replaces that importer. A pattern of another class
    // gives a null entry. A failed import gives an empty list.
    std::vector<VLCrystalPattern*> read(const std::string& name) {
        importer_ = VLFileImporter::importerForURL(kData + name);
        // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(importer_ && importer_->kind() == VLFileImporter::Kind::TWDX) << name;
        std::vector<VLCrystalPattern*> out;
        if (!importer_ || !importer_->importData()) return out;
        const std::optional<VLFileImporter::PatternList> patterns = importer_->patterns();
        for (const auto& p : *patterns) out.push_back(dynamic_cast<VLCrystalPattern*>(p.get()));
        return out;
    }
    VLFileImporter::Ptr importer_;
};

// ---- small structure containers written here ------------------------------------------------------

std::string le32(std::uint32_t v) {
    // Keeps the host's byte order: on a little-endian machine 1 becomes 01 00 00 00.
    std::string out(4, '\0');
    std::memcpy(out.data(), &v, 4);
    return out;
}

std::string chunk(const char* key, const std::string& payload) {
    // The length covers the payload alone, not the key or the length field itself.
    return std::string(key, 4) + le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

platform::Bytes fileOfStructure(const std::string& structure) {
    // The structure's own length stands in front of it inside the chunk, so a structure of 15
    // bytes makes a payload of 19.
    const std::string file = chunk("STRS", le32(static_cast<std::uint32_t>(structure.size())) + structure);
    return platform::Bytes(file.begin(), file.end());
}

// The occupants are passed as raw bytes so that a test can damage them while the label stays
// sound.
std::string site(const std::string& occupants) {
    return chunk("OCCU", occupants) + chunk("LABL", "Fe1");
}

std::string sites(const std::string& oneSite) {
    // The list is a count, here 1, then the byte length of the site, then the site itself.
    return chunk("SITS", le32(1) + le32(static_cast<std::uint32_t>(oneSite.size())) + oneSite);
}

// ---- reading -----------------------------------------------------------------------------------

TEST_F(TWDXTest, CrystalIsTakenAsTheFileDescribesIt) {
    const auto patterns = read("crystal.twdx");
    ASSERT_EQ(patterns.size(), 1u);
    ASSERT_TRUE(patterns[0]);
    EXPECT_EQ(patterns[0]->title(), "Monoclinic");
    EXPECT_TRUE(patterns[0]->visible());
    EXPECT_TRUE(patterns[0]->selected());
    VLCrystal& c = *patterns[0]->crystal();
    EXPECT_EQ(c.spaceGroupSymbol(), "P 1 21/c 1");
    EXPECT_EQ(c.ltyp(), 'P');
    EXPECT_TRUE(c.isCentrosymmetric());
    EXPECT_TRUE(c.hasInversionOperator());
    EXPECT_TRUE(c.hasEllipsoids());
    // Fe1 keeps its beta tensor with Uiso replaced; O1 is isotropic.
    auto* fe = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(c.sites()[0]->thermalEllipsoid().get());
    ASSERT_TRUE(fe);
    EXPECT_EQ(fe->uIso(), kFixtureUiso);
    EXPECT_EQ(fe->bAni().m11, 0.004);
    // One off-diagonal value must turn up on both sides of the diagonal.
    EXPECT_EQ(fe->bAni().m12, 0.0003);
    EXPECT_EQ(fe->bAni().m21, 0.0003);
    EXPECT_EQ(fe->bAni().m23, 0.0001);
    ASSERT_TRUE(c.sites()[1]->thermalEllipsoid());
    EXPECT_FALSE(c.sites()[1]->thermalEllipsoid()->isAnisotropic());
    EXPECT_EQ(c.sites()[1]->thermalEllipsoid()->uIso(), kFixtureUiso);

    auto reference = fixtureCrystal();
    // The reference takes over the tensor just read, so the comparison below proves nothing about
    // its values; the checks above do that.
    reference->sites()[0]->setThermalEllipsoid(fe->copy());
    reference->sites()[1]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(kFixtureUiso));
    reference->setHasEllipsoids(true);
    expectSameCrystal(c, *reference, 1e-12);
    EXPECT_TRUE(console_.empty());
}

// The symbol says P 1 (absent), the operators say P 21/c: the operators are
// kept through a whole computation, so the intensities are those of P 21/c.
TEST_F(TWDXTest, OperatorsAreKeptWhateverTheSymbol) {
    const auto patterns = read("operators_only.twdx");
    ASSERT_EQ(patterns.size(), 1u);
    VLCrystal& c = *patterns[0]->crystal();
    EXPECT_EQ(c.spaceGroupSymbol(), "P 1");
    auto reference = fixtureCrystal();
    // The ellipsoids are taken from the crystal read, so that only cell, sites and operators can
    // make a difference.
    for (std::size_t k = 0; k < 2; ++k)
        reference->sites()[k]->setThermalEllipsoid(c.sites()[k]->thermalEllipsoid());
    reference->setHasEllipsoids(true);
    expectSameCrystal(c, *reference, 1e-12);
    // P 1 has a single operator and P 21/c has four, so a count of 4 shows that the symbol did not
    // win.
    EXPECT_EQ(c.geps().size(), 4u);
}

TEST_F(TWDXTest, MoleculesAreSkippedAndAbsentKeysTakeTheirDefaults) {
    const auto patterns = read("molecule_and_crystal.twdx"); // file version 10
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0]->title(), "Second");
    EXPECT_FALSE(patterns[0]->visible());
    EXPECT_TRUE(patterns[0]->selected());
    const VLCrystal& c = *patterns[0]->crystal();
    // A site without a label is named after its first occupant; a count byte of 200 gives no occupants.
    EXPECT_EQ(c.sites()[0]->label(), "Fe");
    EXPECT_TRUE(c.sites()[1]->occupants().empty());
    EXPECT_EQ(c.sites()[1]->label(), "O1");
    auto* importer = dynamic_cast<VLTWDXFileImporter*>(importer_.get());
    EXPECT_EQ(importer->crystalNames(), std::vector<std::string>{"Second"});
    // The one crystal belongs to a pattern that is not visible, so it has a name in the list above
    // but is missing here.
    EXPECT_TRUE(importer->visibleCrystals().empty());
}

// The version alert follows showErrors and is only queued from a worker.
TEST_F(TWDXTest, NewerFileVersionIsRefusedWithAnAlert) {
    // read() also expects an importer of the right kind, so the version is refused during the
    // import and not when the importer is chosen.
    EXPECT_TRUE(read("newer.twdx").empty());
    auto alerts = headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Unknown file format");
    EXPECT_NE(alerts[0].info->find("newer file format (11)"), std::string::npos);
    // The first alert must be gone by now, since the quiet importer is checked against an empty
    // list.
    clearLog();

    auto quiet = VLFileImporter::importerForURL(kData + "newer.twdx");
    quiet->setShowErrors(false);
    EXPECT_FALSE(quiet->importData());
    EXPECT_TRUE(headlessBackend().alerts().empty());

    auto worker = VLFileImporter::importerForURL(kData + "newer.twdx");
    // Starts as true, so that false can only come from the worker. The join makes it sound to read
    // the variable afterwards.
    bool answer = true;
    std::thread([&] { answer = worker->importData(); }).join();
    EXPECT_FALSE(answer);
    logTexts(); // runs what the worker queued
    EXPECT_EQ(headlessBackend().alerts().size(), 1u);
}

// Lists whose counts do not fit their bytes refuse the structure with one line.
TEST_F(TWDXTest, DamagedListsRefuseTheStructure) {
    const std::string crystal = chunk("TYPE", "Crystal");
    // 36 bytes of rotation and 24 more make one operator of 60 bytes. All zero, the rotation has
    // determinant 0.
    const std::string rotation = std::string(36, '\0');
    // The length is given because the literal starts with a zero byte and would otherwise make an
    // empty string.
    const std::string kOne("\0\0\x80\x3f", 4); // 1.0f
    // "Operator cut" announces two operators, 120 bytes, and brings 60. "Occupant cut" announces
    // two occupants and ends after the first: count 2, symbol length 2, "Fe", 1.0. Its literal is
    // split before "Fe" because F and e are hex digits and would be drawn into the escape.
    // "Occupant symbol" has one occupant whose symbol length is 0.
    struct Case {
        const char* what;
        std::string structure;
        const char* reason;
    } cases[] = {
        {"operator count", crystal + chunk("GEPS", le32(0xFFFFFFFFu)), "operator list"},
        {"operator cut", crystal + chunk("GEPS", le32(2) + std::string(60, '\0')), "operator list"},
        {"singular operator", crystal + chunk("GEPS", le32(1) + rotation + std::string(24, '\0')),
         "operator 1"},
        {"site count", crystal + chunk("SITS", le32(0x7FFFFFFFu)), "site list"},
        {"site length", crystal + chunk("SITS", le32(1) + le32(1000) + "x"), "runs past"},
        {"occupant cut",
         crystal + sites(site(std::string("\x02\x02"
                                          "Fe",
                                          4) +
                              kOne)),
         "ends inside"},
        {"occupant symbol", crystal + sites(site(std::string("\x01\x00", 2) + kOne)), "without a symbol"},
        {"cell", crystal + chunk("DCEL", std::string(48, '\0')), "volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console_.clear();
        VLTWDXFileImporter importer(fileOfStructure(c.structure));
        EXPECT_FALSE(importer.importData());
        // The reason comes first, then the closing line for a file that gave no crystal. Data
        // without a file go by the name "New Pattern".
        ASSERT_EQ(console_.size(), 2u);
        EXPECT_NE(console_[0].find(c.reason), std::string::npos) << console_[0];
        EXPECT_EQ(console_[1], "No crystal structure found in file \"New Pattern\"");
        EXPECT_TRUE(importer.crystalNames().empty());
    }
}

TEST_F(TWDXTest, StructureTypes) {
    struct Case {
        std::string structure;
        const char* line;
    } cases[] = {
        {chunk("NAME", "x"), "No structure type detected when reading pattern data."},
        {chunk("TYPE", "Surface"), "Unknown structure type 'Surface' detected"},
        {chunk("TYPE", "Molecule"), nullptr},
    };
    for (const Case& c : cases) {
        console_.clear();
        VLTWDXFileImporter importer(fileOfStructure(c.structure));
        EXPECT_FALSE(importer.importData());
        // A molecule is passed over without a line of its own, so only the closing line remains.
        ASSERT_EQ(console_.size(), c.line ? 2u : 1u);
        if (c.line) {
            EXPECT_EQ(console_[0], c.line);
        }
    }
    // A crystal with nothing but its type is a default crystal titled after the file.
    console_.clear();
    VLTWDXFileImporter importer(fileOfStructure(chunk("TYPE", "Crystal")));
    ASSERT_TRUE(importer.importData());
    EXPECT_EQ(importer.crystalNames(), std::vector<std::string>{"New Pattern"});
    EXPECT_TRUE(importer.crystals()[0]->sites().empty());
}

} // namespace
