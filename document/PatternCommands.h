// The rules of the pattern commands of a document window that need no
// widget: the new simulated and measured patterns, and what the crystal and
// measured-data sheets receive and give back.
#pragma once

#include "core/ValueRecords.h"
#include "document/SimulationRules.h"
#include "pattern/VLPattern.h"
#include "platform/Geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLCrystal;
class VLCrystalPattern;
class VLObservedPattern;
class VLSite;

namespace velmora {

// A crystal pattern of a new crystal (its atoms generated), visible and
// selected, under the given title.
std::shared_ptr<VLCrystalPattern> makeNewCrystalPattern(const std::string& title);
// A measured pattern of the points (0, 0), (10, 1), (20, 2), visible and selected.
std::shared_ptr<VLObservedPattern> makeNewObservedPattern(const std::string& title);

// What the crystal sheet edits. The sites are copies, anisotropic
// displacements in the U form (Å²), so that cancelling leaves the crystal as it was.
struct CrystalSheetValues {
    std::string spacegroupSymbol;
    int originChoice = 0;
    VectorRec originShift{};
    double a = 0.0, b = 0.0, c = 0.0, alpha = 0.0, beta = 0.0, gamma = 0.0;
    std::vector<std::shared_ptr<VLSite>> sites;
};

CrystalSheetValues crystalSheetValuesOfCrystal(const VLCrystal& crystal);

// The OK of the crystal sheet: the crystal takes the values, its anisotropic
// displacements go back to the beta form for the new cell, and its operators
// and atoms are made again. Operators the crystal holds of its own (from a
// file) stay unless the symbol or the origin changed.
void applyCrystalSheetValues(VLCrystal& crystal, const CrystalSheetValues& values);

// The OK of the measured-data sheet: the points in ascending x.
VLPattern::PointList pointsOfSheet(std::vector<platform::Point> points);

// The measured-data sheet's rows as the user left them: the x and y texts.
struct PointCells {
    std::string x, y;
};
// The rows read as points, one per row and none dropped: an empty cell is 0;
// a number is read with a full stop for its decimals ("25.5", "2.5e1",
// blanks around it allowed). A cell that is not a finite number refuses the
// whole table with the message naming its row (from 1) and column; `badRow`
// is then the row's index.
struct PointRowsReading {
    std::vector<platform::Point> points;
    std::optional<InputProblem> problem;
    std::size_t badRow = 0;
    int badColumn = 0;
};
PointRowsReading pointsOfRows(const std::vector<PointCells>& rows);

} // namespace velmora
