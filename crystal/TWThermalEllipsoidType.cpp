/*
 * Tells the kinds of ellipsoid apart by their runtime type.
 */
#include "crystal/TWThermalEllipsoidType.h"

#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"

#include <cstdio>

platform::Value TWThermalEllipsoidType::transformedValue(const platform::Archivable* value) {
    if (!value) return platform::Value(0);
    // Must come before the next test, which a U form would also pass, being derived from
    // TWThermalEllipsoid.
    if (dynamic_cast<const TWThermalEllipsoidUij*>(value)) return platform::Value(2);
    if (dynamic_cast<const TWThermalEllipsoid*>(value)) return platform::Value(1);
    std::fprintf(stderr, "Value (%s) is not a thermal ellipsoid thype.\n", value->archiveClassName().c_str());
    return {};
}
