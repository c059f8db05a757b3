// Space-group operators from a Hall symbol: the lattice letter with an
// optional centre of symmetry, up to four rotation generators with their
// axes and translations, and an optional origin shift in twelfths, as in
// "-P 2ac 2n" or "P 31 2c (0 0 1)". The group is closed from the generators
// and includes the centring translations.
#pragma once

#include "core/ValueRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Every operator of the group, the identity first, translations in [0, 1).
// False, with the reason in `error`, for a symbol that does not read or a
// closure larger than 192 operators.
bool symmetryOperatorsForHallSymbol(std::string_view hall, std::vector<SymmetryOperatorRec>& operators,
                                    std::string* error = nullptr);

} // namespace velmora
