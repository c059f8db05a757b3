// Symmetry-operator text: parsing, printing and the packed table codes, and
// normalising as the checked reader reads the text.
#include "FuzzEnvironment.h"

#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <cmath>
#include <cstdlib>
#include <optional>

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
    // The normalised text is the operator of the text, read by the checked
    // reader (translations within 1e-3 modulo 1), and normalises to itself.
    const std::optional<TWSymmetryOperator> raw = TWSymmetryOperator::fromText(text);
    if (raw.has_value() == normal.empty()) std::abort();
    if (raw) {
        const std::optional<TWSymmetryOperator> back = TWSymmetryOperator::fromText(normal);
        if (!back || !intMatrixRecsEqual(raw->rot(), back->rot())) std::abort();
        for (int i = 0; i < 3; ++i) {
            const double d = raw->trans().xyz[i] - back->trans().xyz[i];
            if (!(std::fabs(d - std::nearbyint(d)) <= 1e-3 + 1e-12)) std::abort();
        }
        if (normalizeSymmetryOperatorText(normal) != normal) std::abort();
    }
    const std::int32_t code = symmetryOperatorCodeForText(text);
    symmetryOperatorTextForCode(code);
    symmetryOperatorRecForCode(code, rec);
    symmetryOperatorCodeForText(normal);
    return 0;
}
