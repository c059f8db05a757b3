// A crystal detects its space group from its operators' records; the answer
// must be the one that the operators' printed texts, read back, give.
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"
#include "crystal/VLCrystal.h"
#include "support/CrystalFixtures.h"
#include "support/SettingOperators.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace velmora::test;

namespace {

struct Outcome {
    bool found = false;
    std::string symbol;
    int originChoice = -1;
    char lattice = '?';
    VectorRec shift = zeroVectorRec();
};

// The detection as it went through texts: each operator printed, cut to 25
// bytes and read back by the table routines.
Outcome throughTexts(const VLCrystal::OperatorList& operators, const VectorRec& shiftBefore) {
    const VLCrystal::OperatorList unique = VLCrystal::removeDuplicateGepsFromArray(operators);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < unique.size() && i < static_cast<std::size_t>(maximumSymmetryOperators);
         ++i) {
        std::string text = unique[i]->string();
        if (text.size() > 25) text.resize(25);
        texts.push_back(text);
    }
    Outcome o;
    o.shift = shiftBefore;
    if (detectSpacegroupFromOperators(texts, o.lattice, o.symbol, o.originChoice)) {
        o.found = true;
        return o;
    }
    VectorRec shift = zeroVectorRec();
    if (detectSpacegroupWithOriginShift(texts, o.lattice, o.symbol, o.originChoice, shift)) {
        o.found = true;
        o.shift = shift;
        return o;
    }
    return Outcome{false, "P 1", 0, 'P', shiftBefore};
}

void expectSameOutcome(const VLCrystal::OperatorList& operators, const std::string& what) {
    SCOPED_TRACE(what);
    auto c = makeCrystal("", kCubic, 0);
    const VectorRec before = makeVectorRec(0.25, 0.0, 0.5);
    c->setOriginShift(before);
    c->setGeps(operators);
    const Outcome expected = throughTexts(operators, before);
    EXPECT_EQ(c->detectSpacegroup(), expected.found);
    EXPECT_EQ(c->spaceGroupSymbol(), expected.symbol);
    EXPECT_EQ(c->originChoice(), expected.originChoice);
    EXPECT_EQ(c->ltyp(), expected.lattice);
    const VectorRec shift = c->originShift();
    EXPECT_EQ(std::memcmp(shift.xyz, expected.shift.xyz, sizeof shift.xyz), 0)
        << shift.x << " " << shift.y << " " << shift.z;
}

// The operators of a row as the crystal holds them (see settingRowOperators).
VLCrystal::OperatorList rowOperators(const SpacegroupSettingRec& row, const std::array<double, 3>& s,
                                     double off) {
    VLCrystal::OperatorList ops;
    for (const TWSymmetryOperator& op : settingRowOperators(row, s, off))
        ops.push_back(std::make_shared<TWSymmetryOperator>(op));
    return ops;
}

} // namespace

TEST(CrystalDetectionThroughRecords, AgreesWithTheTextsForEveryRow) {
    for (int r = 0; r < spacegroupSettingCount; ++r) {
        const SpacegroupSettingRec& row = spacegroupSettings[r];
        const std::string name = std::string(row.fullSymbol) + " code " + std::to_string(row.settingCode) +
                                 " origin " + std::to_string(row.originChoice);
        expectSameOutcome(rowOperators(row, {0.0, 0.0, 0.0}, 0.0), name);
        // translations that print rounded, or as no fraction of the printing table
        if (r % 7 == 0) expectSameOutcome(rowOperators(row, {0.0, 0.0, 0.0}, 4e-4), name + " rounded");
        if (r % 7 == 1) expectSameOutcome(rowOperators(row, {0.125, 0.25, 0.0}, 0.0), name + " moved");
        if (r % 7 == 2) expectSameOutcome(rowOperators(row, {0.0, 0.0, 0.0}, 2e-3), name + " off");
        if (HasFailure()) return;
    }
}
