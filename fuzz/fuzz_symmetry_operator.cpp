// Symmetry-operator text: parsing, printing and the packed table codes, and
// normalising as the checked reader reads the text.
#include "FuzzEnvironment.h"

#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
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
    // The record of the printed text, found without the text where it can be.
    const std::string current = op.string();
    for (const std::size_t length : {std::size_t{25}, std::size_t{12}}) {
        SymmetryOperatorRec shown{};
        symmetryOperatorRecFromText(current.substr(0, length), shown);
        const SymmetryOperatorRec fast = op.printedRec(length);
        if (std::memcmp(shown.rotation, fast.rotation, sizeof shown.rotation) != 0 ||
            std::memcmp(shown.translation, fast.translation, sizeof shown.translation) != 0)
            std::abort();
    }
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
        // Reading the normalised operator without printing it gives the same bits.
        const std::optional<TWSymmetryOperator> read = readNormalizedSymmetryOperator(text);
        if (!read || !intMatrixRecsEqual(read->rot(), back->rot())) std::abort();
        const VectorRec a = read->trans(), b = back->trans();
        if (std::memcmp(a.xyz, b.xyz, sizeof a.xyz) != 0) std::abort();
    } else if (readNormalizedSymmetryOperator(text)) {
        std::abort();
    }
    const std::int32_t code = symmetryOperatorCodeForText(text);
    symmetryOperatorTextForCode(code);
    symmetryOperatorRecForCode(code, rec);
    symmetryOperatorCodeForText(normal);
    return 0;
}
