// The elements as immutable data: symbols by atomic number and standard
// atomic weights.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Standard atomic weight in g/mol; 0 for a symbol without one. "HO" is
// water, "OH" hydroxide, "D" deuterium.
double elementMass(std::string_view symbol);
// The symbol of elements 1 … 109.
std::optional<std::string> elementSymbolForAtomicNumber(int z);
// 1 … 109; D counts as 1, OH as 9 and H2O as 10 (their electrons); 0 otherwise.
int atomicNumberForSymbol(std::string_view symbol);
// The element symbols in order, then "D" and "Wa".
const std::vector<std::string>& allowedElementSymbols();

} // namespace velmora
