/*
 * Expands Hall symbols into symmetry operators and checks the group sizes, one complete operator
 * list and the refusal of unreadable symbols. Operators are compared as sets of integer keys, so
 * their order does not matter and repeats show up as a smaller set.
 */
#include "core/HallSymbol.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

namespace {

using Key = std::array<int, 12>; // rotation, then translation in 24ths

// Rounding to 24ths makes the comparison exact: a translation of 2/3 becomes 16. Nothing is
// reduced modulo 1, so translations of 0 and 1 would give different keys.
std::set<Key> keysOf(const std::vector<SymmetryOperatorRec>& ops) {
    std::set<Key> out;
    for (const SymmetryOperatorRec& op : ops) {
        Key k{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) k[static_cast<std::size_t>(3 * i + j)] = op.rotation[i][j];
            k[static_cast<std::size_t>(9 + i)] = static_cast<int>(std::lround(op.translation[i] * 24));
        }
        out.insert(k);
    }
    return out;
}

} // namespace

// Operator counts of the closed groups, from an independent Hall-symbol reader.
TEST(HallSymbol, GroupOrders) {
    // The order includes lattice centring: "C 2y" has 2 rotations times 2 centring points, and "-F
    // 4vw 2vw 3" has 48 times 4 = 192.
    const std::pair<const char*, std::size_t> cases[] = {
        {"P 1", 1},           {"-P 1", 2},          {"P 2yb", 2},          {"-P 2ybc", 4},
        {"C 2y", 4},          {"-P 2 2ab", 8},      {"-P 2ac 2n", 8},      {"P 31 2c (0 0 1)", 6},
        {"P 61 2 (0 0 -1)", 12}, {"-R 3 2\"c", 36}, {"-P 3* 2", 12},       {"F 4d 2 3 -1d", 192},
        {"-F 4vw 2vw 3", 192}, {"-I 4 2 3", 96},    {"P 6c -2c", 12},      {"P 4n 2 3 -1n", 48},
        {"P 4n 2n -1n", 16},  {"A 2 -2c", 8},       {"P 3 2\"", 6},        {"-P 6c 2c", 24},
    };
    for (const auto& [hall, order] : cases) {
        std::vector<SymmetryOperatorRec> ops;
        std::string error;
        // Must stop the test on failure, since the first operator is read below without checking
        // that the list has one.
        ASSERT_TRUE(velmora::symmetryOperatorsForHallSymbol(hall, ops, &error)) << hall << ": " << error;
        EXPECT_EQ(ops.size(), order) << hall;
        EXPECT_EQ(keysOf(ops).size(), ops.size()) << hall; // no repeats
        // Identity first.
        EXPECT_EQ(ops[0].rotation[0][0] + ops[0].rotation[1][1] + ops[0].rotation[2][2], 3) << hall;
    }
}

TEST(HallSymbol, OriginShiftInTwelfths) {
    // -x+y,-x,z+2/3  -x+y,y,-z+1/3  -y,-x,-z+2/3  -y,x-y,z+1/3  x,x-y,-z  x,y,z
    const std::set<Key> expected = {
        Key{-1, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 16}, Key{-1, 1, 0, 0, 1, 0, 0, 0, -1, 0, 0, 8},
        Key{0, -1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 16}, Key{0, -1, 0, 1, -1, 0, 0, 0, 1, 0, 0, 8},
        Key{1, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0},  Key{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    };
    std::vector<SymmetryOperatorRec> ops;
    ASSERT_TRUE(velmora::symmetryOperatorsForHallSymbol("P 31 2c (0 0 1)", ops));
    EXPECT_EQ(keysOf(ops), expected);
}

TEST(HallSymbol, SymbolsThatDoNotRead) {
    // Among these are an empty symbol, an unknown lattice letter, a fivefold axis, which no
    // lattice allows, and shifts that are unclosed or not numeric.
    for (const char* hall : {"", "Q 2", "P 5", "P 2 2 2 2 2", "P 2 (0 0", "P 2 (a b c)", "P 4 3"}) {
        std::vector<SymmetryOperatorRec> ops;
        std::string error;
        EXPECT_FALSE(velmora::symmetryOperatorsForHallSymbol(hall, ops, &error)) << hall;
        EXPECT_FALSE(error.empty()) << hall;
    }
}
