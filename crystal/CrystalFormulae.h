// Chemical formulae as dictionaries (element symbol to amount) and as text:
// ordering, amount texts, reduction by the common divisor, parsing of typed
// and file formulae, subscript markup and line splitting. The crystal
// offers them as its own class operations.
#pragma once

#include "platform/AttributedString.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using VLFormulaDictionary = std::map<std::string, double>;

// The drawn width of an attributed text, in points.
using VLTextWidthMeasure = std::function<double(const platform::AttributedString&)>;

class VLCrystalFormulae {
public:
    static std::string formulaStringWithDictionary(const VLFormulaDictionary& formula);
    static std::string formulaStringWithDictionary(const VLFormulaDictionary& formula,
                                                   bool useRelativeAmounts);
    static void optimizeFormulaDictionary(VLFormulaDictionary& formula);
    static std::vector<std::string> sortedElementsForFormulaDictionary(const VLFormulaDictionary& formula);
    static std::string stringForChemicalFormulaAmount(double amount);
    static std::string splitFormulaString(const std::string& taggedFormula,
                                          const platform::TextAttributes& font, double maxWidth,
                                          const VLTextWidthMeasure& measure);

    static std::optional<std::vector<std::string>>
    arrayOfElementsWithSpaceDelimitedFormulaString(std::string_view text);
    static std::optional<std::vector<std::string>>
    arrayOfElementsWithArbitraryFormulaString(std::string_view text);
    static std::optional<VLFormulaDictionary>
    dictionaryWithSpaceDelimitedFormulaString(std::string_view text);
    static std::optional<VLFormulaDictionary> dictionaryWithArbitraryFormulaString(std::string_view text);

    static void addElement(const std::string& symbol, double amount, VLFormulaDictionary& formula);
    static double formulaSumForDictionary(const VLFormulaDictionary& formula);
    static std::optional<std::string> taggedStringForFormulaString(std::string_view text);
    static std::optional<std::string> subscriptedStringForFormulaString(std::string_view text);
};
