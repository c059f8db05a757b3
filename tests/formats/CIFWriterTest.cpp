/*
 * Renders small crystals to CIF text, splits that text back into items and columns, and compares
 * the result with fixed facts about cell, operators and atom rows. Tokens come first, since
 * quoting decides whether a word is a name or a value, and the parser then builds one block from
 * them. The name in the table of facts also picks the builder, the title and the expected data
 * block, so these have to agree. Further tests pin the exact layout, the quoting, the list of
 * symmetry operators and the writing to disk.
 */
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "formats/StructureTextWriters.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "support/CrystalFixtures.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace {

using velmora::test::makeSite;

// The CIF text as tokens: single items and loops, as a reader sees them.
struct CifBlock {
    std::string name;
    std::map<std::string, std::string> items;
    std::map<std::string, std::vector<std::string>> columns;
};

struct CifToken {
    std::string text;
    // Kept because a quoted '_x' is a label, while a bare _x would be a data name.
    bool quoted;
    bool isName() const { return !quoted && text.starts_with('_'); }
};

// Splits on white space and quotes only. The quotes are removed from the text and remembered in
// the flag; a quote left open takes the rest of the text.
std::vector<CifToken> cifTokens(const std::string& text) {
    std::vector<CifToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
        if (i >= text.size()) break;
        const char q = text[i];
        if (q == '\'' || q == '"') {
            std::size_t j = i + 1;
            while (j < text.size() && !(text[j] == q && (j + 1 == text.size() || text[j + 1] <= ' '))) ++j;
            tokens.push_back({text.substr(i + 1, j - i - 1), true});
            i = j + 1;
        } else {
            std::size_t j = i;
            while (j < text.size() && static_cast<unsigned char>(text[j]) > ' ') ++j;
            tokens.push_back({text.substr(i, j - i), false});
            i = j;
        }
    }
    return tokens;
}

// Reads a single block in one pass over the tokens. An item takes the token after its name
// whatever it is, or an empty string at the end of the text, and a repeated name overwrites the
// earlier value.
CifBlock parseCif(const std::string& text) {
    CifBlock block;
    const std::vector<CifToken> t = cifTokens(text);
    std::size_t i = 0;
    while (i < t.size()) {
        if (!t[i].quoted && t[i].text.starts_with("data_")) {
            block.name = t[i++].text.substr(5);
        } else if (!t[i].quoted && t[i].text == "loop_") {
            std::vector<std::string> names;
            // Names are gathered until the first value, then the values are dealt out in turn:
            // with six names, value 0 and value 6 both go to the first column, as rows 0 and 1. A
            // data name or another loop_ ends the loop.
            for (++i; i < t.size() && t[i].isName(); ++i) names.push_back(t[i].text);
            for (std::size_t k = 0; i < t.size() && !t[i].isName() && !(!t[i].quoted && t[i].text == "loop_");
                 ++i, ++k)
                block.columns[names[k % names.size()]].push_back(t[i].text);
        } else {
            block.items[t[i].text] = i + 1 < t.size() ? t[i + 1].text : std::string();
            i += 2;
        }
    }
    return block;
}

double num(const std::string& s) {
    return platform::leadingDouble(s);
}

// ---- what independent readers read from this writer's files ---------------------------------
// gemmi 0.5.7 (read_small_structure) and PyCifRW 4.4.4 read the files that
// the crystals below give (tools/check_cif_readers.py); their readings:
// cell, number of distinct operators, and per atom-site row the label, type,
// occupancy, fractional coordinates, Uiso or Ueq and the U tensor.
struct SiteFacts {
    const char* label;
    const char* type;
    double occupancy, x, y, z;
    // -2: no site of the crystal has one, so the U column is missing altogether.
    double uIso; // -1: "."
    double u11, u22, u33, u12, u13, u23; // all 0: no anisotropic row
};
struct CrystalFacts {
    const char* name;
    double cell[6];
    int operators;
    std::vector<SiteFacts> sites;
};

std::shared_ptr<VLCrystal> quartz() {
    auto si = makeSite("Si1", 0.4697, 0, 0, "Si");
    auto o = makeSite("O1", 0.4135, 0.2669, 0.1191, "O");
    si->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0066));
    o->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0129));
    auto c = velmora::test::makeStructure("P 32 2 1", {4.9134, 4.9134, 5.4052, 90, 90, 120}, {si, o});
    c->setHasEllipsoids(true);
    return c;
}

std::shared_ptr<VLCrystal> bodyCentredAlloy() {
    auto mixed = makeSite("M1", 0, 0, 0, "Fe", 0.5);
    mixed->stopObservingContent();
    mixed->addOccupant(std::make_shared<VLSiteOccupant>("Ni", 0.5));
    mixed->startObservingContent();
    auto beta = makeSite("O1", 0.25, 0, 0.5, "O");
    auto uForm = makeSite("O1", 0, 0.5, 0.3, "O"); // the same label: written as O1_1
    auto bare = makeSite("Li1", 0.5, 0, 0, "Li");
    auto c = velmora::test::makeStructure("I 4/m m m", {4, 4, 6, 90, 90, 90}, {mixed, beta, uForm, bare});
    mixed->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));
    MatrixRec u{};
    u.m11 = 0.02;
    u.m22 = 0.03;
    u.m33 = 0.04;
    // This form needs the reciprocal axes, so the crystal has to be built before the ellipsoid.
    // With right angles Ueq is the plain mean, (0.02 + 0.03 + 0.04) / 3 = 0.03.
    beta->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithUij(u, c->aStar(), c->bStar(), c->cStar()));
    // Changed after the first tensor was made, so just the second one carries U12 = 0.005. In this
    // cell U12 does not enter Ueq, which stays 0.03.
    u.m12 = u.m21 = 0.005;
    uForm->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(u));
    c->setHasEllipsoids(true);
    return c;
}

std::shared_ptr<VLCrystal> rhombohedralShifted() {
    auto c = velmora::test::makeStructure("R -3 m", velmora::test::kRhombohedral, {makeSite("Bi1", 0.2, 0.2, 0.25, "Bi")});
    // The shift is added to the written coordinates: z = 0.25 + 0.5 = 0.75.
    c->setOriginShift(makeVectorRec(0, 0, 0.5));
    return c;
}

std::shared_ptr<VLCrystal> monoclinic() {
    auto o = makeSite("O1", 0.1, 0.2, 0.3, "O");
    auto c = velmora::test::makeStructure("P 21/c", velmora::test::kMonoclinic, {o});
    MatrixRec u{};
    u.m11 = 0.02;
    u.m22 = 0.03;
    u.m33 = 0.04;
    // U13 and the angle of 105 degrees enter Ueq: (U22 + (U11 + U33 + 2 U13 cos 105) / sin^2 105)
    // / 3 = (0.03 + 0.056894 / 0.933013) / 3 = 0.030326, against a plain mean of 0.03.
    u.m13 = u.m31 = 0.006;
    o->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithUij(u, c->aStar(), c->bStar(), c->cStar()));
    c->setHasEllipsoids(true);
    return c;
}

// The expected rows show the rules: a blank inside a label becomes an underscore, an empty label
// falls back to the element symbol, and a leading underscore is kept.
std::shared_ptr<VLCrystal> awkwardLabels() {
    return velmora::test::makeStructure("P -1", velmora::test::kCubic,
                                        {makeSite("_x", 0, 0, 0, "Na"), makeSite("a b", 0.5, 0, 0, "Cl"),
                                         makeSite("", 0, 0.5, 0, "K"), makeSite("Fé", 0, 0, 0.5, "Fe")});
}

// Built once and shared. The loop that reads this table takes a nonzero u11 as the sign of an
// anisotropic row, so a tensor entered here needs one.
const std::vector<CrystalFacts>& readerFacts() {
    static const std::vector<CrystalFacts> facts = {
        {"Quartz_low",
         {4.9134, 4.9134, 5.4052, 90, 90, 120},
         6,
         {{"Si1", "Si", 1, 0.4697, 0, 0, 0.0066, 0, 0, 0, 0, 0, 0},
          {"O1", "O", 1, 0.4135, 0.2669, 0.1191, 0.0129, 0, 0, 0, 0, 0, 0}}},
        {"alloy",
         {4, 4, 6, 90, 90, 90},
         32,
         {{"M1", "Fe", 0.5, 0, 0, 0, 0.01, 0, 0, 0, 0, 0, 0},
          {"M1_Ni", "Ni", 0.5, 0, 0, 0, 0.01, 0, 0, 0, 0, 0, 0},
          {"O1", "O", 1, 0.25, 0, 0.5, 0.03, 0.02, 0.03, 0.04, 0, 0, 0},
          {"O1_1", "O", 1, 0, 0.5, 0.3, 0.03, 0.02, 0.03, 0.04, 0.005, 0, 0},
          {"Li1", "Li", 1, 0.5, 0, 0, -1, 0, 0, 0, 0, 0, 0}}},
        // Ueq in an oblique cell is not the mean of U11, U22 and U33.
        {"monoclinic",
         {9, 8, 7, 90, 105, 90},
         4,
         {{"O1", "O", 1, 0.1, 0.2, 0.3, 0.030326, 0.02, 0.03, 0.04, 0, 0.006, 0}}},
        // Labels that need quotes, an empty one and one beyond ASCII.
        {"labels",
         {5, 5, 5, 90, 90, 90},
         2,
         {{"_x", "Na", 1, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0},
          {"a_b", "Cl", 1, 0.5, 0, 0, -2, 0, 0, 0, 0, 0, 0},
          {"K", "K", 1, 0, 0.5, 0, -2, 0, 0, 0, 0, 0, 0},
          {"Fé", "Fe", 1, 0, 0, 0.5, -2, 0, 0, 0, 0, 0, 0}}},
        {"rhombohedral",
         {5, 5, 5, 57.5, 57.5, 57.5},
         12,
         {{"Bi1", "Bi", 1, 0.2, 0.2, 0.75, -2, 0, 0, 0, 0, 0, 0}}},
    };
    return facts;
}

// A name without a branch of its own gives the rhombohedral crystal, so a new entry in the table
// needs a branch here as well.
std::shared_ptr<VLCrystal> crystalNamed(const std::string& name) {
    if (name == "Quartz_low") return quartz();
    if (name == "alloy") return bodyCentredAlloy();
    if (name == "monoclinic") return monoclinic();
    if (name == "labels") return awkwardLabels();
    return rhombohedralShifted();
}

std::string titleOf(const std::string& name) {
    return name == "Quartz_low" ? "Quartz low" : name;
}

TEST(CIFWriter, IndependentReadersReadTheWrittenStructure) {
    // With the variable set, each crystal is also saved as name.cif in that folder. The folder has
    // to exist, because the write fails otherwise and the assertion ends the test.
    const char* dumpDir = std::getenv("VELMORA_CIF_DUMP_DIR");
    for (const CrystalFacts& f : readerFacts()) {
        SCOPED_TRACE(f.name);
        auto crystal = crystalNamed(f.name);
        const std::string text = velmora::cifTextForCrystal(*crystal, titleOf(f.name));
        if (dumpDir) {
            ASSERT_TRUE(velmora::writeCIFToURL(*crystal, std::string(dumpDir) + "/" + f.name + ".cif", titleOf(f.name)));
        }
        const CifBlock b = parseCif(text);
        EXPECT_EQ(b.name, f.name);
        const char* cellNames[] = {"_cell_length_a",   "_cell_length_b",  "_cell_length_c",
                                   "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
        // Lengths and angles are written with four decimals, so rounding alone can cost up to half
        // a unit of the last place, which is 5e-5.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(num(b.items.at(cellNames[k])), f.cell[k], 5e-5) << cellNames[k];
        const auto& ops = b.columns.at("_symmetry_equiv_pos_as_xyz");
        EXPECT_EQ(static_cast<int>(ops.size()), f.operators);
        // A set as large as the list proves that no operator is written twice.
        EXPECT_EQ(std::set<std::string>(ops.begin(), ops.end()).size(), ops.size());
        const auto& labels = b.columns.at("_atom_site_label");
        ASSERT_EQ(labels.size(), f.sites.size());
        EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
        const bool withU = b.columns.count("_atom_site_U_iso_or_equiv") > 0;
        for (std::size_t k = 0; k < f.sites.size(); ++k) {
            const SiteFacts& s = f.sites[k];
            EXPECT_EQ(labels[k], s.label);
            EXPECT_EQ(b.columns.at("_atom_site_type_symbol")[k], s.type);
            EXPECT_NEAR(num(b.columns.at("_atom_site_occupancy")[k]), s.occupancy, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_fract_x")[k]), s.x, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_fract_y")[k]), s.y, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_fract_z")[k]), s.z, 5e-5);
            if (s.uIso == -2) {
                EXPECT_FALSE(withU);
            } else if (s.uIso < 0) {
                EXPECT_EQ(b.columns.at("_atom_site_U_iso_or_equiv")[k], ".");
            } else {
                EXPECT_NEAR(num(b.columns.at("_atom_site_U_iso_or_equiv")[k]), s.uIso, 5e-5);
            }
            const bool aniso = s.u11 != 0;
            const auto& anisoLabels = b.columns.count("_atom_site_aniso_label")
                                          ? b.columns.at("_atom_site_aniso_label")
                                          : std::vector<std::string>{};
            // Anisotropic rows are matched by label and not by position, since atoms without a
            // tensor have no row there: in the alloy only O1 and O1_1 have one, although they are
            // atom rows 2 and 3. This relies on the unique labels checked above.
            auto row = std::find(anisoLabels.begin(), anisoLabels.end(), s.label);
            // A missing or surplus row ends the test, so r below is a valid index.
            ASSERT_EQ(row != anisoLabels.end(), aniso) << s.label;
            if (!aniso) continue;
            const std::size_t r = static_cast<std::size_t>(row - anisoLabels.begin());
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_11")[r]), s.u11, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_22")[r]), s.u22, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_33")[r]), s.u33, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_12")[r]), s.u12, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_13")[r]), s.u13, 5e-5);
            EXPECT_NEAR(num(b.columns.at("_atom_site_aniso_U_23")[r]), s.u23, 5e-5);
        }
    }
}

// Compares the whole text, so a change of column width, blank lines or item order fails here even
// though the token parser would not notice it. Without ellipsoids the U column and the anisotropic
// loop are left out.
TEST(CIFWriter, LayoutOfTheFile) {
    auto c = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0.1, 0.2, 0.3)});
    const std::string text = velmora::cifTextForCrystal(*c, "Quartz low");
    EXPECT_EQ(text,
              "data_Quartz_low\n"
              "_audit_creation_method         'generated by Velmora 7 for Linux'\n"
              "_cell_length_a                   5.0000\n"
              "_cell_length_b                   5.0000\n"
              "_cell_length_c                   5.0000\n"
              "_cell_angle_alpha               90.0000\n"
              "_cell_angle_beta                90.0000\n"
              "_cell_angle_gamma               90.0000\n"
              "\n"
              "_symmetry_space_group_name_H-M     'P 1'\n"
              "\n"
              "loop_\n"
              "_symmetry_equiv_pos_as_xyz\n"
              "'+x,+y,+z'\n"
              "\n"
              "loop_\n"
              "_atom_site_label\n"
              "_atom_site_type_symbol\n"
              "_atom_site_occupancy\n"
              "_atom_site_fract_x\n"
              "_atom_site_fract_y\n"
              "_atom_site_fract_z\n"
              " Fe1  Fe 1.0000  0.1000  0.2000  0.3000\n"
              "\n");
}

TEST(CIFWriter, TheSpaceGroupSymbolIsAlwaysQuoted) {
    struct Case {
        const char* symbol;
        const char* line;
    } cases[] = {
        {"P 1", "_symmetry_space_group_name_H-M     'P 1'\n"},
        {"Fm-3m", "_symmetry_space_group_name_H-M     'Fm-3m'\n"},
        {"P21/c", "_symmetry_space_group_name_H-M     'P21/c'\n"},
        {"", "_symmetry_space_group_name_H-M     ''\n"},
        // A quote that would end single quotes early: double quotes.
        {"P 2' 2 2", "_symmetry_space_group_name_H-M     \"P 2' 2 2\"\n"},
    };
    for (const Case& c : cases) {
        auto crystal = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0)});
        crystal->setSpaceGroupSymbol(c.symbol);
        const std::string text = velmora::cifTextForCrystal(*crystal, "t");
        // The search includes the blank line before and the loop after, so the symbol has to stand
        // alone at its fixed place.
        EXPECT_NE(text.find(std::string("\n\n") + c.line + "\nloop_\n"), std::string::npos)
            << c.symbol << "\n"
            << text;
        EXPECT_EQ(parseCif(text).items.at("_symmetry_space_group_name_H-M"), c.symbol) << c.symbol;
    }
}

TEST(CIFWriter, CentringWrittenOnceWhetherOrNotTheListHoldsIt) {
    auto full = velmora::test::makeStructure("I 2 2 2", velmora::test::kOrthorhombic, {makeSite("A", 0, 0, 0)});
    ASSERT_EQ(full->geps().size(), 8u);
    auto primitiveOnly = full->copy();
    VLCrystal::OperatorList four(full->geps().begin(), full->geps().begin() + 4);
    primitiveOnly->setGeps(four);
    for (const auto& c : {full, primitiveOnly}) {
        const CifBlock b = parseCif(velmora::cifTextForCrystal(*c, "t"));
        const auto& ops = b.columns.at("_symmetry_equiv_pos_as_xyz");
        EXPECT_EQ(ops.size(), 8u);
        EXPECT_EQ(std::set<std::string>(ops.begin(), ops.end()).size(), 8u);
    }
}

TEST(CIFWriter, OperatorsOfTheSymbolWhenTheCrystalHasNoneYet) {
    auto c = velmora::test::makeCrystal("P 21 21 21", velmora::test::kOrthorhombic);
    c->setSites({makeSite("A", 0.1, 0.2, 0.3)});
    // The list has to be empty at the start, or the test would not reach the fallback. The writer
    // then takes the four operators of P 21 21 21 from the symbol and leaves the crystal's own
    // list empty.
    ASSERT_TRUE(c->geps().empty());
    const CifBlock b = parseCif(velmora::cifTextForCrystal(*c, "t"));
    EXPECT_EQ(b.columns.at("_symmetry_equiv_pos_as_xyz").size(), 4u);
    EXPECT_TRUE(c->geps().empty());
}

TEST(CIFWriter, TitlesAndLabelsCannotAddDataItems) {
    auto c = velmora::test::makeStructure("P 1", velmora::test::kCubic,
                                          {makeSite("_x", 0, 0, 0), makeSite("a b", 0.5, 0, 0), makeSite("", 0, 0.5, 0),
                                           makeSite("Fé", 0, 0, 0.5)});
    // The quote and the line break try to close the symbol and start a new item. Had that worked,
    // the parser would keep the later value 9 for the cell length instead of 5.
    c->setSpaceGroupSymbol("P 1'\n_cell_length_a 9");
    const std::string text = velmora::cifTextForCrystal(*c, "two\nlines _cell_length_a 1 é");
    const CifBlock b = parseCif(text);
    // A blank, a line break and the é each become one underscore. The pair before "cell" is a
    // blank plus the underscore already in the title, and the last two stand for a blank and the
    // é.
    EXPECT_EQ(b.name, "two_lines__cell_length_a_1__");
    EXPECT_EQ(num(b.items.at("_cell_length_a")), 5.0);
    EXPECT_EQ(b.columns.at("_atom_site_label"), (std::vector<std::string>{"_x", "a_b", "Fe", "Fé"}));
    // Words that would read as data names, and characters beyond ASCII, are quoted.
    EXPECT_NE(text.find("\n '_x'  Fe"), std::string::npos);
    EXPECT_NE(text.find("\n 'Fé'  Fe"), std::string::npos);
}

TEST(CIFWriter, WritesAtomicallyAndReportsFailure) {
    auto c = velmora::test::makeStructure("P 1", velmora::test::kCubic, {makeSite("Fe1", 0, 0, 0)});
    const velmora::test::ScratchDir scratch("cif-writer");
    const std::filesystem::path dir = scratch.path();
    EXPECT_TRUE(velmora::writeCIFToURL(*c, (dir / "a.cif").string(), "a"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a.cif"));
    std::string error;
    // The parent folder does not exist, so the call returns false and fills the message.
    EXPECT_FALSE(velmora::writeCIFToURL(*c, (dir / "missing" / "a.cif").string(), "a", &error));
    EXPECT_FALSE(error.empty());
    velmora::test::clearLog();
}

} // namespace
