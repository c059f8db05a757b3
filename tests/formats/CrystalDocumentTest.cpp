#include "core/SpacegroupTables.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "formats/ImporterTestSupport.h"
#include "formats/StructureImportSupport.h"
#include "formats/VLCrystalFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace {

using namespace velmora::test;

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/crystal/";

class CrystalDocumentTest : public velmora::test::ImporterConsoleTest {
protected:
    std::shared_ptr<VLCrystal> read(const std::string& name) {
        importer_ = VLFileImporter::importerForURL(kData + name);
        EXPECT_TRUE(importer_ && importer_->kind() == VLFileImporter::Kind::CrystalFile) << name;
        if (!importer_ || !importer_->importData()) return nullptr;
        auto* pattern = dynamic_cast<VLCrystalPattern*>(importer_->patterns()->front().get());
        EXPECT_EQ(pattern->title(), name.substr(0, name.find('.')));
        EXPECT_TRUE(pattern->visible());
        EXPECT_TRUE(pattern->selected());
        return pattern->crystal();
    }
    bool consoleHas(const std::string& part) const {
        for (const auto& line : console_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    VLFileImporter::Ptr importer_;
};

std::shared_ptr<VLCrystal> referenceWithEllipsoids() {
    auto reference = fixtureCrystal();
    MatrixRec beta{};
    beta.m11 = 0.004f;
    beta.m22 = 0.003f;
    beta.m33 = 0.002f;
    beta.m23 = beta.m32 = 0.0001f;
    beta.m13 = beta.m31 = 0.0002f;
    beta.m12 = beta.m21 = 0.0003f;
    reference->sites()[0]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0125f));
    reference->sites()[1]->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithBetaij(beta));
    reference->setHasEllipsoids(true);
    return reference;
}

// Big-endian (version 8) and little-endian (version 9) documents: symmetry,
// cell, sites, ellipsoids and the atoms the document lists; the block of
// another tag between them is passed over by the map.
TEST_F(CrystalDocumentTest, CurrentDocumentsInBothByteOrders) {
    for (const char* name : {"current.twdf", "little_endian.twdf"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<VLCrystal> c = read(name);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->spaceGroupSymbol(), "P 1 21/c 1");
        EXPECT_EQ(c->originChoice(), 0);
        EXPECT_EQ(c->sites()[0]->thermalEllipsoid()->uIso(), 0.0125f);
        EXPECT_TRUE(c->sites()[1]->thermalEllipsoid()->isAnisotropic());
        auto* importer = dynamic_cast<VLCrystalFileImporter*>(importer_.get());
        EXPECT_EQ(importer->numAtomsPerSite(), (std::vector<std::uint32_t>{4, 4}));
        EXPECT_EQ(importer->fileMap().size(), 7u);
        // The atoms are those of the document (written from the operators in the same order).
        EXPECT_NEAR(c->sites()[1]->atoms()[1].x, 0.75, 1e-7);
        auto reference = referenceWithEllipsoids();
        expectSameCrystal(*c, *reference, 1e-6);
        EXPECT_TRUE(console_.empty()) << console_.front();
    }
}

// Older documents (site block AUNI, atom block ATOM) give no per-site atom
// counts, and a count that does not add up keeps the atoms of no site: in
// both cases the atoms come from the symmetry, so the crystal still scatters.
TEST_F(CrystalDocumentTest, MissingAtomsAreGeneratedFromSymmetry) {
    struct Case {
        const char* file;
        const char* line;
        bool ellipsoids;
    } cases[] = {
        {"legacy.crystal", "No atoms in unit cell", false},
        {"atom_mismatch.twdf", "Found 8 atoms in cell; expected: 7", true},
        {"bad_site_index.twdf", "atom record 1 names site 6 of 2", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        console_.clear();
        std::shared_ptr<VLCrystal> c = read(k.file);
        ASSERT_TRUE(c);
        EXPECT_TRUE(consoleHas(k.line));
        EXPECT_EQ(console_.size(), 1u) << ::testing::PrintToString(console_);
        auto reference = k.ellipsoids ? referenceWithEllipsoids() : fixtureCrystal();
        expectSameCrystal(*c, *reference, 1e-6);
    }
}

// Second header form, version from the creator's text, an empty symbol with
// operators: the space group is found from them.
TEST_F(CrystalDocumentTest, SpaceGroupDetectedFromTheOperators) {
    std::shared_ptr<VLCrystal> c = read("detect.twdf");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->spaceGroupSymbol().empty());
    EXPECT_EQ(operatorTexts(*c), operatorTexts(*fixtureCrystal()));
    auto reference = fixtureCrystal();
    expectSameCrystal(*c, *reference, 1e-6);
}

// Operators of a setting that the tables do not hold, with no symbol, stay the
// crystal's own.
TEST_F(CrystalDocumentTest, OperatorsOfNoTableSettingAreKept) {
    std::shared_ptr<VLCrystal> c = read("own_operators.twdf");
    ASSERT_TRUE(c);
    EXPECT_EQ(operatorTexts(*c), (std::set<std::string>{"+x,+y,+z", "+y,+x,-z", "-x,-y,-z", "-y,-x,+z"}));
    EXPECT_EQ(c->spaceGroupSymbol(), "");
    EXPECT_EQ(c->ltyp(), 'P');
    // Multiplicities as the operators give them.
    const std::map<std::string, std::size_t> atoms{{"Na1", 4}, {"Cl1", 1}, {"Cl2", 2}};
    for (const auto& site : c->sites())
        EXPECT_EQ(site->atoms().size(), atoms.at(site->label())) << site->label();
    EXPECT_TRUE(logContains("are those of no setting in the space-group tables"));
    auto copy = c->copy();
    copy->updateDerivedState();
    EXPECT_EQ(copy->geps().size(), 4u);
}

// A map too short to pass over a block ends the reading with one line; what
// was read before stays.
TEST_F(CrystalDocumentTest, BlockMapWithoutTheNextBlockEndsTheReading) {
    std::shared_ptr<VLCrystal> c = read("bad_map.twdf");
    ASSERT_TRUE(c);
    ASSERT_EQ(console_.size(), 1u);
    EXPECT_NE(console_[0].find("Block 3 (XTRA)"), std::string::npos) << console_[0];
    EXPECT_NEAR(c->beta(), 101.5, 1e-5);
    EXPECT_EQ(c->geps().size(), 4u);
    ASSERT_EQ(c->sites().size(), 1u); // the new crystal's own site
    EXPECT_FALSE(c->sites()[0]->atoms().empty());
}

TEST_F(CrystalDocumentTest, MoleculesAndVersionsOutsideTheRange) {
    EXPECT_FALSE(read("molecule.twdf"));
    EXPECT_EQ(console_, std::vector<std::string>{"No molecule diffraction"});
    EXPECT_TRUE(headlessBackend().alerts().empty());

    EXPECT_FALSE(read("obsolete.twdf"));
    EXPECT_FALSE(read("newer.twdf"));
    auto alerts = headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "Sorry, this file format is obsolete and is no longer supported.");
    EXPECT_EQ(alerts[1].message, "File format not supported!");
    EXPECT_NE(alerts[1].info->find("more recent format (10)"), std::string::npos);
    clearLog();

    // Quiet importers show nothing; a worker does not wait for the alert.
    auto quiet = VLFileImporter::importerForURL(kData + "newer.twdf");
    quiet->setShowErrors(false);
    EXPECT_FALSE(quiet->importData());
    EXPECT_TRUE(headlessBackend().alerts().empty());
    auto worker = VLFileImporter::importerForURL(kData + "obsolete.twdf");
    bool answer = true;
    std::thread([&] { answer = worker->importData(); }).join();
    EXPECT_FALSE(answer);
    logTexts();
    EXPECT_EQ(headlessBackend().alerts().size(), 1u);
}

TEST_F(CrystalDocumentTest, OriginChoiceForAStoredShift) {
    VectorRec tabulated{};
    ASSERT_TRUE(originShiftForSpacegroupSymbol("F d -3 m", tabulated));
    struct Case {
        const char* symbol;
        VectorRec shift;
        int choice;
        VectorRec after;
    } cases[] = {
        {"F d -3 m", tabulated, 1, {}},
        {"F d -3 m", {}, 2, {}},
        {"P 1 21/c 1", {{0.1, 0.2, 0.3}}, 0, {{0.1, 0.2, 0.3}}},
        {"F d -3 m", {{tabulated.x, 0.0, 0.0}}, 2, {{tabulated.x, 0.0, 0.0}}},
    };
    for (const Case& c : cases) {
        VectorRec s = c.shift;
        EXPECT_EQ(VLCrystalFileImporter::originChoiceForShift(c.symbol, s), c.choice) << c.symbol;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.xyz[k], c.after.xyz[k], 1e-12);
    }
}

} // namespace
