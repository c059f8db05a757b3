// The shortcuts of the symmetry routines against the long ways they replace:
// symbol look-ups against a walk of the whole settings table, detection from
// operator records against detection from the operators' texts, and reading
// a normalised operator against printing and reading the normalised text.
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"
#include "support/SettingOperators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// --- the table walks -----------------------------------------------------------------------------

std::string_view fieldOf(const char* f, std::size_t n) {
    // The table fields are char arrays of fixed size, so a symbol that fills its field may have no
    // closing nul. The scan stops at the first nul or after n bytes, whichever comes first, and
    // never reads past the field.
    std::size_t k = 0;
    while (k < n && f[k] != '\0') ++k;
    return std::string_view(f, k);
}

// Drops each byte up to 32, so blanks, tabs and control bytes all vanish: "P 21/c" becomes
// "P21/c". The cast to unsigned matters where char is signed, because bytes above 127 would
// otherwise be negative and be dropped too.
std::string stripped(std::string_view text) {
    std::string s;
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 32) s.push_back(c);
    return s;
}

// Cuts a text at an embedded nul, so that a string carrying one is looked up as a C string would
// be.
std::string_view upToNul(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The stripped text `a` against a field stripped as it is read.
bool strippedMatch(const std::string& a, std::string_view field) {
    // An empty text must be refused here: against a field of nothing but blanks the loop would
    // never advance i, and 0 == 0 would count as a match. Texts of more than 17 stripped
    // characters match no field.
    if (a.empty() || a.size() > 17) return false;
    std::size_t i = 0;
    for (const char c : field) {
        if (static_cast<unsigned char>(c) <= 32) continue;
        if (i == a.size() || a[i] != c) return false;
        ++i;
    }
    // The field has to use up the whole text. "P21/c" against the field "P 21/c" skips the blank
    // and ends with i at 5, a match; against the field "P 21" it ends at 3 and fails.
    return i == a.size();
}

// Zero stands for no filter in both arguments; another value must equal the row's own.
bool passes(const SpacegroupSettingRec& row, int originChoice, int settingCode) {
    return (originChoice == 0 || row.originChoice == originChoice) &&
           (settingCode == 0 || row.settingCode == settingCode);
}

// The loop has no bound of its own: it relies on a row numbered above 230 to close the table. The
// first row that passes wins, so table order decides between several settings of one number. Index
// 0 is a valid result, and -1 means none.
int walkForNumber(long long number, int originChoice, int settingCode) {
    for (int i = 0; spacegroupSettings[i].number <= 230; ++i)
        if (spacegroupSettings[i].number == number &&
            passes(spacegroupSettings[i], originChoice, settingCode))
            return i;
    return -1;
}

// The first alias that matches settles the answer. If no row of its number has the wanted origin
// choice the result is -1, and later aliases are not tried. No setting code takes part.
int walkForAlias(std::string_view text, int originChoice) {
    const std::string a = stripped(upToNul(text));
    for (const SpacegroupAliasRec& alias : spacegroupAliases) {
        if (alias.number > 230) break;
        if (strippedMatch(a, fieldOf(alias.alias, sizeof alias.alias)))
            return walkForNumber(alias.number, originChoice, 0);
    }
    return -1;
}

// Three passes in a fixed order: short symbols over the whole table, then full symbols, then
// aliases. Merging the first two loops would change results, because a short symbol in a late row
// has to win over a full symbol in an earlier one. The setting code filters the two table passes
// but is not handed on to the aliases.
int walkForSymbol(std::string_view text, int originChoice, int settingCode) {
    text = upToNul(text);
    const std::string a = stripped(text);
    for (int i = 0; spacegroupSettings[i].number <= 230; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        if (passes(row, originChoice, settingCode) &&
            strippedMatch(a, fieldOf(row.shortSymbol, sizeof row.shortSymbol)))
            return i;
    }
    for (int i = 0; spacegroupSettings[i].number <= 230; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        if (passes(row, originChoice, settingCode) &&
            strippedMatch(a, fieldOf(row.fullSymbol, sizeof row.fullSymbol)))
            return i;
    }
    const int index = walkForAlias(text, originChoice);
    // Row 0 reached through an alias is reported as -1 here, whereas the loops above can return 0
    // for a direct match and walkForAlias itself passes 0 on.
    return index > 0 ? index : -1;
}

std::vector<int> settingCodes() {
    // The set removes duplicates and sorts. The 0 is put in so that the unfiltered look-up is
    // among the codes tried.
    std::set<int> codes = {0, 999};
    for (int i = 0; i < spacegroupSettingCount; ++i) codes.insert(spacegroupSettings[i].settingCode);
    return std::vector<int>(codes.begin(), codes.end());
}

// Every symbol the tables hold: short and full symbols, aliases and the symbols they stand for.
std::vector<std::string> tableSymbols() {
    std::vector<std::string> symbols;
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        symbols.emplace_back(fieldOf(row.shortSymbol, sizeof row.shortSymbol));
        symbols.emplace_back(fieldOf(row.fullSymbol, sizeof row.fullSymbol));
    }
    for (const SpacegroupAliasRec& alias : spacegroupAliases) {
        if (alias.number > 230) break;
        symbols.emplace_back(fieldOf(alias.alias, sizeof alias.alias));
        symbols.emplace_back(fieldOf(alias.symbol, sizeof alias.symbol));
    }
    return symbols;
}

// Spellings that the stripped comparison reads alike or apart: blanks and
// tabs moved, a control byte, case turned, a character cut or added.
std::vector<std::string> spellings(const std::string& symbol) {
    // The unchanged symbol has to be among the spellings: the symbol test recognises it by
    // comparing with the symbol, and tries every setting code for it alone.
    std::vector<std::string> out = {symbol, stripped(symbol)};
    std::string spread;
    for (const char c : symbol) {
        if (c == ' ') continue;
        spread += c;
        // A tab and a blank follow each character, and a leading blank and a final control byte
        // are added below. All of these are at or below 32, so the stripped text equals that of
        // the original symbol.
        spread += "\t ";
    }
    out.push_back(" " + spread + "\x01");
    std::string turned = symbol;
    for (char& c : turned) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    out.push_back(turned);
    if (!symbol.empty()) out.push_back(symbol.substr(0, symbol.size() - 1));
    out.push_back(symbol + "1");
    // The explicit length of 2 keeps the nul and the Q; built from the literal alone, the string
    // would end before the nul. The walk cuts at the nul and so sees the plain symbol again.
    out.push_back(symbol + std::string("\0Q", 2));
    return out;
}

// --- operators -----------------------------------------------------------------------------------

std::vector<TWSymmetryOperator> rowOperators(const SpacegroupSettingRec& row, const double s[3]) {
    return settingRowOperators(row, {s[0], s[1], s[2]});
}

// The 25 characters here and the 25 given to printedRec in expectSameDetection belong together:
// change one without the other and records would be compared with texts cut elsewhere. The size
// check is needed because resize would pad a shorter text with nul bytes.
std::string cutText(const TWSymmetryOperator& op) {
    std::string text = op.string();
    if (text.size() > 25) text.resize(25);
    return text;
}

// Compares bytes, not values, so 0.0 and -0.0 count as different, while a NaN equals another of
// the same bits. With == both would come out the other way round.
bool sameBits(const SymmetryOperatorRec& a, const SymmetryOperatorRec& b) {
    return std::memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0 &&
           std::memcmp(a.translation, b.translation, sizeof a.translation) == 0;
}

// The starting values are markers. If one way of detecting writes an output and the other leaves
// it alone, the marker shows up as a difference, even when both report that nothing was found.
struct Detection {
    char lattice = '?';
    int found = -1, origin = -7;
    std::string symbol = "unset";
    VectorRec shift = makeVectorRec(-9, -9, -9);
    int shifted = -1, shiftedOrigin = -7;
    char shiftedLattice = '?';
    std::string shiftedSymbol = "unset";
    char letter = '?';
};

// One template serves texts and records, so both run the same calls in the same order. The plain
// and the shifted detection write to separate members, so neither can cover up what the other left
// behind.
template <typename T>
Detection detect(std::span<const T> ops) {
    Detection d;
    d.letter = detectLatticeType(ops);
    d.found = detectSpacegroupFromOperators(ops, d.lattice, d.symbol, d.origin);
    d.shifted =
        detectSpacegroupWithOriginShift(ops, d.shiftedLattice, d.shiftedSymbol, d.shiftedOrigin, d.shift);
    return d;
}

void expectSameDetection(const std::vector<TWSymmetryOperator>& ops, const std::string& what) {
    SCOPED_TRACE(what);
    std::vector<std::string> texts;
    std::vector<SymmetryOperatorRec> records;
    for (const TWSymmetryOperator& op : ops) {
        texts.push_back(cutText(op));
        records.push_back(op.printedRec(25));
        SymmetryOperatorRec read;
        symmetryOperatorRecFromText(texts.back(), read);
        // Checked before any detection runs: once a record differs from what its text reads,
        // differing detections would tell nothing new. The assertion leaves only this function, so
        // a caller that loops has to ask HasFatalFailure itself.
        ASSERT_TRUE(sameBits(records.back(), read)) << texts.back();
    }
    const Detection a = detect(std::span<const std::string>(texts));
    const Detection b = detect(std::span<const SymmetryOperatorRec>(records));
    EXPECT_EQ(a.letter, b.letter);
    EXPECT_EQ(a.found, b.found);
    EXPECT_EQ(a.lattice, b.lattice);
    EXPECT_EQ(a.symbol, b.symbol);
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.shifted, b.shifted);
    EXPECT_EQ(a.shiftedLattice, b.shiftedLattice);
    EXPECT_EQ(a.shiftedSymbol, b.shiftedSymbol);
    EXPECT_EQ(a.shiftedOrigin, b.shiftedOrigin);
    // The shift is compared by its bytes, so the two ways must agree to the last bit and no
    // tolerance hides a difference in rounding.
    EXPECT_EQ(std::memcmp(a.shift.xyz, b.shift.xyz, sizeof a.shift.xyz), 0)
        << a.shift.x << " " << a.shift.y << " " << a.shift.z << " against " << b.shift.x << " " << b.shift.y
        << " " << b.shift.z;
}

// The long way round: normalise to text, then parse that text. An empty normal text is taken as a
// refusal, and the error is then whatever the normalising step left.
std::optional<TWSymmetryOperator> printedAndRead(std::string_view text, std::string* error) {
    const std::string normal = normalizeSymmetryOperatorText(text, error);
    if (normal.empty()) return std::nullopt;
    return TWSymmetryOperator::fromText(normal, error);
}

void expectSameReading(const std::string& text) {
    // Both errors start from the same marker and are compared for accepted texts as well, so a
    // message written by only one of the two ways is noticed.
    std::string slowError = "unset", fastError = "unset";
    const auto slow = printedAndRead(text, &slowError);
    const auto fast = readNormalizedSymmetryOperator(text, &fastError);
    // This has to be an assertion: the code below dereferences both results after testing slow
    // alone.
    ASSERT_EQ(slow.has_value(), fast.has_value()) << text;
    EXPECT_EQ(slowError, fastError) << text;
    if (!slow) return;
    EXPECT_TRUE(intMatrixRecsEqual(slow->rot(), fast->rot())) << text;
    const VectorRec a = slow->trans(), b = fast->trans();
    EXPECT_EQ(std::memcmp(a.xyz, b.xyz, sizeof a.xyz), 0)
        << text << ": " << a.x << " " << a.y << " " << a.z << " against " << b.x << " " << b.y << " " << b.z;
}

} // namespace

// --- symbols -------------------------------------------------------------------------------------

TEST(SpacegroupSymbolIndex, FindsTheRowsOfAWalkOfTheTable) {
    const std::vector<int> codes = settingCodes();
    // Guards the loops below against a table that is empty or nearly so, over which they would
    // pass without checking much.
    ASSERT_GT(codes.size(), 10u);
    int hits = 0;
    for (const std::string& symbol : tableSymbols()) {
        for (const std::string& text : spellings(symbol)) {
            for (int origin = 0; origin <= 3; ++origin) {
                // every setting code for the text as the table spells it, the
                // unfiltered look-up for the others
                const bool all = text == symbol;
                for (const int code : codes) {
                    if (!all && code != 0) continue;
                    const int walked = walkForSymbol(text, origin, code);
                    ASSERT_EQ(spacegroupIndexForSymbol(text, origin, code), walked)
                        << "'" << text << "' origin " << origin << " code " << code;
                    hits += walked >= 0 ? 1 : 0;
                }
                // The alias look-up is compared on its own only for altered spellings and origins
                // 0 to 2; for the symbol as the table spells it, aliases are reached through
                // walkForSymbol.
                if (all || origin > 2) continue;
                ASSERT_EQ(spacegroupIndexForAlias(text, origin), walkForAlias(text, origin)) << text;
            }
        }
    }
    // Two look-ups that both answer -1 also agree, so the count makes sure that a good number of
    // the comparisons were of rows really found.
    EXPECT_GT(hits, 5000);
}

TEST(SpacegroupSymbolIndex, FindsTheRowsOfANumberAsAWalkDoes) {
    for (const int code : settingCodes()) {
        for (int origin = 0; origin <= 3; ++origin) {
            // The range runs past both ends of 1 to 230, so numbers that should find no row are
            // compared too. The walk stops before any row above 230, hence 231 and 232 give -1.
            for (long long number = -1; number <= 232; ++number) {
                const std::string text = std::to_string(number);
                ASSERT_EQ(spacegroupIndexForNumber(text, origin, code), walkForNumber(number, origin, code))
                    << number << " origin " << origin << " code " << code;
            }
        }
    }
    // the number of a longer text
    EXPECT_EQ(spacegroupIndexForNumber("14 (P 21/c)", 0, 0), walkForNumber(14, 0, 0));
    // A symbol whose digits come after a letter is not taken for a number.
    EXPECT_EQ(spacegroupIndexForNumber("P 21/c", 0, 0), -1);
}

// --- detection -----------------------------------------------------------------------------------

// Every row of the table, at its own origin and moved, found through
// records as through the texts the operators print.
TEST(SpacegroupDetectionFromRecords, AgreesWithTheTextsForEveryRow) {
    const double none[3] = {0.0, 0.0, 0.0};
    const double moved[3] = {0.125, 0.25, 0.0};
    for (int r = 0; r < spacegroupSettingCount; ++r) {
        const SpacegroupSettingRec& row = spacegroupSettings[r];
        const std::string name = std::string(row.fullSymbol) + " code " + std::to_string(row.settingCode) +
                                 " origin " + std::to_string(row.originChoice);
        expectSameDetection(rowOperators(row, none), name);
        // The moved operators are tried for every fifth row only, rows 0, 5, 10 and so on, while
        // each row is tried at its own origin.
        if (r % 5 == 0) expectSameDetection(rowOperators(row, moved), name + " moved");
        // A failed assertion inside expectSameDetection returns only from that helper. Without
        // this check the loop would go on through the rest of the table.
        if (HasFatalFailure()) return;
    }
}

// Operators whose texts round, wrap or are cut: the record is what the text reads.
TEST(SpacegroupDetectionFromRecords, RecordsAreWhatTheTextsRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::array<int, 9> r;
        std::array<double, 3> t;
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0, 0.0, 0.0}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {-0.5, 1.5, 0.25}},        // wrapped once, or not
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1666, 0.16667, 1.0 / 6}}, // rounded to the printing table
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.2, 0.4, 0.9}},            // fractions of no table entry
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.9999999, -1e-7, 4e-7}},   // blank at either end
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1235, 0.0625, 0.1875}},   // printed thousandths at a tie
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1242, 0.0, 0.0}},         // near a table entry, printed apart
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.25, 0.5009, 0.5}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.25, 0.5, 0.6655}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-0.0, 1.0, -1.0}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1.5, 2.75, 12.0 / 7}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {nan, 1e300, -1e300}},
        {{0, -1, 0, 1, -1, 0, 0, 0, 1}, {1.0 / 3, 2.0 / 3, 5.0 / 6}}, // two terms
        {{-1, 1, 1, 0, 1, 0, 0, 0, 1}, {0.5, 0.0, 0.0}},              // three terms: the text is cut
        {{1, 0, 0, 0, 1, 0, 1, 1, -1}, {0.0, 0.0, 0.75}},             // three terms in the last row
        {{2, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0, 0.0, 0.0}},               // an entry past one
        {{0, 0, 0, 0, 1, 0, 0, 0, 1}, {0.5, 0.0, 0.0}},               // a row of no term
        {{0, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0, 0.25, 0.0}},              // a row that prints as blanks
    };
    for (const auto& c : cases) {
        IntMatrixRec r;
        // The nine entries are listed row by row: entry 5 goes to row 1, column 2.
        for (int i = 0; i < 9; ++i) r.m[i / 3][i % 3] = c.r[static_cast<std::size_t>(i)];
        const TWSymmetryOperator op(r, makeVectorRec(c.t[0], c.t[1], c.t[2]));
        for (const std::size_t length :
             {std::size_t{25}, std::size_t{24}, std::size_t{7}, std::size_t{200}}) {
            std::string text = op.string();
            // Only longer texts are cut, since resize would fill a shorter one up to the length
            // with nul bytes, and the text read would no longer be the one printed.
            if (text.size() > length) text.resize(length);
            SymmetryOperatorRec read;
            symmetryOperatorRecFromText(text, read);
            EXPECT_TRUE(sameBits(op.printedRec(length), read)) << "'" << text << "' cut to " << length;
        }
    }
}

// Operator lists that rounding, wrapping or cutting make the tables find or miss.
TEST(SpacegroupDetectionFromRecords, AgreesWithTheTextsOnLoosePrinting) {
    const double none[3] = {0.0, 0.0, 0.0};
    const int p21c = spacegroupIndexForSymbol("P 21/c", 0, 0);
    const int p3 = spacegroupIndexForSymbol("P 3", 0, 0);
    const int fd3m = spacegroupIndexForSymbol("F d -3 m", 2, 0);
    // The three indices are used to address the table below, so a -1 has to end the test here.
    ASSERT_GE(p21c, 0);
    ASSERT_GE(p3, 0);
    ASSERT_GE(fd3m, 0);
    for (const int r : {p21c, p3, fd3m}) {
        const auto exact = rowOperators(spacegroupSettings[r], none);
        for (const double error : {4e-4, 1e-5, 1e-7}) {
            std::vector<TWSymmetryOperator> off;
            for (const TWSymmetryOperator& op : exact) {
                VectorRec t = op.trans();
                // Zeros stay exact and only the other components are lowered: with an error of
                // 4e-4, 0.5 becomes 0.4996. Lowering a zero would make it negative and bring in
                // wrapping, which the unwrapped lists below deal with.
                for (double& v : t.xyz) v = v == 0.0 ? v : v - error;
                off.emplace_back(op.rot(), t);
            }
            expectSameDetection(off, std::string(spacegroupSettings[r].fullSymbol) + " less " +
                                         std::to_string(error));
        }
        std::vector<TWSymmetryOperator> unwrapped;
        for (const TWSymmetryOperator& op : exact) {
            VectorRec t = op.trans();
            // Moves each component by one whole cell, which leaves the operation the same modulo
            // lattice translations: 0 becomes 1, 0.5 becomes 1.5 and 0.75 becomes -0.25. Values on
            // both sides of the range 0 to 1 are covered that way.
            for (double& v : t.xyz) v += v > 0.6 ? -1.0 : 1.0;
            unwrapped.emplace_back(op.rot(), t);
        }
        expectSameDetection(unwrapped, std::string(spacegroupSettings[r].fullSymbol) + " unwrapped");
    }
    // a row of three terms, cut away with the end of the text
    std::vector<TWSymmetryOperator> cut = rowOperators(spacegroupSettings[p21c], none);
    IntMatrixRec r = cut[1].rot();
    r.m[2][0] = 1;
    r.m[2][1] = 1;
    // The matrix was changed in a copy, so the operator is built anew from it with its old
    // translation.
    cut[1] = TWSymmetryOperator(r, cut[1].trans());
    expectSameDetection(cut, "P 21/c with a cut row");
}

// --- reading normalised operators ----------------------------------------------------------------

TEST(NormalizedOperatorReading, ReadsAsThePrintedNormalText) {
    const char* texts[] = {"x,y,z", "-x, y+1/2, -z+1/2", "x, -y-1/2, z-1/2", "1/2+x,y,z", "x y+1/2 z",
                           "-x+y,-x,z+1/3", "x+1/12, y+5/12, -z-1/4", "x+11/12,y-1/12,z", "x+1,y-2,z+3",
                           "X+0.3333,Y-0.6667,z+0.16667", "x+0.08333,y+0.4167,z+0.1", "x, y+0.5, -z+0.25",
                           "x+0.2718281828,y,z", "x+0.1234,y,z", "x+0.00003,y,z", "x+0.99995,y,z",
                           "x+0.12345678,y,z", "x-0.25,y,z", "x+0.2,y,z", "x+0.125,y,z",
                           "x+1/5,y+3/7,z+1/1000", "x+1e-12,y,z", "x+0.0000000000001,y,z", "x,0.5,z",
                           "-x+y,y+3/2,z", "x,y,z,", " x , y , z ",
                           // refused
                           "x,y", "x,,z", "x,y*2,z", "2x,y,z", "x,y,z,1", "x,x,z", "x,0y+1/2,0z+1/2",
                           "2147483648x,y,z", "x+1e999,y,z", "", "   "};
    for (const char* text : texts) expectSameReading(text);
    // The explicit lengths here and in the next call carry the text past its nul. In this one the
    // nul follows three complete parts, in the next it comes after only two.
    expectSameReading(std::string("x,y,z\0,w", 8));
    expectSameReading(std::string("x,y\0,z", 7));
    // A numerator of 400 digits lies beyond the largest double, about 1.8e308, so both ways must
    // treat the overflow alike.
    expectSameReading("x+" + std::string(400, '1') + "/3,y,z");
}

TEST(NormalizedOperatorReading, ReadsRandomTextsAsThePrintedNormalText) {
    // The fixed seed, and plain remainders in place of a library distribution, give the same texts
    // on every run and platform, so a failure can be repeated.
    std::mt19937 random(31);
    // The comma is listed three times among the 28 pieces to raise its share, as an operator needs
    // its parts separated and few random texts would otherwise be accepted.
    const std::vector<std::string> pieces = {"x",       "y",    "z",    "-",      "+",
                                             "1/2",     "1/3",  "0.25", "0.3333", "0",
                                             "0.1234",  "2",    ",",    ",",      ",",
                                             " ",       "1",    "5/6",  ".",      "/",
                                             "0.00003", "X",    "*",    "12",     "0.2718281828",
                                             "0.08333", "7/12", "0.999"};
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        // Gives 3 to 14 pieces, a piece being anything from a single sign to a whole fraction.
        const int length = 3 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        expectSameReading(text);
        // The check covers non-fatal failures too, so the first text that reads differently ends
        // the test instead of being followed by thousands more.
        if (HasFailure()) return;
        accepted += TWSymmetryOperator::fromText(text) ? 1 : 0;
    }
    // Most disagreements in matrix or translation can show only on accepted texts, so a run made
    // up almost wholly of refusals must not pass.
    EXPECT_GT(accepted, 200);
}
