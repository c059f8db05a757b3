// Space-group symbols, numbers and Schoenflies symbols, and operator lists
// (one operator a line) given to the space-group detection.
#include "FuzzEnvironment.h"

#include "core/SpacegroupTables.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 4096) return 0;
    const std::string_view text = velmora::fuzz::textOf(data, size);
    const int originChoice = size % 3;
    {
        std::string s(text);
        int origin = originChoice;
        if (normalizeSpacegroupSymbol(s, origin)) {
            // A recognised symbol normalises to itself.
            std::string again = s;
            int originAgain = origin;
            if (!normalizeSpacegroupSymbol(again, originAgain) || again != s || originAgain != origin)
                __builtin_trap();
        }
    }
    {
        std::string s(text);
        int index = 0;
        lookupSpacegroupSymbol(s, originChoice, 0, index);
    }
    spacegroupIndexForNumber(text, originChoice, 0);
    spacegroupIndexForSchoenfliesSymbol(text, originChoice, 0);
    spacegroupIndexForSymbol(text, originChoice, 0);
    spacegroupIndexForAlias(text, originChoice);
    VectorRec shift{};
    originShiftForSpacegroupSymbol(text, shift);
    char axis = 0;
    uniqueAxisForSpacegroupSymbol(text, axis);
    {
        std::string s(text);
        int system = 0;
        crystalSystemForSpacegroupSymbol(s, originChoice, system, 90, 90, 120);
    }
    {
        std::string s(text), schoenflies, full;
        int number = 0, system = 0, count = 0;
        spacegroupInfoForSymbol(s, schoenflies, full, originChoice, 0, number, system, count);
    }
    {
        std::string s(text);
        char lattice = 'P';
        int count = 0;
        std::vector<std::string> texts;
        symmetryOperatorTextsForSpacegroupSymbol(s, originChoice, lattice, count, texts, 60, 60, 60);
    }
    // Operator lists, one a line, at most 192.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= text.size() && lines.size() < 192; ++k) {
        if (k == text.size() || text[k] == '\n') {
            lines.emplace_back(text.substr(start, k - start));
            start = k + 1;
        }
    }
    detectLatticeType(lines);
    char lattice = 'P';
    std::string symbol;
    int origin = 0;
    detectSpacegroupFromOperators(lines, lattice, symbol, origin);
    detectSpacegroupWithOriginShift(lines, lattice, symbol, origin, shift);
    return 0;
}
