// Turns a thermal ellipsoid into the index of its kind for interface
// bindings: 0 none, 1 isotropic or beta form, 2 U form. One way only.
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/Value.h"

#include <string>

class TWThermalEllipsoidType {
public:
    // The transformed values are numbers.
    static std::string transformedValueClass() { return "number"; }
    static bool allowsReverseTransformation() { return false; }
    // 0 for none, 2 for a U form, 1 for any other ellipsoid. Any other object
    // is a programming error: a console line and the null value, nothing else.
    static platform::Value transformedValue(const platform::Archivable* value);
};
