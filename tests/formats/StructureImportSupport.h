// What the tests of the structure readers share: the monoclinic crystal that
// the fixtures of tools/make_import_fixtures.py describe, built in code, and
// comparisons of two crystals by cell, operators, sites and intensities.
#pragma once

#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

inline constexpr Cell kFixtureCell{5.1, 6.2, 7.3, 90.0, 101.5, 90.0};
inline constexpr double kFixtureUiso = 0.0125;

// P 21/c with Fe1 and O1 on general positions; with ellipsoids, Fe1 as in the
// files that give them (beta, its Uiso replaced, or Uiso alone).
inline std::shared_ptr<VLCrystal> fixtureCrystal() {
    return makeStructure(
        "P 1 21/c 1", kFixtureCell,
        {makeSite("Fe1", 0.125, 0.25, 0.375, "Fe"), makeSite("O1", 0.25, 0.625, 0.125, "O")});
}

inline std::set<std::string> operatorTexts(const VLCrystal& crystal) {
    std::set<std::string> out;
    for (const auto& op : crystal.geps()) out.insert(op->commaDelimitedString());
    return out;
}

// The reflexions of the crystal as (d, relative intensity), by d.
inline std::vector<std::pair<double, double>> relativeIntensities(VLCrystal& crystal) {
    VLPlotSpecs plot;
    EXPECT_TRUE(crystal.diffractForPlot(plot, false, false, std::nullopt));
    std::vector<std::pair<double, double>> out;
    for (const VLReflexion& r : crystal.refs()) out.emplace_back(r.dSpacing, r.relativeIntensity);
    std::sort(out.begin(), out.end());
    return out;
}

// Same cell (within `cellTolerance`), operators, sites and relative intensities.
inline void expectSameCrystal(VLCrystal& read, VLCrystal& reference, double cellTolerance) {
    EXPECT_NEAR(read.a(), reference.a(), cellTolerance);
    EXPECT_NEAR(read.b(), reference.b(), cellTolerance);
    EXPECT_NEAR(read.c(), reference.c(), cellTolerance);
    EXPECT_NEAR(read.beta(), reference.beta(), cellTolerance * 10);
    EXPECT_EQ(operatorTexts(read), operatorTexts(reference));
    ASSERT_EQ(read.sites().size(), reference.sites().size());
    for (std::size_t k = 0; k < read.sites().size(); ++k) {
        const VLSite& s = *read.sites()[k];
        const VLSite& r = *reference.sites()[k];
        EXPECT_EQ(s.label(), r.label());
        EXPECT_NEAR(s.x, r.x, 1e-7);
        EXPECT_NEAR(s.y, r.y, 1e-7);
        EXPECT_NEAR(s.z, r.z, 1e-7);
        ASSERT_EQ(s.occupants().size(), 1u);
        EXPECT_EQ(s.occupants()[0]->symbol(), r.occupants()[0]->symbol());
        EXPECT_EQ(s.atoms().size(), r.atoms().size()) << s.label();
    }
    const auto got = relativeIntensities(read);
    const auto want = relativeIntensities(reference);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].first, want[k].first, 1e-5) << k;
        EXPECT_NEAR(got[k].second, want[k].second, 1e-5) << k;
    }
}

} // namespace velmora::test
