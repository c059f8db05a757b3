// Chemical formulae typed by users or read from files.
#include "FuzzEnvironment.h"

#include "crystal/CrystalFormulae.h"

// Results are thrown away: the target looks for crashes, not for wrong formulae.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    // An input of 4096 bytes is still parsed; a longer one ends here.
    if (size > 4096) return 0;
    const std::string_view text = velmora::fuzz::textOf(data, size);
    VLCrystalFormulae::arrayOfElementsWithSpaceDelimitedFormulaString(text);
    VLCrystalFormulae::arrayOfElementsWithArbitraryFormulaString(text);
    // The writers run only on a dictionary that the parser itself produced, never on raw input.
    if (auto formula = VLCrystalFormulae::dictionaryWithSpaceDelimitedFormulaString(text)) {
        VLCrystalFormulae::formulaStringWithDictionary(*formula);
        VLCrystalFormulae::optimizeFormulaDictionary(*formula);
        VLCrystalFormulae::formulaSumForDictionary(*formula);
    }
    // The looser parser gets the same text, so input refused above can still reach the writers
    // here.
    if (auto formula = VLCrystalFormulae::dictionaryWithArbitraryFormulaString(text)) {
        VLCrystalFormulae::formulaStringWithDictionary(*formula);
        VLCrystalFormulae::sortedElementsForFormulaDictionary(*formula);
    }
    VLCrystalFormulae::taggedStringForFormulaString(text);
    VLCrystalFormulae::subscriptedStringForFormulaString(text);
    velmora::fuzz::clearMessages();
    return 0;
}
