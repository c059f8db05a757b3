// The reflexions pane's rules that need no widget: the rows of a crystal's
// reflexion list, the reading of Miller indices typed into the search field,
// the search of the displayed rows (with or without the planes related by
// symmetry), and the fixed-width text file of the table.
#pragma once

#include "core/ValueRecords.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class VLReflexion;

namespace velmora {

// One row of the table, copied from a reflexion.
struct ReflexionRow {
    int h = 0, k = 0, l = 0;
    double dSpacing = 0.0;
    double x = 0.0; // the position in the current x-axis units
    double structureFactor = 0.0; // |F|
    double intensity = 0.0;
    double relativeIntensity = 0.0; // 0 to 1
    int multiplicity = 0;
    long long nValue = 0; // h² + k² + l²
    double lorentzPol = 0.0;
};

std::vector<ReflexionRow> reflexionRows(const std::vector<VLReflexion>& reflexions);

// What a search text gives.
struct MillerIndexText {
    enum class Kind {
        Empty,   // nothing typed: nothing happens
        Invalid, // a beep
        Indices,
    };
    Kind kind = Kind::Empty;
    IntVectorRec hkl{};
};

// Three integers with optional blanks ("1 1 1", "1-1-1"; what follows the
// third is ignored); else exactly three digits ("110"); else four or more
// characters of digits and "-", each digit an index and a "-" negating the
// next digit ("1-10"); anything else, fewer than three indices or fewer than
// three characters is invalid.
MillerIndexText readMillerIndices(std::string_view text);

// The first row, in the order given, whose indices equal one of the planes;
// the planes are tried in their order for each row.
std::optional<std::size_t> findRowWithPlanes(std::span<const IntVectorRec> displayed,
                                             std::span<const IntVectorRec> planes);

// The text of the reflexion table: a banner, the column header and one line
// per row in the order given. Empty without rows.
std::string reflexionTableText(std::span<const ReflexionRow> rows);
// Writes the text to the file as a whole (aside, then renamed); false with a
// message: "No data to export" without rows, "Error opening file with path
// %s" when the file cannot be made or written.
bool saveReflexionTable(std::span<const ReflexionRow> rows, const std::string& path, std::string* message);

} // namespace velmora
