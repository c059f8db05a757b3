// The simulation pane's rules that need no widget: which sections a
// selection shows, the lattice constraints of each crystal system, scaling a
// cell to a new volume, the range of the instrumental width's slider, the
// anode presets, the next element for a site, and the checks of
// numbers typed into the pane and the settings sheets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// ---- sections --------------------------------------------------------------------------------------

struct SimulationSections {
    bool cw = false, edx = false, tof = false, tem = false;
    bool smoothing = false, background = false, mixture = false;
    bool sample = false, orientation = false, unitCell = false, siteOccupancy = false;
    bool operator==(const SimulationSections&) const = default;
};

// The sections for the kinds selected: the instrument of the simulation type
// and those of each kind; every section when none of the three is selected.
SimulationSections relevantSimulationSections(int simulationType, bool anyCrystal, bool anyObserved,
                                              bool anyMixture);

// ---- unit cell -------------------------------------------------------------------------------------

struct CellParameters {
    double a = 0.0, b = 0.0, c = 0.0, alpha = 0.0, beta = 0.0, gamma = 0.0;
    bool operator==(const CellParameters&) const = default;
};

// Index of a cell parameter's control group.
enum CellGroup { GroupA, GroupB, GroupC, GroupAlpha, GroupBeta, GroupGamma };

struct ConstrainedCell {
    CellParameters cell;
    // Which groups are editable; meaningful only when `setsGroups`.
    std::array<bool, 6> enabled{};
    bool setsGroups = false;
};

// The cell with the dependent parameters of the crystal system (1 triclinic
// ... 8 cubic, 6 rhombohedral axes, 0 unknown) set from the free ones. A
// monoclinic cell keeps the angle of its unique axis ('a', 'b', 'c'; 0 when
// the symbol names none: alpha and gamma become 90 and the groups stay).
ConstrainedCell constrainCell(int crystalSystem, char uniqueAxis, CellParameters cell);

// The cell scaled to the volume with its angles kept; cStar is the
// reciprocal edge of the cell before the edit (unused for cubic and
// rhombohedral cells).
CellParameters scaleCellToVolume(int crystalSystem, CellParameters cell, double cStar, double volume);

// ---- instrumental width ----------------------------------------------------------------------------

// The slider's range for the axis shown: 0.001 to 1 on two-theta and energy axes, else to 0.1.
std::pair<double, double> peakWidthSliderRange(int axisType);

// ---- radiation -------------------------------------------------------------------------------------

struct AnodeLines {
    double lambda = 0.0, lambda2 = 0.0;
};
// The K-alpha1 and K-alpha2 lines of "Ag", "Mo", "Cu", "Co", "Fe" or "Cr"
// (exactly so written); nothing for any other name.
std::optional<AnodeLines> anodeWavelengths(std::string_view name);
// The six anodes in the order of the presets.
const std::array<const char*, 6>& anodeNames();

// ---- sites -----------------------------------------------------------------------------------------

// The first symbol of the table that no occupant has; the table's last when
// all are used; nothing for an empty table.
std::optional<std::string> nextOccupantSymbol(const std::vector<std::string>& table,
                                              const std::vector<std::string>& used);

// ---- checks of typed numbers --------------------------------------------------------------------------
// Each answers the alert's message and informative text when the value is
// refused, nothing when it is taken.

struct InputProblem {
    std::string message, info;
};

// The widest value a number field of the simulation pane and the crystal
// sheet takes; the checks below refuse what the model cannot hold.
inline constexpr double kLargestFieldValue = 99999.0;

std::optional<InputProblem> checkWavelength(double lambda);
std::optional<InputProblem> checkPeakWidth(double width);
std::optional<InputProblem> checkCellLength(double length);
std::optional<InputProblem> checkCellAngle(double angle);
std::optional<InputProblem> checkCellVolume(double volume);
// A d-spacing limit of 0 or less is refused unless the count cap is on
// with a count above 0.
std::optional<InputProblem> checkReflexionLimit(double dMin, bool restrictNumRefs, double maxNumRefs);
std::optional<InputProblem> checkScaleFactor(double factor);

} // namespace velmora
