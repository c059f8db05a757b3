// Crystals, sites and textbook formulas shared by the crystal and pattern tests.
#pragma once

#include "crystal/VLCrystal.h"

#include <memory>
#include <string>

namespace velmora::test {

struct Cell {
    double a, b, c, alpha, beta, gamma;
};
inline constexpr Cell kCubic{5, 5, 5, 90, 90, 90};
inline constexpr Cell kTetragonal{4, 4, 6, 90, 90, 90};
inline constexpr Cell kOrthorhombic{5, 6, 7, 90, 90, 90};
inline constexpr Cell kMonoclinic{9, 8, 7, 90, 105, 90};
inline constexpr Cell kHexagonal{4, 4, 20, 90, 90, 120};
inline constexpr Cell kRhombohedral{5, 5, 5, 57.5, 57.5, 57.5};
inline Cell cubicCell(double a) {
    return {a, a, a, 90, 90, 90};
}

// A site fully or partly occupied by one element.
std::shared_ptr<VLSite> makeSite(const std::string& label, double x, double y, double z,
                                 const std::string& element = "Fe", double occupancy = 1.0);

// A crystal of the symbol and cell, reciprocal cell and metric tensors made;
// no operators yet.
std::shared_ptr<VLCrystal> makeCrystal(const std::string& symbol, const Cell& cell, int originChoice = 0);

// The same with its sites, its operators and the atoms they generate.
std::shared_ptr<VLCrystal> makeStructure(const std::string& symbol, const Cell& cell,
                                         VLCrystal::SiteList sites, int originChoice = 0);

// The position of a d-spacing on an axis, from Bragg's law and the relations
// of the factory instrument (TOF path 100 m at θ 1.57; EDX θ 0.06981).
double textbookXForDSpacing(int axisType, double d, double lambda);

} // namespace velmora::test
