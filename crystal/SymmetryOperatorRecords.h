// Symmetry operators made from the integer rotation and fractional
// translation records of the space-group tables and Hall symbols.
#pragma once

#include "core/ValueRecords.h"

#include <memory>
#include <vector>

class TWSymmetryOperator;

namespace velmora {

// One operator a record, in the records' order.
std::vector<std::shared_ptr<TWSymmetryOperator>>
operatorsFromRecords(const std::vector<SymmetryOperatorRec>& records);

} // namespace velmora
