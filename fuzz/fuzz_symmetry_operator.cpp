// Symmetry-operator text: parsing, printing and the packed table codes.
#include "FuzzEnvironment.h"

#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const std::string_view text = velmora::fuzz::textOf(data, size);
    TWSymmetryOperator op(text);
    const std::string printed = op.string();
    TWSymmetryOperator again(op.commaDelimitedString());
    (void)again.formattedXString();
    operatorRowFromText(text);
    op.setSymmetryForAxis(static_cast<int>(size % 3), text);
    op.tidyTranslations();
    SymmetryOperatorRec rec{};
    symmetryOperatorRecFromText(text, rec);
    const std::string normal = normalizeSymmetryOperatorText(text);
    const std::int32_t code = symmetryOperatorCodeForText(text);
    symmetryOperatorTextForCode(code);
    symmetryOperatorRecForCode(code, rec);
    symmetryOperatorCodeForText(normal);
    return 0;
}
