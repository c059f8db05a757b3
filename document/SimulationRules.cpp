/*
 * Rules of the simulation pane as functions of plain values, with no state beyond constant tables.
 * An edited cell is first completed from its free parameters by constrainCell, while
 * scaleCellToVolume works backwards from a volume to the edges. The checks share one pattern: they
 * return nothing for an acceptable number and a message pair otherwise, and they alter no value.
 */
#include "document/SimulationRules.h"

#include "core/Constants.h"

#include <algorithm>
#include <cmath>

namespace velmora {

SimulationSections relevantSimulationSections(int simulationType, bool anyCrystal, bool anyObserved,
                                              bool anyMixture) {
    // With nothing selected this turns on each sample and pattern section; the instrument sections
    // depend on the simulation type alone.
    const bool all = !anyCrystal && !anyObserved && !anyMixture;
    SimulationSections s;
    s.edx = simulationType == 3;
    s.tof = simulationType == 4;
    s.tem = simulationType == 5;
    // The fallback for types other than 3, 4 and 5, which keeps exactly one instrument section on.
    s.cw = !s.edx && !s.tof && !s.tem;
    s.sample = s.orientation = s.unitCell = s.siteOccupancy = all || anyCrystal;
    s.smoothing = s.background = all || anyObserved;
    s.mixture = all || anyMixture;
    return s;
}

ConstrainedCell constrainCell(int crystalSystem, char uniqueAxis, CellParameters cell) {
    // Starts with the cell as given and all six groups editable, which is already the triclinic
    // answer; the cases below only narrow it.
    ConstrainedCell r{cell, {true, true, true, true, true, true}, true};
    CellParameters& p = r.cell;
    auto enable = [&](std::initializer_list<CellGroup> on) {
        r.enabled.fill(false);
        for (CellGroup g : on) r.enabled[g] = true;
    };
    switch (crystalSystem) {
    case 1:
        break;
    case 2:
        if (uniqueAxis == 'a') {
            p.beta = p.gamma = 90.0;
            enable({GroupA, GroupB, GroupC, GroupAlpha});
        } else if (uniqueAxis == 'b') {
            p.alpha = p.gamma = 90.0;
            enable({GroupA, GroupB, GroupC, GroupBeta});
        } else if (uniqueAxis == 'c') {
            p.alpha = p.beta = 90.0;
            enable({GroupA, GroupB, GroupC, GroupGamma});
        } else {
            // Without a named axis the angles are treated as for b, but the caller is told to
            // leave the controls as they are, so the contents of enabled carry no meaning here.
            p.alpha = p.gamma = 90.0;
            r.setsGroups = false;
        }
        break;
    case 3:
        p.alpha = p.beta = p.gamma = 90.0;
        enable({GroupA, GroupB, GroupC});
        break;
    case 4:
        p.b = p.a;
        p.alpha = p.beta = p.gamma = 90.0;
        enable({GroupA, GroupC});
        break;
    case 5:
    case 7:
        p.b = p.a;
        p.alpha = p.beta = 90.0;
        p.gamma = 120.0;
        enable({GroupA, GroupC});
        break;
    case 6:
        p.b = p.c = p.a;
        // Alpha is the free angle and has to be read before the others are overwritten: a = 5 and
        // alpha = 60 give three edges of 5 and three angles of 60.
        p.beta = p.gamma = p.alpha;
        enable({GroupA, GroupAlpha});
        break;
    case 8:
        p.b = p.c = p.a;
        p.alpha = p.beta = p.gamma = 90.0;
        enable({GroupA});
        break;
    default:
        r.setsGroups = false;
        break;
    }
    return r;
}

CellParameters scaleCellToVolume(int crystalSystem, CellParameters cell, double cStar, double volume) {
    const double rad = kPi / 180.0;
    if (crystalSystem == 8) {
        cell.a = cell.b = cell.c = std::cbrt(volume);
        return cell;
    }
    if (crystalSystem == 6) {
        const double ca = std::cos(cell.alpha * rad), sa = std::sin(cell.alpha * rad);
        // Cosine of the reciprocal angle alpha*. The volume is a³ · sin²(alpha) · sin(alpha*),
        // solved for a below. At alpha = 60 the cosine is -1/3 and the volume about 0.707 a³.
        const double cosAlphaStar = (ca * ca - ca) / (sa * sa);
        // Rounding can push the squared cosine slightly above 1; the floor of 0 keeps the square
        // root from giving a NaN.
        const double sinAlphaStar = std::sqrt(std::max(0.0, 1.0 - cosAlphaStar * cosAlphaStar));
        cell.a = cell.b = cell.c = std::cbrt(std::fabs(volume / (sinAlphaStar * sa * sa)));
        return cell;
    }
    const double sb = std::sin(cell.beta * rad), sg = std::sin(cell.gamma * rad);
    const double ca = std::cos(cell.alpha * rad), cb = std::cos(cell.beta * rad), cg = std::cos(cell.gamma * rad);
    // Since c* = a · b · sin(gamma) / V, the old volume follows from a, b and c*. All three must
    // therefore describe the same cell, and cStar must not be 0.
    const double v0 = cell.a * cell.b * sg / cStar;
    const double m = std::cbrt(volume / v0);
    cell.a *= m;
    cell.b *= m;
    // c is derived from the new c* instead of being multiplied by m, so the incoming c is not
    // used. A right-angled 4 × 5 × 6 cell with cStar = 1/6 has v0 = 120; for a volume of 960, m =
    // 2, the edges a and b become 8 and 10, c* is 80/960 = 1/12 and c becomes 12.
    const double cStarNew = cell.a * cell.b * sg / volume;
    const double cosAlphaStar = (cb * cg - ca) / (sb * sg);
    const double sinAlphaStar = std::sqrt(std::max(0.0, 1.0 - cosAlphaStar * cosAlphaStar));
    cell.c = 1.0 / (cStarNew * sinAlphaStar * sb);
    return cell;
}

std::pair<double, double> peakWidthSliderRange(int axisType) {
    return {0.001, axisType == 1 || axisType == 5 ? 1.0 : 0.1};
}

namespace {

struct Anode {
    const char* name;
    AnodeLines lines;
};
// The names here and in anodeNames are separate lists; a name added only there would find no
// wavelengths.
constexpr Anode kAnodes[] = {
    {"Ag", {0.559421, 0.563812}}, {"Mo", {0.70926, 0.71354}}, {"Cu", {1.5406, 1.54434}},
    {"Co", {1.7889, 1.79279}},    {"Fe", {1.93597, 1.93991}}, {"Cr", {2.28962, 2.29352}},
};

InputProblem problem(const char* what, const char* rule) {
    return {std::string("Invalid ") + what + "!", rule};
}

// Infinity passes a plain comparison with 0, so finiteness is tested as well.
bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}

} // namespace

std::optional<AnodeLines> anodeWavelengths(std::string_view name) {
    for (const Anode& anode : kAnodes)
        if (name == anode.name) return anode.lines;
    return std::nullopt;
}

const std::array<const char*, 6>& anodeNames() {
    static const std::array<const char*, 6> names = {"Ag", "Mo", "Cu", "Co", "Fe", "Cr"};
    return names;
}

std::optional<std::string> nextOccupantSymbol(const std::vector<std::string>& table,
                                              const std::vector<std::string>& used) {
    if (table.empty()) return std::nullopt;
    for (const std::string& symbol : table)
        if (std::find(used.begin(), used.end(), symbol) == used.end()) return symbol;
    // The early return for an empty table is what makes back() valid here. A repeated symbol is
    // thus possible once the table is used up.
    return table.back();
}

std::optional<InputProblem> checkWavelength(double lambda) {
    if (positive(lambda)) return std::nullopt;
    return problem("wavelength", "Please enter a wavelength greater than 0.");
}

std::optional<InputProblem> checkPeakWidth(double width) {
    if (positive(width)) return std::nullopt;
    return problem("peak width", "Please enter a peak width greater than 0.");
}

std::optional<InputProblem> checkCellLength(double length) {
    if (positive(length)) return std::nullopt;
    return problem("cell edge", "Please enter a cell edge greater than 0.");
}

std::optional<InputProblem> checkCellAngle(double angle) {
    // Both ends are excluded because the sine is 0 there, and scaleCellToVolume divides by sines
    // of the angles.
    if (std::isfinite(angle) && angle > 0.0 && angle < 180.0) return std::nullopt;
    return problem("cell angle", "Please enter an angle between 0 and 180 degrees.");
}

std::optional<InputProblem> checkCellVolume(double volume) {
    if (positive(volume)) return std::nullopt;
    return problem("cell volume", "Please enter a volume greater than 0.");
}

std::optional<InputProblem> checkReflexionLimit(double dMin, bool restrictNumRefs, double maxNumRefs) {
    // Tested first because a NaN would slip through the dMin <= 0 comparison below. It is refused
    // even when the count cap is on, whereas a dMin of 0 with a cap of 500 is accepted.
    if (std::isnan(dMin)) return problem("reflexion limit", "Please enter a d-spacing greater than 0.");
    if (restrictNumRefs && !(maxNumRefs >= 1.0))
        return problem("reflexion limit", "Please enter a maximum number of reflexions of at least 1.");
    if (dMin <= 0.0 && !restrictNumRefs)
        return problem("reflexion limit",
                       "Please enter a d-spacing greater than 0, or limit the number of reflexions.");
    return std::nullopt;
}

std::optional<InputProblem> checkScaleFactor(double factor) {
    if (positive(factor)) return std::nullopt;
    return problem("scale factor", "Please enter a factor greater than 0.");
}

} // namespace velmora
