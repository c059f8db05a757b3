/*
 * Looks up elements by linear search in two constant tables, one of symbols and one of masses. The
 * atomic number is stored nowhere: it is the place in the symbol table plus one, so the order of
 * that table is itself data. The mass table is matched by symbol and needs no such order.
 */
#include "core/Elements.h"

#include <iterator>

namespace velmora {

namespace {

const char* const kElementSymbols[] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm",
    "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt"};
constexpr int kElementCount = static_cast<int>(sizeof kElementSymbols / sizeof kElementSymbols[0]);
// Catches a lost or added symbol, which would shift the number of each later element; two swapped
// entries would still pass.
static_assert(kElementCount == 109);

struct MassRow {
    const char* symbol;
    double mass;
};
// Standard atomic weights (for elements without one, the mass number of the
// isotope conventionally quoted), searched in this order; the last row ends the table.
const MassRow kMasses[] = {
#include "core/ElementMasses.inc"
};

} // namespace

double elementMass(std::string_view symbol) {
    for (const MassRow& row : kMasses)
        if (symbol == row.symbol) return row.mass;
    return 0.0;
}

std::optional<std::string> elementSymbolForAtomicNumber(int z) {
    // Checked before the index is formed: 26 reads entry 25, "Fe", while 0 would read before the
    // table.
    if (z < 1 || z > kElementCount) return std::nullopt;
    return std::string(kElementSymbols[z - 1]);
}

int atomicNumberForSymbol(std::string_view symbol) {
    for (int i = 0; i < kElementCount; ++i)
        if (symbol == kElementSymbols[i]) return i + 1;
    if (symbol == "D") return 1;
    if (symbol == "OH") return 9;
    if (symbol == "H2O") return 10;
    return 0;
}

const std::vector<std::string>& allowedElementSymbols() {
    // Built once, on the first call, so the returned reference stays valid; "D" lands at index 109
    // and "Wa" at 110.
    static const std::vector<std::string> symbols = [] {
        std::vector<std::string> s(std::begin(kElementSymbols), std::end(kElementSymbols));
        s.push_back("D");
        s.push_back("Wa");
        return s;
    }();
    return symbols;
}

} // namespace velmora
