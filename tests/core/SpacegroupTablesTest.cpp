/*
 * Checks the table of space-group settings and the routines that find, detect, normalise and
 * decode its symbols and operators. Operators are turned into twelve integers, a rotation and a
 * translation in 24ths, so whole groups can be compared as sets without regard to rounding or
 * order. A table row passes through its operator codes, their texts and the centring vectors to
 * the full operator list; tests then multiply that list out, print it for the detection routines,
 * or move its origin and follow the reported symbol and shift back to the same set. Other tests
 * compare literal texts with fixed results.
 */
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Operators as exact integers: rotation and translation in 24ths, reduced mod 24.
using ExactOp = std::array<int, 12>;

// The nine rotation entries come first, row by row, then the three translations. Translations have
// to be multiples of 1/24, as 1/8, 1/6 and 1/3 are; anything else would be rounded to the nearest
// 24th without notice.
ExactOp exact(const SymmetryOperatorRec& rec) {
    ExactOp op{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) op[3 * i + k] = rec.rotation[i][k];
        const long t = std::lround(rec.translation[i] * 24.0);
        // The remainder of a negative number is negative in C++, so 24 is added before the second
        // reduction: −1/4 gives −6 and then 18, while a full turn of 24 gives 0. Without this,
        // equal operators could differ as integers.
        op[9 + i] = static_cast<int>(((t % 24) + 24) % 24);
    }
    return op;
}

// The product applies b first and then a: the rotation is Ra · Rb and the translation ta + Ra ·
// tb, modulo a lattice step. Both arguments use the layout made by exact, and all steps are in
// integers, so the result can be looked up in a set directly.
ExactOp compose(const ExactOp& a, const ExactOp& b) {
    ExactOp c{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) c[3 * i + k] += a[3 * i + j] * b[3 * j + k];
        int t = a[9 + i];
        for (int j = 0; j < 3; ++j) t += a[3 * i + j] * b[9 + j];
        c[9 + i] = ((t % 24) + 24) % 24;
    }
    return c;
}

// Decoding goes through the text form on purpose of comparison: the last test in the file checks
// that the direct decoder gives the same records.
SymmetryOperatorRec decode(std::int32_t code) {
    SymmetryOperatorRec rec;
    symmetryOperatorRecFromText(symmetryOperatorTextForCode(code), rec);
    return rec;
}

// Rows with setting code 111 describe a rhombohedral group on its primitive cell, although their
// symbol starts with R. Taking the letter from the symbol would add the three R centring vectors
// and triple the group.
char centringLetter(const SpacegroupSettingRec& row) {
    return row.settingCode == 111 ? 'P' : row.fullSymbol[0];
}

// Every operator of a row with its centring translations.
std::vector<ExactOp> fullGroup(const SpacegroupSettingRec& row) {
    int m = 0;
    std::array<VectorRec, 4> centring;
    // The call sets m and the vectors to use; only the first m of the four are read. The result
    // has m · operatorCount entries, for example 4 · 48 = 192 for an F-centred cubic row.
    latticeCentringVectors(centringLetter(row), m, centring);
    std::vector<ExactOp> ops;
    for (int c = 0; c < m; ++c) {
        for (int i = 0; i < row.operatorCount; ++i) {
            SymmetryOperatorRec rec = decode(row.operators[i]);
            // The sum may reach 1 or more, such as 1/2 + 1/2; exact brings it back into one cell,
            // so no reduction is needed here.
            for (int k = 0; k < 3; ++k) rec.translation[k] += centring[static_cast<std::size_t>(c)].xyz[k];
            ops.push_back(exact(rec));
        }
    }
    return ops;
}

// As a set, the group loses the order of its operators, which differs between rows that describe
// the same group. Repeated operators would vanish too, so the test of the group order works on the
// list instead.
std::set<ExactOp> groupSet(const SpacegroupSettingRec& row) {
    const auto ops = fullGroup(row);
    return std::set<ExactOp>(ops.begin(), ops.end());
}

// Order of the point group of each space-group number (independent of the table).
int pointGroupOrder(int n) {
    // Each pair holds the last number of a range and the order for that range, so the pairs must
    // stay in ascending order for the first match to be right. Number 14 passes 1, 2, 5 and 9 and
    // stops at 15, giving 4.
    const std::pair<int, int> classes[] = {
        {1, 1},    {2, 2},    {5, 2},    {9, 2},    {15, 4},   {24, 4},   {46, 4},   {74, 8},
        {80, 4},   {82, 4},   {88, 8},   {98, 8},   {110, 8},  {122, 8},  {142, 16}, {146, 3},
        {148, 6},  {155, 6},  {161, 6},  {167, 12}, {173, 6},  {174, 6},  {176, 12}, {182, 12},
        {186, 12}, {190, 12}, {194, 24}, {199, 12}, {206, 24}, {214, 24}, {220, 24}, {230, 48}};
    for (const auto& [last, order] : classes)
        if (n <= last) return order;
    // A number above 230 ends here; 0 can't equal the operator count of a real row, so the
    // comparison fails rather than passing by chance.
    return 0;
}

// Turns the integer form back into texts, the input that the detection routines take. Translations
// lie between 0 and 23/24, whatever the sign in the original operator.
std::vector<std::string> operatorTexts(const std::vector<ExactOp>& ops) {
    std::vector<std::string> texts;
    for (const ExactOp& op : ops) {
        const IntMatrixRec r =
            makeIntMatrixRec(op[0], op[1], op[2], op[3], op[4], op[5], op[6], op[7], op[8]);
        texts.push_back(
            TWSymmetryOperator(r, makeVectorRec(op[9] / 24.0, op[10] / 24.0, op[11] / 24.0)).string());
    }
    return texts;
}

// The operators seen from an origin moved by s (in 24ths): t' = t + R.s - s.
std::vector<ExactOp> shifted(std::vector<ExactOp> ops, const std::array<int, 3>& s) {
    for (ExactOp& op : ops)
        for (int i = 0; i < 3; ++i) {
            // For a row −x and a shift of 3 the result is 0 − 3 − 3 = −6, stored as 18; for a row
            // +x the two shift terms cancel. The rotation part is left alone, and the vector is a
            // copy, so the caller's list stays as it was.
            int t = op[9 + i] - s[i];
            for (int k = 0; k < 3; ++k) t += op[3 * i + k] * s[k];
            op[9 + i] = ((t % 24) + 24) % 24;
        }
    return ops;
}

// Returns the first row that agrees in all three values, or −1. The three values don't single out
// a row everywhere: numbers 1 and 2 have six rows with code 0 and origin 0, and number 9 uses code
// 21 twice. Callers that index the table with the result rely on the row being there.
int rowIndex(int number, int code, int origin) {
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& r = spacegroupSettings[i];
        if (r.number == number && r.settingCode == code && r.originChoice == origin) return i;
    }
    return -1;
}

} // namespace

TEST(SpacegroupTable, RowsAscendAndEndWithTheEndRow) {
    // Starting from 0, each row may keep the number or raise it by 1. Together with the last value
    // 230 this shows that no number is skipped.
    int previous = 0;
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        EXPECT_GE(spacegroupSettings[i].number, previous) << i;
        EXPECT_LE(spacegroupSettings[i].number, previous + 1) << i;
        previous = spacegroupSettings[i].number;
    }
    EXPECT_EQ(previous, 230);
    // The table holds one row more than the count says. Its number 231 lets a loop stop without
    // knowing the count, as the last test does.
    const SpacegroupSettingRec& end = spacegroupSettings[spacegroupSettingCount];
    EXPECT_EQ(end.number, 231);
    EXPECT_STREQ(end.schoenflies, "END");
    EXPECT_STREQ(end.shortSymbol, "END");
    EXPECT_STREQ(end.fullSymbol, "END");
    EXPECT_STREQ(end.originText, "END-OF-ARRAY");
    EXPECT_EQ(end.operatorCount, 1);
}

TEST(SpacegroupTable, EveryRowIsAGroupOfTheRightOrder) {
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        SCOPED_TRACE(std::to_string(row.number) + " " + row.fullSymbol + " code " +
                     std::to_string(row.settingCode) + "/" + std::to_string(row.originChoice));
        // The order comes from the number alone, so a missing or extra operator in a row is caught
        // even if the rest is consistent. The count is for the primitive part; centring is added
        // further down.
        ASSERT_EQ(row.operatorCount, pointGroupOrder(row.number));
        // The identity has to come first: the tests that shuffle operators leave the first one in
        // place.
        EXPECT_EQ(row.operators[0], 0x000204);
        // A row has 48 operator slots, enough for the largest point group; the slots after its own
        // operators have to be 0.
        for (int k = row.operatorCount; k < 48; ++k) EXPECT_EQ(row.operators[k], 0);
        for (int k = 0; k < row.operatorCount; ++k) {
            // only the digits 0 to 7
            for (int d = 0; d < 6; ++d) EXPECT_LT((row.operators[k] >> (4 * d)) & 0xf, 8);
        }
        const std::vector<ExactOp> ops = fullGroup(row);
        const std::set<ExactOp> group(ops.begin(), ops.end());
        // A list and a set of different sizes mean that two operators coincide once their
        // translations are reduced to one cell.
        ASSERT_EQ(group.size(), ops.size()) << "repeated operators";
        // Closure is enough for a group here: the operators are finite in number and invertible,
        // so inverses follow. For 192 operators this tries 36864 products, and the assertion
        // leaves the test at the first one that falls outside.
        for (const ExactOp& a : ops)
            for (const ExactOp& b : ops) ASSERT_TRUE(group.count(compose(a, b))) << "not closed";
    }
}

TEST(SpacegroupTable, ListsEverySetting) {
    // (number range, codes with origin choice in 10s place removed: code*10 + origin, lattice letters)
    std::map<int, std::vector<std::pair<int, int>>> expected;
    // A later call replaces the entry of a number instead of adding to it, so the order of the
    // calls matters where ranges overlap. The pairs are the setting code and the origin choice, in
    // the order of the table rows.
    auto add = [&](std::initializer_list<int> numbers, std::vector<std::pair<int, int>> rows) {
        for (int n : numbers) expected[n] = rows;
    };
    add({3, 4, 6, 10, 11}, {{20, 0}, {30, 0}, {10, 0}});
    add({5, 8}, {{21, 0},
                 {22, 0},
                 {23, 0},
                 {20, 0},
                 {31, 0},
                 {32, 0},
                 {33, 0},
                 {30, 0},
                 {11, 0},
                 {12, 0},
                 {13, 0},
                 {10, 0}});
    add({7, 13, 14}, {{21, 0}, {22, 0}, {23, 0}, {31, 0}, {32, 0}, {33, 0}, {11, 0}, {12, 0}, {13, 0}});
    // Codes 21 and 31 appear twice: the fourth and eighth rows reuse them and differ from the
    // first and fifth in their lattice letter. The letter strings checked at the end tell such
    // rows apart.
    add({9, 12}, {{21, 0},
                  {22, 0},
                  {23, 0},
                  {21, 0},
                  {31, 0},
                  {32, 0},
                  {33, 0},
                  {31, 0},
                  {11, 0},
                  {12, 0},
                  {13, 0},
                  {10, 0}});
    // One row more than for 9 and 12: code 24 adds a second I-centred row, which is why the
    // letters below run C, A, I, I, F.
    add({15}, {{21, 0},
               {22, 0},
               {23, 0},
               {24, 0},
               {21, 0},
               {31, 0},
               {32, 0},
               {33, 0},
               {31, 0},
               {11, 0},
               {12, 0},
               {13, 0},
               {10, 0}});
    const std::vector<std::pair<int, int>> six = {{101, 0}, {102, 0}, {103, 0}, {104, 0}, {105, 0}, {106, 0}};
    const std::vector<std::pair<int, int>> three = {{101, 0}, {103, 0}, {105, 0}};
    add({17, 26, 28, 29, 30, 31, 33, 51, 52, 53, 54, 57, 60, 62, 20, 36, 63, 64, 67, 38, 39, 40, 41, 46, 74},
        six);
    add({18}, {{101, 0}, {104, 0}, {105, 0}});
    // The three rows share code 0 and origin 0, so only their letters C, A and B distinguish them.
    add({21}, {{0, 0}, {0, 0}, {0, 0}});
    add({25, 27, 32, 34, 49, 55, 56, 58, 35, 37, 65, 66, 42, 44, 45, 72}, three);
    // F d 2 d and F 2 d d name the bca and cab settings, whose d-glides lie
    // about another origin than in a-cb and -cba.
    add({43}, {{101, 0}, {104, 0}, {106, 0}});
    add({48, 70, 201, 203, 222, 224, 227, 228}, {{0, 1}, {0, 2}});
    add({50, 59}, {{101, 1}, {101, 2}, {103, 1}, {103, 2}, {105, 1}, {105, 2}});
    add({61}, {{101, 0}, {102, 0}});
    std::vector<std::pair<int, int>> twelve;
    // Each of the six codes is listed with origin 1 and then origin 2, giving 101/1, 101/2, 102/1
    // and so on up to 106/2.
    for (int c = 101; c <= 106; ++c) twelve.insert(twelve.end(), {{c, 1}, {c, 2}});
    add({68}, twelve);
    // This fills the whole range 75 to 142 with a single row each; the next call then replaces the
    // numbers that have two origin choices, so it has to come second.
    for (int n = 75; n <= 142; ++n) expected[n] = {{30, 0}};
    add({85, 86, 88, 125, 126, 129, 130, 133, 134, 137, 138, 141, 142}, {{30, 1}, {30, 2}});
    add({146, 148, 155, 160, 161, 166, 167}, {{112, 0}, {111, 0}});
    add({1, 2}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    std::map<int, std::vector<std::pair<int, int>>> actual;
    std::map<int, std::string> letters;
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& r = spacegroupSettings[i];
        actual[r.number].push_back({r.settingCode, r.originChoice});
        // One letter is appended for each row, so the string gives both the number of rows and the
        // order of their lattices.
        letters[r.number].push_back(r.fullSymbol[0]);
    }
    int rows = 0;
    for (int n = 1; n <= 230; ++n) {
        const auto it = expected.find(n);
        // A number without an entry is expected to have exactly one row, with code 0 and origin 0.
        const std::vector<std::pair<int, int>> want =
            it == expected.end() ? std::vector<std::pair<int, int>>{{0, 0}} : it->second;
        EXPECT_EQ(actual[n], want) << "number " << n;
        rows += static_cast<int>(want.size());
    }
    // The total also catches rows that the loop doesn't look at, such as one whose number lies
    // outside 1 to 230.
    EXPECT_EQ(rows, spacegroupSettingCount);
    EXPECT_EQ(letters[1], "PABCIF");
    EXPECT_EQ(letters[2], "PABCIF");
    EXPECT_EQ(letters[5], "CAIFABIFBCIF");
    EXPECT_EQ(letters[9], "CAIFABIFBCIF");
    EXPECT_EQ(letters[15], "CAIIFABIFBCIF");
    EXPECT_EQ(letters[20], "CCBBAA");
    EXPECT_EQ(letters[21], "CAB");
    EXPECT_EQ(letters[35], "CBA");
    EXPECT_EQ(letters[38], "ABACCB");
    EXPECT_EQ(letters[43], "FFF");
    EXPECT_EQ(letters[46], "IIIIII");
    EXPECT_EQ(letters[68], "CCCCBBBBAAAA");
    EXPECT_EQ(letters[166], "RR");
}

TEST(SpacegroupTable, ExampleRows) {
    struct Example {
        int number;
        const char* schoenflies;
        const char* shortSymbol;
        const char* fullSymbol;
        int code;
        std::vector<std::int32_t> ops;
    };
    const Example examples[] = {
        {1, "C1(1)", "P 1", "P 1", 0, {0x000204}},
        {14, "C2h(5)", "P 21/c", "P 1 21/c 1", 21, {0x000204, 0x014245, 0x010305, 0x004344}},
        {143, "C3(1)", "P 3", "P 3", 0, {0x000204, 0x030604, 0x070104}},
        {146, "C3(4)", "R 3", "R 3", 112, {0x000204, 0x030604, 0x070104}},
        {146, "C3(4)", "R 3", "R 3", 111, {0x000204, 0x040002, 0x020400}},
    };
    for (const Example& e : examples) {
        // The examples are rows without an origin choice. Number 146 appears with both of its
        // codes, so the same symbol is checked with two different operator lists.
        const int i = rowIndex(e.number, e.code, 0);
        ASSERT_GE(i, 0) << e.number;
        const SpacegroupSettingRec& r = spacegroupSettings[i];
        EXPECT_STREQ(r.schoenflies, e.schoenflies);
        EXPECT_STREQ(r.shortSymbol, e.shortSymbol);
        EXPECT_STREQ(r.fullSymbol, e.fullSymbol);
        // Only the used slots are compared, and in order: the table's sequence of operators is
        // part of what is expected here.
        EXPECT_EQ(std::vector<std::int32_t>(r.operators, r.operators + r.operatorCount), e.ops);
    }
    // The texts of the examples decode as the tables say.
    EXPECT_EQ(symmetryOperatorTextForCode(0x000204), "   +x       +y       +z  ");
    // The six hex digits form three pairs, one for each coordinate: 0x014245 is 01, 42 and 45,
    // read as -x, 1/2+y and 1/2-z. In a pair the first digit selects the translation, here 4 for
    // 1/2 and 0 for none, and the second the signed axis.
    EXPECT_EQ(symmetryOperatorTextForCode(0x014245), "   -x    1/2+y    1/2-z  ");
    EXPECT_EQ(symmetryOperatorTextForCode(0x004344), "   +x    1/2-y    1/2+z  ");
    // One digit can also stand for a difference of axes: the middle pair 06 gives +x-y, as needed
    // for threefold axes on hexagonal cells.
    EXPECT_EQ(symmetryOperatorTextForCode(0x030604), "   -y       +x-y     +z  ");
    EXPECT_STREQ(spacegroupSettings[rowIndex(227, 0, 2)].fullSymbol, "F 41/d -3 2/m");
    EXPECT_STREQ(spacegroupSettings[rowIndex(62, 101, 0)].fullSymbol, "P 21/n 21/m 21/a");
    EXPECT_EQ(spacegroupSettings[rowIndex(227, 0, 1)].operatorCount, 48);
}

TEST(SpacegroupTable, OperatorCodesSurviveTheirTexts) {
    for (int i = 0; i < spacegroupSettingCount; ++i)
        for (int k = 0; k < spacegroupSettings[i].operatorCount; ++k) {
            const std::int32_t code = spacegroupSettings[i].operators[k];
            const std::string text = symmetryOperatorTextForCode(code);
            // Each text is padded to the same 25 characters, so the three parts stand at fixed
            // columns. An operator with a wide part, such as +x-y, uses up blanks instead of
            // lengthening the text.
            ASSERT_EQ(text.size(), 25u);
            ASSERT_EQ(symmetryOperatorCodeForText(text), code) << text;
        }
    // The order of the two axes in a part is free: -y+x gets the same digit 6 as +x-y, and +y-x
    // the digit 7.
    EXPECT_EQ(symmetryOperatorCodeForText("   -y+x     +y-x     +z  "), 0x060704);
    EXPECT_EQ(symmetryOperatorCodeForText("1/8+q"), 0); // unmatched parts count as none and +x
    // The translation 1/2 sets the digit 4 of the first pair. The axis is missing there and the
    // other two parts are absent, so these digits stay at 0.
    EXPECT_EQ(symmetryOperatorCodeForText("1/2"), 0x400000);
}

TEST(SpacegroupTable, EveryRowIsFoundByItsOwnSymbols) {
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        SCOPED_TRACE(row.fullSymbol);
        const std::set<ExactOp> group = groupSet(row);
        for (const char* symbol : {row.shortSymbol, row.fullSymbol}) {
            // Some rows have no short symbol, because the symbol they would bear names another
            // setting.
            if (!*symbol) continue;
            // With the row's own origin and code as filters the search must reach the same group,
            // though not necessarily the same row; hence the operator sets are compared and not
            // the indices.
            const int found = spacegroupIndexForSymbol(symbol, row.originChoice, row.settingCode);
            ASSERT_GE(found, 0) << symbol;
            EXPECT_EQ(groupSet(spacegroupSettings[found]), group) << symbol;
            // without filters the symbol still names the same group, up to the
            // origin choice and the axes of a rhombohedral group; the ba-c, a-cb
            // and -cba settings of P 2 2 21 and C 2 2 21 share their symbols with
            // the abc, bca and cab ones, which the symbols name
            const int any = spacegroupIndexForSymbol(symbol, 0, 0);
            EXPECT_EQ(spacegroupSettings[any].number, row.number);
            const bool sharedSymbol =
                (row.number == 17 || row.number == 20) &&
                (row.settingCode == 102 || row.settingCode == 103 || row.settingCode == 105);
            if (sharedSymbol) {
                // The codes pair up as 102 with 101, 103 with 104 and 105 with 106: the first of
                // each pair is reached only by its code, the second by the symbol alone.
                const int named = row.settingCode == 102 ? 101 : row.settingCode == 103 ? 104 : 106;
                EXPECT_EQ(any, rowIndex(row.number, named, 0)) << symbol;
                // The two settings must really differ, otherwise the exception made for them would
                // hide nothing and could be dropped.
                EXPECT_NE(groupSet(spacegroupSettings[any]), group) << symbol;
            } else if (row.originChoice == 0 && row.settingCode < 111) {
                EXPECT_EQ(groupSet(spacegroupSettings[any]), group) << symbol;
            }
        }
        // Rows without a Schoenflies symbol are passed over. For the others only the number is
        // compared, since the symbol names the space-group type and not a setting.
        if (row.schoenflies[0]) {
            EXPECT_EQ(spacegroupSettings[spacegroupIndexForSchoenfliesSymbol(row.schoenflies, 0, 0)].number,
                      row.number);
        }
        EXPECT_GE(spacegroupIndexForNumber(std::to_string(row.number), row.originChoice, row.settingCode), 0);
    }
}

TEST(SpacegroupTable, DetectsEveryStandardSettingFromShuffledOperators) {
    // The seed is fixed, so a failure comes back on the next run with the same shuffled lists.
    std::mt19937 random(1234);
    int tested = 0;
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        const bool standard =
            i == 0 || spacegroupSettings[i - 1].number != row.number || row.originChoice == 2;
        // A row is taken if it is the first of its number or has origin choice 2. Testing i == 0
        // first keeps the comparison with the previous row from reading before the table.
        if (!standard) continue;
        SCOPED_TRACE(row.fullSymbol);
        std::vector<ExactOp> ops = fullGroup(row);
        // The shuffle starts at the second operator, so the identity stays in front while the
        // centring copies mix with the rest.
        std::shuffle(ops.begin() + 1, ops.end(), random);
        const std::vector<std::string> texts = operatorTexts(ops);
        char lattice = 0;
        std::string symbol;
        // Starting from −1, which is no origin choice, shows that the detection sets the value
        // even when the answer is 0.
        int origin = -1;
        ASSERT_EQ(detectSpacegroupFromOperators(texts, lattice, symbol, origin), 1);
        EXPECT_EQ(origin, row.originChoice);
        EXPECT_EQ(lattice, row.fullSymbol[0]);
        int found = -1;
        // The lookup may rewrite its text, so it gets a copy and the detected symbol stays intact
        // for the messages.
        std::string lookup = symbol;
        ASSERT_EQ(lookupSpacegroupSymbol(lookup, origin, 0, found), 1) << symbol;
        EXPECT_EQ(groupSet(spacegroupSettings[found]), groupSet(row)) << symbol;
        ++tested;
    }
    // The 230 first rows are joined by the rows of origin 2: one for each of 8 groups such as 48
    // and 227, three each for 50 and 59, six for 68 and one for each of 13 tetragonal groups.
    // Without this count a change in the selection could quietly shrink the test.
    EXPECT_EQ(tested, 230 + 8 + 3 + 3 + 6 + 13);
}

// The settings of P 2 2 21, C 2 2 21 and F d d 2: each keeps its own operators
// (coset representatives, computed with cctbx by changing the basis of the
// standard setting and checked against the Hall symbols P 2c 2, P 2a 2a,
// P 2 2b, A 2a 2a, B 2 2b, F -2d 2 and F -2d -2d).
TEST(SpacegroupTable, OrthorhombicSettingsHaveTheirOwnOperators) {
    struct Setting {
        int number, code;
        const char* fullSymbol;
        std::vector<const char*> ops;
    };
    // Codes 101 and 102 of number 17 share a symbol but not their operators: in the first the 1/2
    // along z belongs to -x,y and in the second to x,-y. Moving the origin by 1/4 along z turns
    // one into the other: for x,-y,-z the shift gives −6 − 6 = −12, that is 1/2.
    const Setting settings[] = {
        {17, 101, "P 2 2 21", {"x,y,z", "x,-y,-z", "-x,y,-z+1/2", "-x,-y,z+1/2"}},
        {17, 102, "P 2 2 21", {"x,y,z", "x,-y,-z+1/2", "-x,y,-z", "-x,-y,z+1/2"}},
        {17, 103, "P 2 21 2", {"x,y,z", "x,-y,-z", "-x,y+1/2,-z", "-x,-y+1/2,z"}},
        {17, 104, "P 2 21 2", {"x,y,z", "x,-y+1/2,-z", "-x,y+1/2,-z", "-x,-y,z"}},
        {17, 105, "P 21 2 2", {"x,y,z", "x+1/2,-y,-z", "-x+1/2,y,-z", "-x,-y,z"}},
        {17, 106, "P 21 2 2", {"x,y,z", "x+1/2,-y,-z", "-x,y,-z", "-x+1/2,-y,z"}},
        {20, 101, "C 2 2 21", {"x,y,z", "x,-y,-z", "-x,y,-z+1/2", "-x,-y,z+1/2"}},
        {20, 102, "C 2 2 21", {"x,y,z", "x,-y,-z+1/2", "-x,y,-z", "-x,-y,z+1/2"}},
        {20, 103, "B 2 21 2", {"x,y,z", "x,-y,-z", "-x,y+1/2,-z", "-x,-y+1/2,z"}},
        {20, 104, "B 2 21 2", {"x,y,z", "x,-y+1/2,-z", "-x,y+1/2,-z", "-x,-y,z"}},
        {20, 105, "A 21 2 2", {"x,y,z", "x+1/2,-y,-z", "-x+1/2,y,-z", "-x,-y,z"}},
        {20, 106, "A 21 2 2", {"x,y,z", "x+1/2,-y,-z", "-x,y,-z", "-x+1/2,-y,z"}},
        {43, 101, "F d d 2", {"x,y,z", "-x,-y,z", "-x+1/4,y+1/4,z+1/4", "x+1/4,-y+1/4,z+1/4"}},
        {43, 104, "F d 2 d", {"x,y,z", "-x,y,-z", "-x+1/4,y+1/4,z+1/4", "x+1/4,y+1/4,-z+1/4"}},
        {43, 106, "F 2 d d", {"x,y,z", "x,-y,-z", "x+1/4,-y+1/4,z+1/4", "x+1/4,y+1/4,-z+1/4"}},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(s.fullSymbol) + " code " + std::to_string(s.code));
        const int i = rowIndex(s.number, s.code, 0);
        ASSERT_GE(i, 0);
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        EXPECT_STREQ(row.fullSymbol, s.fullSymbol);
        int m = 0;
        std::array<VectorRec, 4> centring;
        // The lattice letter comes from the expected symbol and not from the row, so a wrong
        // letter in the table shows up as a different set.
        latticeCentringVectors(s.fullSymbol[0], m, centring);
        std::set<ExactOp> expected;
        for (const char* text : s.ops)
            for (int c = 0; c < m; ++c) {
                SymmetryOperatorRec rec;
                symmetryOperatorRecFromText(text, rec);
                for (int k = 0; k < 3; ++k)
                    rec.translation[k] += centring[static_cast<std::size_t>(c)].xyz[k];
                expected.insert(exact(rec));
            }
        // Representatives that differ by a centring vector lead to the same set once all vectors
        // are added, so the listed texts needn't be the ones the table holds.
        EXPECT_EQ(groupSet(row), expected);
        // Found by its own symbol and setting code.
        EXPECT_EQ(spacegroupIndexForSymbol(s.fullSymbol, 0, s.code), i);
    }
}

// Blanks, tabs and control bytes are left out when a text is compared with the
// table's symbols; a byte from 0x80 up is part of a character and never a blank.
TEST(SpacegroupSymbols, OnlyBlanksAndControlBytesAreLeftOut) {
    const int p21c = spacegroupIndexForSymbol("P 21/c", 0, 0);
    ASSERT_GE(p21c, 0);
    ASSERT_EQ(spacegroupSettings[p21c].number, 14);
    // More than a million blanks before the symbol and as many tabs behind it must leave the
    // result unchanged: the length of the text is not what limits a match.
    const std::string longBlanks = std::string(1 << 20, ' ') + "P 21/c" + std::string(1 << 20, '\t');
    // An index of −1 means that the text names no row. Two literals below are split after \xA0
    // because a hex escape takes in every hex digit that follows, and the 21 of the symbol would
    // become part of it.
    const struct {
        const char* what;
        std::string text;
        int index;
    } cases[] = {
        {"blanks inside", "P 2 1 / c", p21c},
        {"tab and control byte", "P\t21/c\x01", p21c},
        {"a megabyte of blanks about it", longBlanks, p21c},
        {"e acute in UTF-8 about it", "\xC3\xA9P 21/c\xC3\xA9", -1},
        {"no-break space in Latin-1",
         "P\xA0"
         "21/c",
         -1},
        {"no-break space in UTF-8",
         "P\xC2\xA0"
         "21/c",
         -1},
        {"em dash", "P 21/c \xE2\x80\x94", -1},
        {"more than any table symbol", "P 21/c" + std::string(1 << 20, 'x'), -1},
        {"nothing but blanks", std::string(64, ' '), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(spacegroupIndexForSymbol(c.text, 0, 0), c.index);
        std::string text = c.text;
        int index = -1;
        // The general lookup must agree with the direct search on what counts as a match; it
        // reports 1 or 0 and hands the row over through its last argument.
        EXPECT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), c.index >= 0 ? 1 : 0);
    }
    // An alias is compared the same way.
    EXPECT_EQ(spacegroupIndexForAlias("\xC3\xA9P 21/c\xC3\xA9", 0), -1);
}

// A symbol that two settings share names the first of them in the order of
// International Tables (abc, ba-c, cab, -cba, bca, a-cb).
TEST(SpacegroupSymbols, SharedSymbolNamesTheFirstSetting) {
    const std::tuple<const char*, int, int> cases[] = {
        {"P 2 2 21", 17, 101}, {"P 21 2 2", 17, 106}, {"P 2 21 2", 17, 104}, {"C 2 2 21", 20, 101},
        {"A 21 2 2", 20, 106}, {"B 2 21 2", 20, 104}, {"F 2 d d", 43, 106},  {"F d 2 d", 43, 104},
    };
    for (const auto& [symbol, number, code] : cases) {
        SCOPED_TRACE(symbol);
        const int named = rowIndex(number, code, 0);
        ASSERT_GE(named, 0);
        EXPECT_EQ(spacegroupIndexForSymbol(symbol, 0, 0), named);
        // The row that the symbol names is the one that carries it as short symbol; the row with
        // the same full symbol has an empty one, as checked at the end.
        EXPECT_STREQ(spacegroupSettings[named].shortSymbol, symbol);
        int index = -1;
        std::string text = symbol;
        ASSERT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 1);
        EXPECT_EQ(index, named);
        int origin = 0;
        std::string typed = symbol;
        // With its blanks removed the symbol has to be recognised and then written out with them
        // again, so \"P2221\" must come back as \"P 2 2 21\".
        typed.erase(std::remove(typed.begin(), typed.end(), ' '), typed.end());
        ASSERT_EQ(normalizeSpacegroupSymbol(typed, origin), 1);
        EXPECT_EQ(typed, symbol);
        std::vector<std::string> texts;
        char lattice = 0;
        int count = 0;
        text = symbol;
        ASSERT_EQ(symmetryOperatorTextsForSpacegroupSymbol(text, 0, lattice, count, texts, 90, 90, 90), 1);
        const SpacegroupSettingRec& row = spacegroupSettings[named];
        // The count is that of the row alone: the texts leave out the centring copies, and the
        // lattice letter is returned next to them. For C 2 2 21 that makes 4 and not 8.
        ASSERT_EQ(count, row.operatorCount);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(texts[static_cast<std::size_t>(k)], symmetryOperatorTextForCode(row.operators[k]));
    }
    // The other setting is reached through its setting code and has no short symbol.
    EXPECT_EQ(spacegroupIndexForSymbol("P 2 21 2", 0, 103), rowIndex(17, 103, 0));
    // These settings keep their full symbol but have no short one, so a search without a code
    // can't end at them through it.
    EXPECT_STREQ(spacegroupSettings[rowIndex(17, 103, 0)].shortSymbol, "");
    EXPECT_STREQ(spacegroupSettings[rowIndex(17, 102, 0)].shortSymbol, "");
    EXPECT_STREQ(spacegroupSettings[rowIndex(20, 105, 0)].shortSymbol, "");
}

// Whatever row a list of operators comes from, the symbol and origin that the
// detections report give back those operators (seen from the reported shift).
TEST(SpacegroupTable, DetectedSymbolsGiveBackTheOperators) {
    int shiftedRows = 0;
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        SCOPED_TRACE(std::string(row.fullSymbol) + " code " + std::to_string(row.settingCode) + "/" +
                     std::to_string(row.originChoice));
        const std::vector<ExactOp> ops = fullGroup(row);
        const std::vector<std::string> texts = operatorTexts(ops);
        char lattice = 0;
        std::string symbol;
        int origin = -1;
        std::array<int, 3> s = {0, 0, 0};
        // The plain detection is tried first and needs the operators exactly as a row has them.
        // Only if it fails is an origin shift searched for; otherwise s stays 0 and the comparison
        // below is made without moving anything.
        if (!detectSpacegroupFromOperators(texts, lattice, symbol, origin)) {
            VectorRec shift = zeroVectorRec();
            ASSERT_EQ(detectSpacegroupWithOriginShift(texts, lattice, symbol, origin, shift), 1);
            for (int k = 0; k < 3; ++k)
                s[static_cast<std::size_t>(k)] = static_cast<int>(std::lround(shift.xyz[k] * 24));
            ++shiftedRows;
        }
        // The setting code is passed on only for rhombohedral groups, whose symbol is the same on
        // both kinds of axes. For other rows the symbol and origin have to be enough by
        // themselves.
        const int found =
            spacegroupIndexForSymbol(symbol, origin, row.settingCode >= 111 ? row.settingCode : 0);
        ASSERT_GE(found, 0) << symbol;
        // The shift is applied to the detected row and not to the input, so its direction is
        // tested too: the reported origin is the place from which the row's operators look like
        // the given ones.
        const auto back = shifted(fullGroup(spacegroupSettings[found]), s);
        EXPECT_EQ(std::set<ExactOp>(back.begin(), back.end()), std::set<ExactOp>(ops.begin(), ops.end()))
            << symbol;
    }
    // ba-c, a-cb and -cba of P 2 2 21 and C 2 2 21 are found as the named settings moved.
    EXPECT_EQ(shiftedRows, 6);
}

TEST(SpacegroupTable, DetectsGroupsSeenFromAnotherOrigin) {
    struct Case {
        int number, code, origin;
        std::array<int, 3> shift; // 24ths
    };
    const Case cases[] = {
        {62, 101, 0, {3, 6, 0}},    // P n m a moved by (1/8, 1/4, 0)
        {83, 30, 0, {6, 0, 0}},     // P 4/m: fourfold axes are not diagonal
        {194, 0, 0, {8, 16, 6}},    // P 63/m m c with threefold axes
        {86, 30, 2, {6, 6, 6}},     // P 42/n
        {227, 0, 2, {3, 3, 3}},     // F d -3 m, 192 operators
        {143, 0, 0, {18, 0, 0}},    // P 3 moved by 3/4, outside the first grid
        {167, 111, 0, {12, 12, 12}} // R -3 c on rhombohedral axes
    };
    std::mt19937 random(99);
    for (const Case& c : cases) {
        const SpacegroupSettingRec& row = spacegroupSettings[rowIndex(c.number, c.code, c.origin)];
        SCOPED_TRACE(row.fullSymbol);
        // For P n m a and the shift (3, 6, 0), the inversion gets the translation (−6, −12, 0),
        // that is 3/4, 1/2, 0. The list is then no longer that of the row, and the shift has to be
        // found from the texts.
        std::vector<ExactOp> ops = shifted(fullGroup(row), c.shift);
        std::shuffle(ops.begin() + 1, ops.end(), random);
        const std::vector<std::string> texts = operatorTexts(ops);
        char lattice = 0;
        std::string symbol;
        int origin = -1;
        VectorRec shift = makeVectorRec(-1, -1, -1);
        ASSERT_EQ(detectSpacegroupWithOriginShift(texts, lattice, symbol, origin, shift), 1);
        EXPECT_EQ(lattice, row.fullSymbol[0]);
        // The detected row seen from the returned shift gives back the input.
        const int found = spacegroupIndexForSymbol(symbol, origin, c.code == 111 ? 111 : 0);
        ASSERT_GE(found, 0) << symbol;
        const std::array<int, 3> s = {static_cast<int>(std::lround(shift.x * 24)),
                                      static_cast<int>(std::lround(shift.y * 24)),
                                      static_cast<int>(std::lround(shift.z * 24))};
        // The shift has to lie on the grid of 24ths; otherwise the rounding above would hide an
        // error and the integer comparison below would mean little.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shift.xyz[k] * 24, s[static_cast<std::size_t>(k)], 1e-9);
        // The found shift isn't compared with the one put in, because several origins can give the
        // same operators. What counts is that the detected row and the returned shift together
        // restore the input.
        const auto back = shifted(fullGroup(spacegroupSettings[found]), s);
        EXPECT_EQ(std::set<ExactOp>(back.begin(), back.end()), std::set<ExactOp>(ops.begin(), ops.end()))
            << symbol << " shift " << shift.x << " " << shift.y << " " << shift.z;
    }
}

TEST(SpacegroupTable, TooManyOperatorsFailBothDetections) {
    // The limit is 192, four centring vectors times 48 operators, and this list has one entry
    // more. The entries are all the identity, so repeated texts count towards the limit.
    std::vector<std::string> texts(193, "   +x       +y       +z  ");
    char lattice = 0;
    std::string symbol;
    int origin = 0;
    VectorRec shift;
    // The capture has to be ended by GetCapturedStderr before the messages can be compared. It
    // covers both calls, so one line from each is expected in the text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(detectSpacegroupFromOperators(texts, lattice, symbol, origin), 0);
    EXPECT_EQ(detectSpacegroupWithOriginShift(texts, lattice, symbol, origin, shift), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error - more than 192 unique symmetry positions encountered! (ltyp = P)\n"
                   "Error - more than 192 unique symmetry positions encountered! (ltyp = P)\n");
}

TEST(SpacegroupSymbols, Normalize) {
    struct Case {
        const char* text;
        int originIn;
        int result;
        const char* out;
        int originOut;
    };
    // The inputs cover symbols without blanks, numbers, Schoenflies symbols, subscripts written as
    // 4_2 or 4(2), and a trailing origin remark. The remark gives 2 for F d -3 m but 0 for P 21/c,
    // which has no choice of origin; likewise an incoming 7 for P 1 becomes 0.
    const Case cases[] = {
        {"p21/c", 0, 1, "P 21/c", 0},
        {"14", 0, 1, "P 21/c", 0},
        {"C2h(5)", 0, 1, "P 21/c", 0},
        {"d2h(16)", 0, 1, "P n m a", 0},
        {"F d -3 m [origin 2]", 0, 1, "F d -3 m", 2},
        {"P 21/c [origin 2]", 0, 1, "P 21/c", 0},
        {"Fm3m", 0, 1, "F m -3 m", 0},
        {"P 4_2/M", 0, 1, "P 42/m", 0},
        {"P 4(2)/m", 0, 1, "P 42/m", 0},
        {"X 1", 0, 0, "X 1", 0},
        {"D2h(99)", 0, 0, "D2h(99)", 0},
        {"P 1", 7, 1, "P 1", 0},
        {"I 41/a m d", 1, 1, "I 41/a m d", 1},
        {"", 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int origin = c.originIn;
        EXPECT_EQ(normalizeSpacegroupSymbol(text, origin), c.result) << c.text;
        // The text is compared for accepted symbols only; the origin is checked in either case, so
        // a refusal must leave the expected value there as well.
        if (c.result) {
            EXPECT_EQ(text, c.out) << c.text;
        }
        EXPECT_EQ(origin, c.originOut) << c.text;
    }
    // Long texts are read safely.
    std::string longText = "P " + std::string(5000, 'm');
    int origin = 0;
    // The 5002 characters start like a symbol and name none, so the answer is 0 however much text
    // follows.
    EXPECT_EQ(normalizeSpacegroupSymbol(longText, origin), 0);
}

// Runs of blanks and tabs normalise in one call: a second call changes
// nothing, for P 1 1 2 (a row without a short symbol, which keeps the text)
// as for rows that have one.
TEST(SpacegroupSymbols, NormalizeIsAFixedPoint) {
    struct Case {
        const char* text;
        int result;
        const char* out;
    };
    // The row P 1 1 2 has no short symbol to be replaced by, so the blanks within the text itself
    // have to be tidied. \"p112\" comes out as \"P 112\", since nothing tells where further blanks
    // belong.
    const Case cases[] = {
        {"P 1 1 2", 1, "P 1 1 2"},
        {"P 1 1 2 ", 1, "P 1 1 2"},
        {"P 1 1 2  ", 1, "P 1 1 2"},
        {"P 1 1 2 \t \t", 1, "P 1 1 2"},
        {"P  1   1 2", 1, "P 1 1 2"},
        {"P\t1\t\t1 2", 1, "P 1 1 2"},
        {"p112   ", 1, "P 112"},
        {"P 1 1 2   [origin 2]", 1, "P 1 1 2"},
        {"P 21/c    ", 1, "P 21/c"},
        {"P  21 / c", 1, "P 21/c"},
        {"F\tm -3   m\t", 1, "F m -3 m"},
        {"14   ", 1, "P 21/c"},
        // A leading blank is not read as a symbol and the text stays.
        {"  P 1 1 2", 0, "  P 1 1 2"},
        {"\tP 21/c", 0, "\tP 21/c"},
        // Not a symbol: blanks are tidied all the same.
        {"P q  r   ", 0, "P q r"},
        {"P   \t ", 0, "P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        std::string text = c.text;
        int origin = 0;
        EXPECT_EQ(normalizeSpacegroupSymbol(text, origin), c.result);
        EXPECT_EQ(text, c.out);
        std::string again = text;
        int originAgain = origin;
        // The second call starts from the text and origin that the first one left. It must return
        // the same result, so a refused text has to be refused again.
        EXPECT_EQ(normalizeSpacegroupSymbol(again, originAgain), c.result);
        EXPECT_EQ(again, text);
        EXPECT_EQ(originAgain, origin);
    }
    // Every short and full symbol of the tables, with its blanks doubled and a
    // tail of blanks, reads back to a text that is its own normal form.
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        for (const char* symbol : {spacegroupSettings[i].shortSymbol, spacegroupSettings[i].fullSymbol}) {
            // An empty short symbol would leave only the blank tail, which names no row.
            if (*symbol == '\0') continue;
            std::string text;
            // Each blank becomes two and other characters are copied, so P 21/c turns into a text
            // with two blanks after the P, followed by the mixed tail of blanks and a tab.
            for (const char* p = symbol; *p; ++p) text += *p == ' ' ? std::string("  ") : std::string(1, *p);
            text += " \t ";
            SCOPED_TRACE(text);
            int origin = 0;
            ASSERT_EQ(normalizeSpacegroupSymbol(text, origin), 1);
            // No pair of blanks may be left, neither from the doubled ones inside nor from the
            // tail.
            EXPECT_EQ(text.find("  "), std::string::npos);
            std::string again = text;
            // The origin isn't reset, so the value the first call returned must be accepted as
            // input by the second.
            ASSERT_EQ(normalizeSpacegroupSymbol(again, origin), 1);
            EXPECT_EQ(again, text);
        }
    }
}

TEST(SpacegroupSymbols, LookupRewritesTheText) {
    int index = -1;
    std::string text = "P21/c";
    ASSERT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 1);
    // The text is given back in the table's spelling. Typed without its blank the symbol returns
    // as the full one, while the exact short symbol in the next case stays as it is.
    EXPECT_EQ(text, "P 1 21/c 1");
    text = "P 21/c";
    ASSERT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 1);
    EXPECT_EQ(text, "P 21/c");
    text = "225";
    ASSERT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 1);
    EXPECT_EQ(text, "F m -3 m");
    text = "Oh(7)";
    ASSERT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 1);
    EXPECT_EQ(text, "F d -3 m");
    // Number 227 has two rows; without a filter the first of them, with origin choice 1, is taken.
    EXPECT_EQ(spacegroupSettings[index].originChoice, 1);
    text = "Oh(7)"; // the Schoenflies symbol is on the first row only
    EXPECT_EQ(lookupSpacegroupSymbol(text, 2, 0, index), 0);
    text = "Q 7";
    EXPECT_EQ(lookupSpacegroupSymbol(text, 0, 0, index), 0);
    // After a failed lookup the caller still has the text that was typed.
    EXPECT_EQ(text, "Q 7");
    // The alias lacks the minus sign of the threefold axis, the older way to write this symbol,
    // and leads to the single row of number 230.
    EXPECT_EQ(spacegroupIndexForAlias("I a 3 d", 0), rowIndex(230, 0, 0));
    // The parentheses belong to the Schoenflies symbol: without them the search finds nothing and
    // returns −1.
    EXPECT_EQ(spacegroupIndexForSchoenfliesSymbol("Oh10", 0, 0), -1);
}

TEST(SpacegroupSymbols, SystemsAxesShiftsAndTexts) {
    int system = 0;
    std::string text = "R -3 m";
    // The symbol R -3 m fits both kinds of axes, so the cell angles decide: three angles near 60
    // give system 6, the rhombohedral cell, and 90, 90, 120 give 5. The angles need not be equal
    // to the last digit.
    EXPECT_EQ(crystalSystemForSpacegroupSymbol(text, 0, system, 60.2, 59.9, 60.4), 1);
    EXPECT_EQ(system, 6);
    // The text is set anew before each call, because the call takes it by a changeable reference.
    text = "R -3 m";
    crystalSystemForSpacegroupSymbol(text, 0, system, 90, 90, 120);
    EXPECT_EQ(system, 5);
    text = "P 63/m m c";
    crystalSystemForSpacegroupSymbol(text, 0, system, 90, 90, 120);
    EXPECT_EQ(system, 7);
    text = "nonsense";
    EXPECT_EQ(crystalSystemForSpacegroupSymbol(text, 0, system, 90, 90, 90), 0);
    // A symbol that isn't found sets the system to 1, so the 7 from the call before doesn't
    // linger.
    EXPECT_EQ(system, 1);
    // With a row index no angles are needed, as the setting code already tells the axes: 111 gives
    // 6 and 112 gives 5.
    EXPECT_EQ(crystalSystemForSpacegroupIndex(rowIndex(166, 111, 0)), 6);
    EXPECT_EQ(crystalSystemForSpacegroupIndex(rowIndex(166, 112, 0)), 5);

    char axis = 0;
    EXPECT_EQ(uniqueAxisForSpacegroupSymbol("P 21/c", axis), 1);
    EXPECT_EQ(axis, 'b');
    EXPECT_EQ(uniqueAxisForSpacegroupSymbol("P 1 1 21/a", axis), 1);
    EXPECT_EQ(axis, 'c');
    EXPECT_EQ(uniqueAxisForSpacegroupSymbol("P 1", axis), 0);
    // Forty letters are far more than a symbol has; the answer is 0, as for a group without a
    // unique axis.
    EXPECT_EQ(uniqueAxisForSpacegroupSymbol(std::string(40, 'P'), axis), 0);

    VectorRec shift;
    EXPECT_EQ(originShiftForSpacegroupSymbol("F d -3 m", shift), 1);
    // The shift between the two origins of this group is an eighth of the cell, here with a
    // negative sign.
    EXPECT_DOUBLE_EQ(shift.x, -0.125);
    EXPECT_EQ(originShiftForSpacegroupSymbol("Fd3m", shift), 1);
    EXPECT_EQ(originShiftForSpacegroupSymbol("P 21/c", shift), 0);
    // A number is not taken for a symbol by this function, although 227 is the same group as in
    // the first call.
    EXPECT_EQ(originShiftForSpacegroupSymbol("227", shift), 0);

    std::string setting;
    EXPECT_EQ(settingTextForCode(105, setting), 1);
    EXPECT_EQ(setting, "Cell choice [c b a]");
    // Code 24 does occur in the table, for number 15, yet no text belongs to it; having a row
    // doesn't imply having a text.
    EXPECT_EQ(settingTextForCode(24, setting), 0);

    std::string schoenflies, full;
    int number = 0, count = 0;
    text = "P n m a";
    ASSERT_EQ(spacegroupInfoForSymbol(text, schoenflies, full, 0, 0, number, system, count), 1);
    EXPECT_EQ(schoenflies, "D2h(16)");
    EXPECT_EQ(full, "P 21/n 21/m 21/a");
    EXPECT_EQ(number, 62);
    EXPECT_EQ(system, 3);
    // The count is the eight operators of the point group; a P lattice adds none to them.
    EXPECT_EQ(count, 8);

    int m = 0;
    std::array<VectorRec, 4> v;
    latticeCentringVectors('R', m, v);
    EXPECT_EQ(m, 3);
    EXPECT_DOUBLE_EQ(v[1].x, 2.0 / 3);
    // R centring uses three of the four vectors, and the slot left over is zero rather than
    // holding an old value.
    EXPECT_DOUBLE_EQ(v[3].x, 0.0);
    latticeCentringVectors('Q', m, v);
    // An unknown letter counts as a lattice without centring, with a single vector.
    EXPECT_EQ(m, 1);
}

TEST(SpacegroupOperators, TextsForASymbol) {
    std::string text = "R 3";
    char lattice = 0;
    int count = 0;
    std::vector<std::string> texts;
    ASSERT_EQ(symmetryOperatorTextsForSpacegroupSymbol(text, 0, lattice, count, texts, 70, 70, 70), 1);
    EXPECT_EQ(count, 3);
    // Equal angles of 70 select the rhombohedral axes, where the threefold axis permutes the
    // coordinates. With 90, 90, 120 the same symbol gives the hexagonal form -y, +x-y.
    EXPECT_EQ(texts[1], "   +z       +x       +y  ");
    ASSERT_EQ(symmetryOperatorTextsForSpacegroupSymbol(text, 0, lattice, count, texts, 90, 90, 120), 1);
    EXPECT_EQ(texts[1], "   -y       +x-y     +z  ");
    EXPECT_EQ(lattice, 'R');
    text = "";
    EXPECT_EQ(symmetryOperatorTextsForSpacegroupSymbol(text, 0, lattice, count, texts, 90, 90, 90), 0);
    // A failed call clears the letter and the count, which still held R and 3 from the call
    // before.
    EXPECT_EQ(lattice, 0);
    EXPECT_EQ(count, 0);
}

TEST(SpacegroupOperators, NormalizesDecimalOperators) {
    // Decimals are matched with nearby fractions and translations brought into the range from 0 to
    // 1: −0.6667 becomes 1/3 and 0.4167 becomes 5/12. A part that is too wide for its column, such
    // as 1/10+z, takes up blanks that follow it.
    const std::pair<const char*, const char*> cases[] = {
        {"x, y+0.5, -z+0.25", "   +x    1/2+y    1/4-z  "},
        {"-x, -y, z-0.5", "   -x       -y    1/2+z  "},
        {"x y z", "   +x       +y       +z  "},
        {"X+0.3333,Y-0.6667,z+0.16667", "1/3+x    1/3+y    1/6+z  "},
        {"x+1/12, y+5/12, -z-1/4", "1/12+x   5/12+y   3/4-z  "},
        {"x+0.08333,y+0.4167,z+0.1", "1/12+x   5/12+y   1/10+z "},
        {"-x+y,y+3/2,z", "   -x+y  1/2+y       +z  "},
        {"x-y,x,z+0.16667", "   +x-y     +x    1/6+z  "},
    };
    for (const auto& [in, out] : cases) {
        const std::string text = normalizeSymmetryOperatorText(in);
        EXPECT_EQ(text, out) << in;
        // and it reads back as the operator the input means
        SymmetryOperatorRec a, b;
        symmetryOperatorRecFromText(text, a);
        // The input is also read directly, without the normalised text, to give the operator to
        // compare with.
        TWSymmetryOperator op(in);
        b = op.symmetryOperatorRec();
        for (int i = 0; i < 3; ++i) {
            // Subtracting the floor removes whole cells, so −0.6667 and 1/3 can be compared. The
            // tolerance leaves room for the step from a short decimal to its fraction, about 3e-5
            // for 0.4167.
            EXPECT_NEAR(a.translation[i] - std::floor(a.translation[i]),
                        b.translation[i] - std::floor(b.translation[i]), 1e-3)
                << in;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(a.rotation[i][k], b.rotation[i][k]) << in;
        }
    }
}

TEST(SpacegroupOperators, NormalizingRefusesWhatWouldLoseARow) {
    // A row that prints as blanks would let the next row move up when read.
    const std::pair<const char*, const char*> refused[] = {
        {"x,,z", "the y row is missing"},
        {"x,y", "the z row is missing"},
        {"x y", "the z row is missing"},
        {"x,?,z", "the y row is missing"},
        {"x,+/,z", "the y row is missing"},
        {"2147483648x,y,z", "coefficient 2147483648 of x"},
        {"x,y,-46341z", "coefficient -46341 of z"},
    };
    for (const auto& [in, reason] : refused) {
        std::string error;
        // A refusal returns an empty text, and the reason goes to the optional second argument.
        // Only a part of the message is looked for, so its other wording is free to change.
        EXPECT_EQ(normalizeSymmetryOperatorText(in, &error), "") << in;
        EXPECT_NE(error.find(reason), std::string::npos) << in << ": " << error;
        EXPECT_FALSE(TWSymmetryOperator::fromText(in)) << in;
    }
    // A singular rotation is refused as the checked reader refuses it.
    std::string singular;
    EXPECT_EQ(normalizeSymmetryOperatorText("x,x,z", &singular), "");
    // Two equal rows give the determinant 0, so the operator couldn't be undone and isn't a
    // symmetry operation.
    EXPECT_NE(singular.find("determinant 0"), std::string::npos) << singular;
    // A row with only a translation names its axis, so it keeps its place.
    const std::string text = normalizeSymmetryOperatorText("x,0.5,z");
    EXPECT_EQ(text, "   +x    1/2+y       +z  ");
    // Reading the text back shows that 1/2 stayed in the y row with y as its axis.
    EXPECT_TRUE(TWSymmetryOperator(text).isEqualToSymmetryOperator(TWSymmetryOperator("x,y+1/2,z")));
}

TEST(SpacegroupOperators, NormalizingRefusesWhatTheCheckedReaderRefuses) {
    // Each of these once came out as another operator: a row of zero
    // coefficients as its own axis ("0y+1/2" as "1/2+y"), a character or a
    // fourth part dropped.
    const char* texts[] = {"x,0y+1/2,0z+1/2", "x,y*2,z",    "-x,-y,-1z*", "x,y,z,x",
                           "x,y,z,1/2",       "-x+y,-x,0z", "y,x,x",      "x,y,-2z"};
    for (const char* text : texts) {
        std::string normalised, checked;
        EXPECT_EQ(normalizeSymmetryOperatorText(text, &normalised), "") << text;
        EXPECT_FALSE(TWSymmetryOperator::fromText(text, &checked)) << text;
        // Both routines must give the same message, not just refuse the same texts. Both strings
        // start empty for each text, so no message from an earlier case can match by accident.
        EXPECT_EQ(normalised, checked) << text;
    }
}

TEST(SpacegroupOperators, NormalizedTranslationsAreFixedPoints) {
    // A translation that no common fraction meets within its digits: earlier
    // it came out as "0/1001" (read as 0) or "0/2", and only a second pass
    // changed it again.
    const struct {
        const char* text;
        // The value is that of the fraction chosen, not of the decimal typed. 10/81 = 0.12345679
        // is about 1e-8 from the input 0.12345678, and the tolerance of 1e-12 below tells them
        // apart; 0.99995 counts as a full cell and so becomes 0.
        double x; // the translation of the x row that the normalised text gives
    } cases[] = {
        {"x+0.2718281828,y,z", 0.2718281828},
        {"x+0.1234,y,z", 0.1234},
        {"x+0.00003,y,z", 0.0},
        {"x+0.99995,y,z", 0.0},
        {"x+0.12345678,y,z", 10.0 / 81},
        {"x+0.3333,y,z", 1.0 / 3},
        {"x-0.25,y,z", 0.75},
    };
    for (const auto& c : cases) {
        const std::string once = normalizeSymmetryOperatorText(c.text);
        ASSERT_FALSE(once.empty()) << c.text;
        // Normalising has to settle at once: a text stored and normalised again later must not
        // drift to another fraction.
        EXPECT_EQ(normalizeSymmetryOperatorText(once), once) << c.text;
        const auto op = TWSymmetryOperator::fromText(once);
        ASSERT_TRUE(op) << once;
        EXPECT_NEAR(op->trans().x, c.x, 1e-12) << c.text << " gave " << once;
    }
}

// The normalised text of any text read by the checked reader is the same
// operator (translations within 1e-3 modulo 1) and normalises to itself.
TEST(SpacegroupOperators, NormalizingKeepsTheOperatorOfRandomTexts) {
    // The generator's sequence is fixed by the standard, and only remainders of it are used, so
    // the same texts arise with any library.
    std::mt19937 random(20240611);
    // The comma stands three times among the 25 pieces, which raises the share of texts with three
    // parts; few random strings would be valid operators otherwise.
    const std::vector<std::string> pieces = {
        "x", "y", "z", "-", "+",   "1/2", "1/3", "0.25",    "0.3333", "0", "0.1234", "2",           ",",
        ",", ",", " ", "1", "5/6", ".",   "/",   "0.00003", "X",      "*", "12",     "0.2718281828"};
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        // Between 3 and 14 pieces are joined.
        const int length = 3 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        const auto raw = TWSymmetryOperator::fromText(text);
        const std::string normal = normalizeSymmetryOperatorText(text);
        // Both routines must accept exactly the same texts: an empty result has to mean that the
        // checked reader refuses the text too.
        ASSERT_EQ(raw.has_value(), !normal.empty()) << text;
        if (!raw) continue;
        ++accepted;
        const auto again = TWSymmetryOperator::fromText(normal);
        ASSERT_TRUE(again) << text << " -> " << normal;
        // The rotation has to survive exactly; only translations have a tolerance, as they may be
        // replaced by a nearby fraction.
        EXPECT_TRUE(intMatrixRecsEqual(raw->rot(), again->rot())) << text << " -> " << normal;
        for (int i = 0; i < 3; ++i) {
            const double d = raw->trans().xyz[i] - again->trans().xyz[i];
            // Taking away the nearest whole number compares modulo 1, so a difference of 0.9999
            // counts as −0.0001. The extra 1e-12 allows for rounding when a difference lies right
            // at the limit.
            EXPECT_NEAR(d - std::nearbyint(d), 0.0, 1e-3 + 1e-12) << text << " -> " << normal;
        }
        EXPECT_EQ(normalizeSymmetryOperatorText(normal), normal) << text;
    }
    // Refused texts skip the checks above, so this makes sure that more than 1 in 100 of the 20000
    // were really examined.
    EXPECT_GT(accepted, 200);
}

TEST(SpacegroupOperators, RecordsFromTextsOfAnyLength) {
    SymmetryOperatorRec rec;
    // The translation may follow the axis and blanks may stand anywhere between the parts, unlike
    // in the padded form that the table texts have.
    symmetryOperatorRecFromText("-x+1/2, y, -z+5/12", rec);
    EXPECT_EQ(rec.rotation[0][0], -1);
    EXPECT_DOUBLE_EQ(rec.translation[0], 0.5);
    EXPECT_DOUBLE_EQ(rec.translation[2], 5.0 / 12);
    symmetryOperatorRecFromText("-x-1/2,y,z", rec);
    EXPECT_DOUBLE_EQ(rec.translation[0], -0.5); // not wrapped
    const std::string padded = std::string(100, ' ') + "y," + std::string(100, ' ') + "x,z+1/4";
    symmetryOperatorRecFromText(padded, rec);
    // Long runs of blanks must neither cut off the text nor move its parts: y still lands in the
    // first row and x in the second.
    EXPECT_EQ(rec.rotation[0][1], 1);
    EXPECT_EQ(rec.rotation[1][0], 1);
    EXPECT_DOUBLE_EQ(rec.translation[2], 0.25);
}

TEST(SpacegroupOperators, DetectsLatticeTypes) {
    // Builds the list of a row with its centring copies included; those copies are what the
    // lattice type is recognised by.
    auto textsOf = [](int number, int code, int origin) {
        return operatorTexts(fullGroup(spacegroupSettings[rowIndex(number, code, origin)]));
    };
    EXPECT_EQ(detectLatticeType(textsOf(12, 21, 0)), 'C');
    // Four operators times two C vectors make 8; the F-centred row further down has 48 times four,
    // which is the limit of 192.
    EXPECT_EQ(textsOf(12, 21, 0).size(), 8u);
    EXPECT_EQ(detectLatticeType(textsOf(225, 0, 0)), 'F');
    EXPECT_EQ(textsOf(225, 0, 0).size(), 192u);
    EXPECT_EQ(detectLatticeType(textsOf(166, 112, 0)), 'R');
    // On rhombohedral axes no centring vectors are added, so the lattice appears as P although the
    // symbol begins with R. The hexagonal row of the same group gives R.
    EXPECT_EQ(detectLatticeType(textsOf(166, 111, 0)), 'P');
    EXPECT_EQ(detectLatticeType(textsOf(230, 0, 0)), 'I');
    EXPECT_EQ(detectLatticeType(textsOf(38, 101, 0)), 'A');
    EXPECT_EQ(detectLatticeType(textsOf(62, 101, 0)), 'P');
    EXPECT_EQ(detectLatticeType(std::vector<std::string>{"x,y,z"}), 'P');
}

// Packed codes decode to the same operators as their texts, for every row.
TEST(SpacegroupTables, CodesDecodeLikeTheirTexts) {
    // The loop ends at the closing row, whose number is 231, and doesn't use the row count.
    for (int r = 0; spacegroupSettings[r].number <= 230; ++r) {
        const SpacegroupSettingRec& row = spacegroupSettings[r];
        for (int i = 0; i < row.operatorCount; ++i) {
            SymmetryOperatorRec fromCode, fromText;
            // This decoder works on the packed code directly, while the next line goes through the
            // printed text. The helper decode uses the second way, so their agreement ties the
            // group checks above to the direct one.
            symmetryOperatorRecForCode(row.operators[i], fromCode);
            symmetryOperatorRecFromText(symmetryOperatorTextForCode(row.operators[i]), fromText);
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) ASSERT_EQ(fromCode.rotation[a][b], fromText.rotation[a][b]) << r;
                // Rotation entries are whole numbers and compared exactly; translations are
                // fractions such as 1/3 and may differ by rounding between the two ways.
                ASSERT_NEAR(fromCode.translation[a], fromText.translation[a], 1e-12) << r;
            }
        }
    }
}
