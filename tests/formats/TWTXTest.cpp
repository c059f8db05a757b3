/*
 * Checks the reader and the writer of the card-based structure text against each other. Fixture
 * files and texts made here go through readImporter(), which boils an import down to its success,
 * its first crystal and its title. The writing tests turn a crystal into text, read that back and
 * compare the two by site label, operator text and displacement tensor. Refusals are judged by
 * console lines, alerts and the log, and some cases expect success without a crystal, so success
 * and crystal are checked apart.
 */
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "formats/ImporterTestSupport.h"
#include "formats/StructureImportSupport.h"
#include "formats/StructureTextWriters.h"
#include "formats/VLTWTXFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/Files.h"
#include "support/CrystalFixtures.h"
#include "support/DecimalCommaLocale.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

using velmora::test::Cell;
using velmora::test::makeSite;
namespace fs = std::filesystem;

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/twtx/";

// Success and crystal are separate answers: a text without a card imports well and still gives no
// crystal.
struct ReadResult {
    bool ok = false;
    std::shared_ptr<VLCrystal> crystal;
    std::string title;
};

ReadResult readImporter(VLFileImporter& importer) {
    ReadResult r;
    r.ok = importer.importData();
    // The patterns are looked at even after a failed import, so a test can show that a refused
    // file left no crystal behind. Only the first pattern counts.
    if (auto patterns = importer.patterns(); patterns && !patterns->empty()) {
        auto* pattern = dynamic_cast<VLCrystalPattern*>(patterns->front().get());
        if (pattern) {
            // The shared pointer keeps the crystal alive after the importer is gone, which
            // readFixture() and readText() depend on.
            r.crystal = pattern->crystal();
            r.title = pattern->title();
            EXPECT_TRUE(pattern->visible());
            EXPECT_TRUE(pattern->selected());
        }
    }
    return r;
}

ReadResult readFixture(const std::string& name) {
    auto importer = VLFileImporter::importerForURL(kData + name);
    // Many callers want ok to be false. Without this check a fixture that finds no importer would
    // satisfy them with the empty result below.
    EXPECT_TRUE(importer) << name;
    if (!importer) return {};
    return readImporter(*importer);
}

ReadResult readText(const std::string& text) {
    // Bare bytes come without a file name, so the type is named here.
    auto importer = VLFileImporter::importerForData(platform::Bytes(text.begin(), text.end()), "TWTX");
    return readImporter(*importer);
}

// The pointer belongs to the crystal and is good only as long as the crystal lives and keeps that
// site. Of two sites with the same label the first is returned, and null if there is none.
const VLSite* siteLabelled(const VLCrystal& crystal, const std::string& label) {
    for (const auto& site : crystal.sites())
        if (site->label() == label) return site.get();
    return nullptr;
}

// A set makes the comparison independent of the operators' order. It also merges duplicates, so a
// test that cares about the number has to look at geps().size() as well.
std::set<std::string> operatorTexts(const VLCrystal& crystal) {
    std::set<std::string> out;
    for (const auto& op : crystal.geps()) out.insert(op->commaDelimitedString());
    return out;
}

// Brings both anisotropic forms to U values. The beta form needs the reciprocal lengths of the
// crystal it belongs to; the U form is returned as stored. An isotropic parameter fits neither and
// makes the reference cast throw std::bad_cast, so callers check isAnisotropic() first.
MatrixRec uOf(const VLCrystal& crystal, const TWThermalEllipsoid& e) {
    if (auto* b = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(&e))
        return b->uijWithAStar(crystal.aStar(), crystal.bStar(), crystal.cStar());
    return dynamic_cast<const TWThermalEllipsoidUij&>(e).uAni();
}

class TWTXTest : public velmora::test::ImporterConsoleTest {};

// ---- one fixture per card rule ------------------------------------------------------------------

TEST_F(TWTXTest, CellLatticeSymbolAndAtomLines) {
    const ReadResult r = readFixture("atoms.twtx");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.crystal);
    // The title is the file's name without its extension.
    EXPECT_EQ(r.title, "atoms");
    const VLCrystal& c = *r.crystal;
    EXPECT_EQ(c.a(), 4.0);
    EXPECT_EQ(c.c(), 6.0);
    // With right angles a* is simply 1/a, here 1/4.
    EXPECT_NEAR(c.aStar(), 0.25, 1e-12);
    EXPECT_EQ(c.ltyp(), 'I');
    EXPECT_EQ(c.spaceGroupSymbol(), "I 4/m m m");
    ASSERT_EQ(c.sites().size(), 2u);
    // A label of digits takes its symbol; a line without a label is labelled by its symbol.
    const VLSite* fe = siteLabelled(c, "Fe1");
    const VLSite* o = siteLabelled(c, "O");
    ASSERT_TRUE(fe && o);
    EXPECT_EQ(o->x, 0.5);
    EXPECT_EQ(o->z, 0.25);
    ASSERT_EQ(fe->occupants().size(), 1u);
    EXPECT_EQ(fe->occupants()[0]->symbol(), "Fe");
    EXPECT_EQ(fe->occupants()[0]->occupancy(), 1.0);
    EXPECT_EQ(c.notes(), "");
}

TEST_F(TWTXTest, OperatorsAndOriginShift) {
    const ReadResult r = readFixture("symm_oshf.twtx");
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->geps().size(), 4u);
    EXPECT_EQ(r.crystal->spaceGroupSymbol(), "P 21 21 21");
    EXPECT_EQ(r.crystal->originShift().x, 0.25);
    // Seven words on a CELL line read as a cell; an OSHF line of three words fails.
    EXPECT_FALSE(readFixture("oshf_two_values.twtx").ok);
}

// An operator text that holds no symmetry operation refuses the file with one
// console line naming it: kept as the crystal's own, it would make a wrong
// structure (a row of coefficients 0 maps every atom onto one plane).
TEST_F(TWTXTest, ASYMMLineOfNoSymmetryOperationRefusesTheFile) {
    // In the first case the y and the z row both lack a coefficient other than 0, and the message
    // names the first of them. In the last case no single row is at fault: x, x, z has two equal
    // rows, so the determinant is 0 and no row is named.
    const struct {
        const char* symm;
        const char* why;
    } cases[] = {
        {"x,0y+1/2,0z+1/2",
         "Symmetry operator 'x,0y+1/2,0z+1/2': the rotation has determinant 0, not +1 or -1 "
         "(the y row '0y+1/2' has only coefficients 0)."},
        {"x, y", "Symmetry operator 'x, y': the z row is missing."},
        {"x, y*2, z",
         "Symmetry operator 'x, y*2, z': the y row 'y*2' holds the character '*', which no operator uses."},
        {"x, y, z, 1", "Symmetry operator 'x, y, z, 1': a fourth part '1' follows the z row."},
        {"x, x, z", "Symmetry operator 'x, x, z': the rotation has determinant 0, not +1 or -1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symm);
        console_.clear();
        // The bad operator stands between two good ones. A reader that merely skipped it would
        // still deliver a crystal, with the identity and the inversion, and the checks below would
        // catch that.
        const std::string text = std::string("CELL  5 6 7 90 90 90\nSYMM  x, y, z\nSYMM  ") + c.symm +
                                 "\nSYMM  -x, -y, -z\nATOM\nFe  Fe1  0.1 0.2 0.3\n";
        auto importer = VLFileImporter::importerForData(platform::Bytes(text.begin(), text.end()), "TWTX");
        ASSERT_TRUE(importer);
        const ReadResult r = readImporter(*importer);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.crystal);
        // The whole console is compared, so a second line fails the test just as a wrong one does.
        EXPECT_EQ(console_, std::vector<std::string>{"A SYMM line of \"" + importer->filename() +
                                                     "\" cannot be read: " + c.why});
    }
}

// Operators of a setting that the tables do not hold stay the crystal's own,
// whatever the symbol beside them: a table symbol would name other operators.
TEST_F(TWTXTest, OperatorsOfNoTableSettingAreKept) {
    const platform::Bytes bytes = platform::readFile(kData + "own_operators.twtx").value();
    const std::string file(bytes.begin(), bytes.end());
    // A symbol that the tables know, such as P 21/c or P 1, is dropped because it would contradict
    // the operators. One that they do not know is kept beside them, and without a SPGR line the
    // symbol stays empty.
    const struct {
        const char* spgr;
        const char* symbol;
    } cases[] = {
        {"", ""},
        {"SPGR  P 1 1 2/m [110]\n", "P 1 1 2/m [110]"},
        {"SPGR  P 21/c\n", ""},
        {"SPGR  P 1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spgr);
        velmora::test::clearLog();
        // The SPGR line goes in front of the file's text, so the same atoms and operators are read
        // in each case.
        const ReadResult r = readText(c.spgr + file);
        ASSERT_TRUE(r.crystal);
        const VLCrystal& x = *r.crystal;
        EXPECT_EQ(operatorTexts(x), (std::set<std::string>{"+x,+y,+z", "+y,+x,-z", "-x,-y,-z", "-y,-x,+z"}));
        EXPECT_EQ(x.spaceGroupSymbol(), c.symbol);
        EXPECT_EQ(x.ltyp(), 'P');
        // Multiplicities as the operators give them.
        EXPECT_EQ(siteLabelled(x, "Na1")->atoms().size(), 4u);
        EXPECT_EQ(siteLabelled(x, "Cl1")->atoms().size(), 1u);
        EXPECT_EQ(siteLabelled(x, "Cl2")->atoms().size(), 2u);
        EXPECT_TRUE(velmora::test::logContains("are those of no setting in the space-group tables"));
        // The crystal keeps them when it recomputes what derives from its symbol.
        auto copy = x.copy();
        copy->updateDerivedState();
        EXPECT_EQ(copy->geps().size(), 4u);
    }
}

// A CIF crystal with operators of its own, written as TWTX and read back,
// keeps its operators and gives the same reflexions.
TEST_F(TWTXTest, ACIFCrystalWithItsOwnOperatorsComesBack) {
    auto cif = VLFileImporter::importerForURL(std::string(VELMORA_TEST_DATA_DIR) + "/cif/custom_setting.cif");
    ASSERT_TRUE(cif && cif->importData());
    std::shared_ptr<VLCrystal> original = (*cif->patterns())[0]->crystal();
    ASSERT_TRUE(original);
    ASSERT_EQ(original->geps().size(), 4u);
    const ReadResult r = readText(velmora::twtxTextForCrystal(*original, std::string("Diagonal")));
    ASSERT_TRUE(r.crystal);
    VLCrystal& back = *r.crystal;
    EXPECT_EQ(operatorTexts(back), operatorTexts(*original));
    EXPECT_EQ(back.ltyp(), 'P');
    // Equal operators are not enough: a coordinate rounded off its special position would split
    // into more atoms, which shows as a higher count here.
    for (const auto& site : original->sites())
        EXPECT_EQ(siteLabelled(back, site->label())->atoms().size(), site->atoms().size()) << site->label();
    const auto want = velmora::test::relativeIntensities(*original);
    const auto got = velmora::test::relativeIntensities(back);
    ASSERT_EQ(got.size(), want.size());
    // With two empty lists the loop below would compare nothing and pass.
    ASSERT_FALSE(got.empty());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].first, want[k].first, 1e-6) << k;
        EXPECT_NEAR(got[k].second, want[k].second, 1e-4) << k;
    }
}

// A symbol text is cut to 255 bytes, with a log line; a byte outside ASCII is
// part of the symbol, never a blank.
TEST_F(TWTXTest, SymbolTextsAreCutAndNoByteOutsideASCIIIsABlank) {
    const std::string head = "CELL  5 6 7 90 100 90\n";
    const std::string atoms = "ATOM\nFe  Fe1  0.1 0.2 0.3\n";
    // The accented symbol has 2 + 6 + 2 = 10 bytes. If its outer bytes were taken for blanks, P
    // 21/c with its 4 operators would come out. The megabyte also starts with P 21/c but matches
    // no table entry as a whole. The last text has 254 + 2 = 256 bytes, and the cut at 255 would
    // split its last character, so 254 remain.
    const struct {
        const char* what;
        std::string symbol;
        std::size_t kept;
        std::size_t operators;
        bool cutLogged;
    } cases[] = {
        {"a table symbol", "P 21/c", 6, 4, false},
        {"e acute about it", "\xC3\xA9P 21/c\xC3\xA9", 10, 1, false},
        {"a megabyte", "P 21/c" + std::string(1 << 20, 'x'), 255, 1, true},
        {"cut inside a character", std::string(254, 'P') + "\xC3\xA9", 254, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::clearLog();
        const ReadResult r = readText(head + "SPGR  " + c.symbol + "\n" + atoms);
        ASSERT_TRUE(r.crystal);
        EXPECT_EQ(r.crystal->spaceGroupSymbol().size(), c.kept);
        EXPECT_EQ(r.crystal->spaceGroupSymbol(), c.symbol.substr(0, c.kept));
        EXPECT_EQ(velmora::test::logContains("only its first"), c.cutLogged);
        // The operators are counted after a recomputation from the symbol, which gives 4 for the
        // table symbol and falls back to 1 for a text that names no setting.
        r.crystal->updateDerivedState();
        EXPECT_EQ(r.crystal->geps().size(), c.operators);
    }
}

TEST_F(TWTXTest, OccupanciesAsWrittenWithoutRebalancing) {
    const ReadResult r = readFixture("occu.twtx");
    ASSERT_TRUE(r.crystal);
    const VLSite* m1 = siteLabelled(*r.crystal, "M1");
    const VLSite* m2 = siteLabelled(*r.crystal, "M2");
    ASSERT_TRUE(m1 && m2);
    // The unpaired last word is ignored; the values stay as written.
    std::map<std::string, double> occupancies;
    for (const auto& o : m1->occupants()) occupancies[o->symbol()] = o->occupancy();
    // The sum is 0.75, and neither value may be scaled up to fill the site.
    EXPECT_EQ(occupancies, (std::map<std::string, double>{{"Fe", 0.25}, {"Ni", 0.5}}));
    // A line of two words is passed over.
    ASSERT_EQ(m2->occupants().size(), 1u);
    EXPECT_EQ(m2->occupants()[0]->symbol(), "Fe");
}

TEST_F(TWTXTest, DisplacementBlocksAndRejectedTensors) {
    const ReadResult r = readFixture("displacement.twtx");
    // One rejected tensor does not fail the file: the import succeeds, the site stays without an
    // ellipsoid and an alert names it.
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.crystal);
    const VLCrystal& c = *r.crystal;
    EXPECT_TRUE(c.hasEllipsoids());
    const VLSite* fe = siteLabelled(c, "Fe1");
    const VLSite* o1 = siteLabelled(c, "O1");
    const VLSite* o2 = siteLabelled(c, "O2");
    const VLSite* s1 = siteLabelled(c, "S1");
    ASSERT_TRUE(fe && o1 && o2 && s1);
    ASSERT_TRUE(fe->thermalEllipsoid());
    EXPECT_EQ(fe->thermalEllipsoid()->uIso(), 0.012);
    ASSERT_TRUE(o1->thermalEllipsoid() && o1->thermalEllipsoid()->isAnisotropic());
    const MatrixRec u = uOf(c, *o1->thermalEllipsoid());
    EXPECT_NEAR(u.m11, 0.01, 1e-12);
    EXPECT_NEAR(u.m33, 0.03, 1e-12);
    EXPECT_NEAR(u.m12, 0.001, 1e-12);
    EXPECT_NEAR(u.m23, 0.003, 1e-12);
    EXPECT_FALSE(o2->thermalEllipsoid()); // negative U33: rejected
    auto* beta = dynamic_cast<TWAnisotropicThermalEllipsoid*>(s1->thermalEllipsoid().get());
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->beta3(), 0.003);
    const auto alerts = velmora::test::headlessBackend().alerts();
    // The rejected sites are gathered into one alert, which gives their number and then lists them
    // by label.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Invalid data detected!");
    EXPECT_NE(alerts[0].info->find("for 1 sites"), std::string::npos);
    EXPECT_NE(alerts[0].info->find("\n\nO2  "), std::string::npos);

    // U needs a cell; a line without its numbers fails the block.
    EXPECT_FALSE(readFixture("uani_before_cell.twtx").ok);
    EXPECT_FALSE(readFixture("short_uiso.twtx").ok);
}

TEST_F(TWTXTest, LabelsAreLookedUpAmongTheSitesReadBeforeTheFirstBlockThatNamesOne) {
    // The UISO block before the atoms names no site, and the sites read
    // after it can no longer be named.
    const ReadResult r = readFixture("uiso_before_atoms.twtx");
    ASSERT_TRUE(r.crystal);
    EXPECT_FALSE(siteLabelled(*r.crystal, "Fe1")->thermalEllipsoid());
    EXPECT_FALSE(r.crystal->hasEllipsoids());
}

TEST_F(TWTXTest, AlertsStaySilentWithShowErrorsOff) {
    auto importer = VLFileImporter::importerForURL(kData + "displacement.twtx");
    importer->setShowErrors(false);
    // The rejected tensor is still no failure. Only the message is held back.
    EXPECT_TRUE(importer->importData());
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
}

TEST_F(TWTXTest, NotesJoinLinesAndKeepParagraphs) {
    const ReadResult r = readFixture("note.twtx");
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->notes(), "First line continued here\n\nSecond paragraph and more");
    // CR LF gives an empty line between lines: every line its own paragraph.
    const ReadResult crlf = readFixture("crlf.twtx");
    ASSERT_TRUE(crlf.crystal);
    EXPECT_EQ(crlf.crystal->notes(), "one\n\ntwo");
}

TEST_F(TWTXTest, FourCapitalsStartACardLine) {
    // OXYG ends the UISO block and skips to LATC: O1 keeps the first value.
    const ReadResult r = readFixture("card_label.twtx");
    ASSERT_TRUE(r.crystal);
    const VLSite* o1 = siteLabelled(*r.crystal, "O1");
    ASSERT_TRUE(o1 && o1->thermalEllipsoid());
    EXPECT_EQ(o1->thermalEllipsoid()->uIso(), 0.02);
    // The site OXYG does exist, since on its atom line the label stands behind the element symbol.
    // At the start of a line in another block the same word is taken for a card, so no value can
    // reach the site that way.
    EXPECT_FALSE(siteLabelled(*r.crystal, "OXYG")->thermalEllipsoid());
    EXPECT_EQ(r.crystal->ltyp(), 'F');
}

TEST_F(TWTXTest, FailuresAndTextsWithoutACrystal) {
    // END after the atoms starts an atom block without atoms.
    EXPECT_FALSE(readFixture("end_without_atoms.twtx").ok);
    // Only the last line is compared, so lines written before it do not matter.
    EXPECT_EQ(console_.back(), "No atoms found in TWTX file \"end_without_atoms\"");
    EXPECT_FALSE(readFixture("mole.twtx").ok);
    EXPECT_FALSE(readFixture("short_cell.twtx").ok);
    // Cards in lower case are no cards: success, but no pattern.
    const ReadResult lower = readFixture("lower_case.twtx");
    EXPECT_TRUE(lower.ok);
    EXPECT_FALSE(lower.crystal);
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    // No bytes; bytes that are no text.
    EXPECT_FALSE(readText("").ok);
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    // The zero byte in the middle is enough for the data not to count as text.
    auto binary = VLFileImporter::importerForData(platform::Bytes{'C', 0, 'L'}, "TWTX");
    EXPECT_FALSE(binary->importData());
    ASSERT_EQ(velmora::test::headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(velmora::test::headlessBackend().alerts()[0].message, "Unable to read file!");
    // The reader takes UTF-8 and Latin-1 text, and says so.
    EXPECT_EQ(*velmora::test::headlessBackend().alerts()[0].info,
              "This file does not appear to contain any readable data. (Velmora expects plain text, in UTF-8 "
              "or Latin-1.)");
    // Both spellings must end as the same UTF-8 label: the single byte E9 is converted to C3 A9,
    // while the pair C3 A9 is kept.
    for (const std::string label : {"F\xC3\xA9" /* UTF-8 */, "F\xE9" /* Latin-1 */}) {
        const ReadResult r = readText("CELL  5 5 5 90 90 90\nATOM\nFe " + label + " 0 0 0\n");
        ASSERT_TRUE(r.crystal);
        EXPECT_EQ(r.crystal->sites()[0]->label(), "Fé");
    }
}

TEST_F(TWTXTest, EmptyBlocksAndASymbolOfTheCardAlone) {
    const ReadResult r = readFixture("empty_blocks.twtx");
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->spaceGroupSymbol(), "SPGR");
    ASSERT_TRUE(siteLabelled(*r.crystal, "Na1")->thermalEllipsoid());
    EXPECT_EQ(siteLabelled(*r.crystal, "Na1")->thermalEllipsoid()->uIso(), 0.01);
}

TEST_F(TWTXTest, SummaryWithoutACrystal) {
    auto importer = VLFileImporter::importerForURL(kData + "summary.twtx");
    std::optional<std::string> formula, notes, group;
    double density = 0, volume = 0;
    // The summary is read straight from the importer, with no importData() before it.
    EXPECT_TRUE(importer->readFormula(formula, notes, group, density, volume));
    EXPECT_EQ(formula, "Fe2 O3");
    EXPECT_EQ(group, "R -3 c");
    EXPECT_EQ(density, 5.26);
    EXPECT_EQ(volume, 301.7);
    EXPECT_EQ(notes, "Haematite");
    // Absent cards leave their outputs as passed.
    auto other = VLFileImporter::importerForURL(kData + "atoms.twtx");
    std::optional<std::string> f2, n2, g2;
    // The numbers need a starting value, because an absent card leaves them untouched and they
    // would otherwise be read uninitialised.
    double d2 = 0, v2 = 0;
    EXPECT_TRUE(other->readFormula(f2, n2, g2, d2, v2));
    EXPECT_FALSE(f2);
    EXPECT_FALSE(n2);
    EXPECT_EQ(g2, "I 4/m m m");
    EXPECT_EQ(d2, 0.0);
}

// ---- writing and reading back ---------------------------------------------------------------------

struct SystemCase {
    const char* symbol;
    Cell cell;
    // Handed on to makeStructure(). It is 0 in each row of the table below but that of I 41/a m d,
    // which uses 2.
    int originChoice;
};

// Builds one crystal with the four situations a writer has to tell apart: an isotropic parameter
// (A1), a beta tensor (B2), no parameter at all (C10) and a U tensor on a mixed site (D3).
std::shared_ptr<VLCrystal> structureWithEllipsoids(const SystemCase& sc) {
    auto iso = makeSite("A1", 0.1234567, 0.2, 0.3, "Fe");
    iso->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0123));
    auto beta = makeSite("B2", 0.31, 0.42, 0.13, "O");
    auto crystal = velmora::test::makeStructure(sc.symbol, sc.cell, {iso, beta, makeSite("C10", 0.7, 0.1, 0.05, "Si")},
                                                sc.originChoice);
    MatrixRec u{};
    u.m11 = 0.011;
    u.m22 = 0.022;
    u.m33 = 0.017;
    u.m12 = u.m21 = 0.002;
    u.m13 = u.m31 = -0.001;
    u.m23 = u.m32 = 0.0015;
    // This can only happen after makeStructure(), since the conversion from U to beta needs the
    // reciprocal lengths of the finished cell.
    beta->setThermalEllipsoid(
        TWAnisotropicThermalEllipsoid::initWithUij(u, crystal->aStar(), crystal->bStar(), crystal->cStar()));
    // A U-form parameter and a mixed site.
    auto uForm = makeSite("D3", 0.55, 0.65, 0.75, "Mn", 0.6);
    // m33 goes from 0.017 to 0.03, so the tensors of B2 and D3 differ and a mix-up of the two
    // sites would show.
    u.m33 = 0.03;
    uForm->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(u));
    uForm->stopObservingContent();
    // The second occupant is added while the site's content is not being observed. 0.6 and 0.4
    // together fill the site.
    uForm->addOccupant(std::make_shared<VLSiteOccupant>("Mg", 0.4));
    uForm->startObservingContent();
    auto sites = crystal->sites();
    sites.push_back(uForm);
    crystal->setSites(sites);
    crystal->setHasEllipsoids(true);
    // D3 joined after the crystal was built, so the unit cell has to be generated again to include
    // its atoms.
    crystal->generateUnitCell();
    return crystal;
}

TEST_F(TWTXTest, RoundTripOfEveryCrystalSystem) {
    // R -3 m stands here twice, once with a hexagonal and once with a rhombohedral cell, so that
    // the symbol alone cannot decide the setting. The trace message adds the a axis to tell such
    // rows apart.
    const SystemCase cases[] = {
        {"P -1", {5.1, 6.2, 7.3, 81, 95, 102}, 0},
        {"P 21/c", velmora::test::kMonoclinic, 0},
        {"P n m a", velmora::test::kOrthorhombic, 0},
        {"I 41/a m d", {4, 4, 9, 90, 90, 90}, 2},
        {"R -3 m", velmora::test::kHexagonal, 0},
        {"R -3 m", velmora::test::kRhombohedral, 0},
        {"P 63/m m c", velmora::test::kHexagonal, 0},
        {"F m -3 m", velmora::test::kCubic, 0},
    };
    for (const SystemCase& sc : cases) {
        SCOPED_TRACE(std::string(sc.symbol) + " a=" + std::to_string(sc.cell.a));
        auto written = structureWithEllipsoids(sc);
        const std::string text = velmora::twtxTextForCrystal(*written, std::string("Round trip"));
        const ReadResult r = readText(text);
        ASSERT_TRUE(r.ok);
        ASSERT_TRUE(r.crystal);
        const VLCrystal& c = *r.crystal;
        // The text carries six decimals, so rounding costs at most 0.0000005, well inside the
        // tolerance. The x of A1 tests this: 0.1234567 is written as 0.123457, which is off by
        // 0.0000003.
        EXPECT_NEAR(c.a(), written->a(), 1e-6);
        EXPECT_NEAR(c.c(), written->c(), 1e-6);
        EXPECT_NEAR(c.gamma(), written->gamma(), 1e-6);
        EXPECT_EQ(c.ltyp(), written->ltyp());
        EXPECT_EQ(operatorTexts(c), operatorTexts(*written));
        EXPECT_EQ(c.originShift().x, written->originShift().x);
        EXPECT_TRUE(c.hasEllipsoids());
        ASSERT_EQ(c.sites().size(), written->sites().size());
        // Sites come back sorted by label.
        EXPECT_EQ(c.sites()[0]->label(), "A1");
        EXPECT_EQ(c.sites()[2]->label(), "C10");
        for (const auto& original : written->sites()) {
            // Sites are matched by label and not by index, because the reader sorts them.
            const VLSite* back = siteLabelled(c, original->label());
            ASSERT_TRUE(back) << original->label();
            EXPECT_NEAR(back->x, original->x, 1e-6);
            EXPECT_NEAR(back->y, original->y, 1e-6);
            EXPECT_NEAR(back->z, original->z, 1e-6);
            ASSERT_EQ(back->occupants().size(), original->occupants().size());
            for (std::size_t k = 0; k < back->occupants().size(); ++k) {
                EXPECT_EQ(back->occupants()[k]->symbol(), original->occupants()[k]->symbol());
                // Occupancies are written with four decimals, hence the wider tolerance.
                EXPECT_NEAR(back->occupants()[k]->occupancy(), original->occupants()[k]->occupancy(), 1e-4);
            }
            // The negations turn both pointers into truth values, so this compares whether a
            // parameter is present and not where it lies in memory.
            ASSERT_EQ(!back->thermalEllipsoid(), !original->thermalEllipsoid());
            if (!original->thermalEllipsoid()) continue;
            ASSERT_EQ(back->thermalEllipsoid()->isAnisotropic(), original->thermalEllipsoid()->isAnisotropic());
            if (!original->thermalEllipsoid()->isAnisotropic()) {
                EXPECT_NEAR(back->thermalEllipsoid()->uIso(), original->thermalEllipsoid()->uIso(), 1e-6);
                continue;
            }
            // Both tensors are compared as U values, each converted with the reciprocal lengths of
            // its own crystal. The form in which a tensor is stored may therefore change on the
            // way through the text without failing the test.
            const MatrixRec a = uOf(*written, *original->thermalEllipsoid());
            const MatrixRec b = uOf(c, *back->thermalEllipsoid());
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(b.m[i][j], a.m[i][j], 2e-6) << i << j;
        }
    }
}

TEST_F(TWTXTest, WriterKeepsNotesAndWritesNothingThatReadsAsACard) {
    // Each label but the last has a trap. OXYG looks like a card, 12 has no letter, !x starts like
    // a comment, and "Ca 1" would fall into two words. Once its blank becomes an underscore, "Ca
    // 1" also collides with Ca_1, so one of the two gets a further suffix.
    auto crystal = velmora::test::makeStructure(
        "P 1", velmora::test::kCubic,
        {makeSite("OXYG", 0, 0, 0, "O", 0.5), makeSite("12", 0.5, 0, 0, "Fe"), makeSite("!x", 0, 0.5, 0, "Na", 0.5),
         makeSite("Ca 1", 0, 0, 0.5, "Ca", 0.5), makeSite("Ca_1", 0.5, 0.5, 0, "Ca", 0.5),
         makeSite("Fé", 0.5, 0.5, 0.5, "Mg", 0.5)});
    const std::string notes =
        "ATOM inside the notes\n! not a comment\nSecond line\n\nNOTE at the start of a paragraph";
    crystal->setNotes(notes);
    const std::string text = velmora::twtxTextForCrystal(*crystal, std::string("Bad\nCELL 1 1 1 90 90 90\rATOM"));
    // A search backwards from position 0 can only match at the start, so this asks whether the
    // text begins with the title line. The line breaks in the title have become blanks; otherwise
    // its second line would be read as a cell with a = 1, which the check for 5.0 would catch.
    EXPECT_EQ(text.rfind("TITL  Bad CELL 1 1 1 90 90 90 ATOM\n", 0), 0u);
    const ReadResult r = readText(text);
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->notes(), notes);
    EXPECT_EQ(r.crystal->a(), 5.0);
    std::set<std::string> labels;
    for (const auto& site : r.crystal->sites()) {
        labels.insert(site->label());
        // Every OCCU line named its site.
        EXPECT_EQ(site->occupants()[0]->occupancy(), site->label() == "Fe12" ? 1.0 : 0.5) << site->label();
    }
    EXPECT_EQ(labels, (std::set<std::string>{"OXYG_", "Fe12", "X!x", "Ca_1", "Ca_1_1", "Fé"}));

    // Without notes of its own the crystal is described as generated.
    crystal->setNotes("");
    const ReadResult plain = readText(velmora::twtxTextForCrystal(*crystal, std::nullopt));
    ASSERT_TRUE(plain.crystal);
    EXPECT_EQ(plain.crystal->notes(), "Data generated by Velmora 7 for Linux");
}

TEST_F(TWTXTest, NotesKeepTheirLinesThroughWritingAndReading) {
    // CR LF and a lone CR both come back as LF. Blank lines at either end are dropped together
    // with the trailing blank, but the indentation of the first line and the empty lines in
    // between are kept. Lines that look like cards or comments must come back as plain notes.
    struct Case {
        const char* notes;
        const char* back; // what the reader gives
    } cases[] = {
        {"one\ntwo", "one\ntwo"},
        {"one\r\ntwo\rthree", "one\ntwo\nthree"},
        {"first paragraph\n\nsecond", "first paragraph\n\nsecond"},
        {"a\n\n\nb", "a\n\n\nb"},
        {"  indented\n\tand a tab", "  indented\n\tand a tab"},
        {"\n\nblank lines around \n \n\n", "blank lines around"},
        {"Crystal structure data from: A B T. J 12:3 - 9.\n<codcode>9008678</codcode>",
         "Crystal structure data from: A B T. J 12:3 - 9.\n<codcode>9008678</codcode>"},
        {"ATOM\nEND\n!\n*\n//\nNOTE\nNOTE x", "ATOM\nEND\n!\n*\n//\nNOTE\nNOTE x"},
    };
    for (const Case& c : cases) {
        auto crystal = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0)});
        crystal->setNotes(c.notes);
        const std::string text = velmora::twtxTextForCrystal(*crystal, std::string("t"));
        const ReadResult r = readText(text);
        ASSERT_TRUE(r.crystal) << c.notes;
        EXPECT_EQ(r.crystal->notes(), c.back) << c.notes;
        // One site shows that an ATOM or END inside the notes opened no block of its own.
        EXPECT_EQ(r.crystal->sites().size(), 1u) << c.notes;
        // The library's summary reads the same notes.
        VLTWTXFileImporter summary(platform::Bytes(text.begin(), text.end()));
        std::optional<std::string> formula, notes, group;
        double density = 0, volume = 0;
        EXPECT_TRUE(summary.readFormula(formula, notes, group, density, volume));
        EXPECT_EQ(notes, c.back) << c.notes;
    }
}

TEST_F(TWTXTest, NotesWrittenLineByLineStayReadableWithoutTheMarker) {
    auto crystal = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0)});
    crystal->setNotes("one\ntwo\n\nthree");
    std::string text = velmora::twtxTextForCrystal(*crystal, std::string("t"));
    // Each line of the notes is written with a blank in front, so that no word of it stands where
    // a card would start. The empty line before CELL closes the block.
    EXPECT_NE(text.find("NOTE\n! Notes line by line\n one\n two\n\n three\n\nCELL"), std::string::npos)
        << text;
    // Line breaks made CR LF (as a copy on another system may have them) are still one break each.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ReadResult converted = readText(crlf);
    ASSERT_TRUE(converted.crystal);
    EXPECT_EQ(converted.crystal->notes(), "one\ntwo\n\nthree");
    // A reader that does not know the marker skips it as a comment: lines
    // joined by blanks, the paragraph kept.
    const std::string marker = "! Notes line by line\n";
    // The marker must be there, as checked above: erase() throws std::out_of_range if find() gives
    // npos.
    text.erase(text.find(marker), marker.size());
    const ReadResult r = readText(text);
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->notes(), "one two\n\nthree");
    // The marker anywhere but directly after NOTE is a comment like any other.
    const ReadResult later =
        readText("NOTE  one\n two\n! Notes line by line\n three\nCELL  5 5 5 90 90 90\nATOM\nFe 0 0 0\n");
    ASSERT_TRUE(later.crystal);
    EXPECT_EQ(later.crystal->notes(), "one two three");
}

TEST_F(TWTXTest, LayoutOfTheFile) {
    auto mixed = makeSite("Fe1", 0.125, 0.25, 0.5, "Fe", 0.75);
    mixed->stopObservingContent();
    mixed->addOccupant(std::make_shared<VLSiteOccupant>("Mn", 0.25));
    mixed->startObservingContent();
    mixed->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0125));
    auto crystal =
        velmora::test::makeStructure("P 1", velmora::test::kCubic, {mixed, makeSite("O1", 0, 0, 0, "O")});
    crystal->setHasEllipsoids(true);
    crystal->setNotes("Spinel, the iron end");
    // The text is compared as a whole, so a change of spacing, order or decimals fails here even
    // if the reader would still accept it. O1 is missing from the OCCU block because it is filled
    // by a single occupant, and from the UISO block because it has no ellipsoid.
    EXPECT_EQ(velmora::twtxTextForCrystal(*crystal, std::string("Spinel")),
              "TITL  Spinel\n"
              "NOTE\n"
              "! Notes line by line\n"
              " Spinel, the iron end\n"
              "\n"
              "CELL  5.000000 5.000000 5.000000  90.000000 90.000000 90.000000\n"
              "LATC  P\n"
              "\n"
              "! Spacegroup symbol:  P 1\n"
              "SYMM     +x       +y       +z  \n"
              "ATOM\n"
              "Fe  Fe1     0.125000 0.250000 0.500000\n"
              "O  O1      0.000000 0.000000 0.000000\n"
              "\n"
              "! Site occupancies (max. 3 occupants per site)\n"
              "OCCU\n"
              "Fe1      Fe 0.7500 Mn 0.2500\n"
              "\n"
              "UISO\n"
              "Fe1     0.012500\n"
              "\n");
}

TEST_F(TWTXTest, SitesWithoutOccupantsAndOccupancyLines) {
    auto empty = makeSite("E1", 0.5, 0.5, 0.5, "Fe");
    auto crystal =
        velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0, "Fe"), empty});
    // The site is emptied only after the crystal has been built, through the pointer that the
    // crystal shares.
    empty->stopObservingContent();
    empty->setOccupants({});
    const std::string text = velmora::twtxTextForCrystal(*crystal, std::string("t"));
    // The omission is recorded in a comment line, which the reader skips, so one site comes back.
    EXPECT_NE(text.find("! The site E1 has no occupant and is left out\n"), std::string::npos);
    // Full single occupants need no OCCU card at all.
    EXPECT_EQ(text.find("OCCU"), std::string::npos);
    const ReadResult r = readText(text);
    ASSERT_TRUE(r.crystal);
    ASSERT_EQ(r.crystal->sites().size(), 1u);
}

TEST_F(TWTXTest, NumbersIgnoreTheLocale) {
    auto crystal = velmora::test::makeStructure("P 1", {5.25, 6, 7, 90, 90, 90}, {makeSite("Fe1", 0.125, 0, 0)});
    std::string text;
    ReadResult r;
    {
        const velmora::test::DecimalCommaLocale comma;
        // If the locale could not be set, the test would pass without having tried anything, so it
        // stops here.
        ASSERT_TRUE(comma.active()) << comma.failure();
        text = velmora::twtxTextForCrystal(*crystal, std::string("t"));
        r = readText(text);
    }
    EXPECT_NE(text.find("CELL  5.250000 6.000000 7.000000  90.000000 90.000000 90.000000\n"), std::string::npos);
    ASSERT_TRUE(r.crystal);
    // A reader that followed the locale would stop at the point and give 5. The values 5.25 and
    // 0.125 are exact in binary and in six decimals, so they can be compared without a tolerance.
    EXPECT_EQ(r.crystal->a(), 5.25);
    EXPECT_EQ(r.crystal->sites()[0]->x, 0.125);
}

TEST_F(TWTXTest, WritingIsAtomicAndReportsFailure) {
    // The folder object has to live until the end of the test, since the files are written and
    // read back inside it.
    const velmora::test::ScratchDir scratch("twtx-writer");
    const fs::path dir = scratch.path();
    auto crystal = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0)});
    const std::string path = (dir / "out.twtx").string();
    std::string error;
    EXPECT_TRUE(velmora::writeTWTXToURL(*crystal, path, std::string("t"), &error));
    auto back = VLFileImporter::importerForURL(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->importData());
    // The parent folder does not exist, so the write must fail. The failure is reported three
    // ways: by the return value, the error text and the last log line.
    EXPECT_FALSE(velmora::writeTWTXToURL(*crystal, (dir / "no-such-folder" / "x.twtx").string(), std::nullopt, &error));
    EXPECT_FALSE(error.empty());
    const auto log = velmora::test::logTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Could not write the TWTX file"), std::string::npos);
}

} // namespace
