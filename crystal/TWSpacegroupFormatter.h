// Shows space-group symbols with italic letters, subscript screw components
// and overbars, for table cells and fields.
#pragma once

#include "platform/AttributedString.h"

#include <optional>
#include <string>
#include <string_view>

class TWSpacegroupFormatter {
public:
    // Every text is accepted as it stands.
    bool getObjectValue(std::string& object, std::string_view text) const;
    std::optional<std::string> stringForObjectValue(const std::optional<std::string>& object) const;
    // The tagged symbol rendered in the overbar font at the size of the
    // default attributes, in their colour.
    platform::AttributedString attributedStringForObjectValue(const std::optional<std::string>& object,
                                                              const platform::TextAttributes& defaults) const;

    static std::string taggedStringForSpacegroup(const std::optional<std::string>& symbol);
    // Hermann–Mauguin symbol: "P 21/c" gives <i>P</i> 2<sub>1</sub>/<i>c</i>.
    static std::string taggedStringForSymmetryOperator(std::string_view symbol);
    // Schoenflies symbol: "C2h(5)" gives <i>C</i><sub>2<i>h</i></sub><super>5</super>.
    static std::string taggedStringForSchoenfliesSymbol(std::string_view symbol);
};
