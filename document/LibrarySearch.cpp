/*
 * Runs one query over each child of a start node and joins the results. The query text is parsed
 * once for the element and formula searches, then the type picks which descendant search of the
 * node is called. The numbers 1 to 6 are those of LibrarySearchType, here taken as plain integers,
 * so they must be kept in step with it.
 */
#include "document/LibrarySearch.h"

#include "crystal/CrystalFormulae.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora {

const char* librarySearchPlaceholder(int type) {
    switch (type) {
    case 1: return "Filename";
    case 2: return "Notes";
    case 3: return "Elements";
    case 4: return "Matching Elements";
    case 5: return "Formula";
    case 6: return "Search";
    default: return "";
    }
}

std::optional<VLLibraryObject::List> searchLibrary(const VLLibraryObject& start, int type, std::string_view text,
                                                   bool showFolders) {
    VLLibraryObject::List found;
    // Comes before the type check, so a start node without children gives an empty list even for
    // an unknown type.
    if (!start.children || start.children->empty()) return found;
    if (type < 1 || type > 6) {
        std::fprintf(stderr, "Unknown search type: %d\n", type);
        return std::nullopt;
    }
    std::vector<std::string> elements;
    // A text that cannot be parsed becomes an empty element list, and likewise an empty formula
    // below.
    if (type == 3 || type == 4)
        elements = VLCrystalFormulae::arrayOfElementsWithArbitraryFormulaString(text).value_or(std::vector<std::string>{});
    VLFormulaDictionary formula;
    if (type == 5) formula = VLCrystalFormulae::dictionaryWithArbitraryFormulaString(text).value_or(VLFormulaDictionary{});

    for (const VLLibraryObject::Ptr& child : *start.children) {
        VLLibraryObject::List part;
        switch (type) {
        case 1:
            part = showFolders ? child->descendantsWithTitlesContainingString(text)
                               : child->flatDescendantsWithTitlesContainingString(text);
            break;
        case 2: part = child->descendantsWithNotesContainingString(text); break;
        case 3: part = child->descendantsWithFormulaContainingElements(elements); break;
        case 4: part = child->descendantsWithFormulaMatchingElements(elements); break;
        case 5: part = child->descendantsWithFormulaMatchingFormula(formula); break;
        // Only type 6 arrives here, because the range check above turned the others away.
        default: {
            part = showFolders ? child->descendantsWithTitlesContainingString(text)
                               : child->flatDescendantsWithTitlesContainingString(text);
            // A node found by both is listed once.
            for (const VLLibraryObject::Ptr& node : child->descendantsWithNotesContainingWordsInString(text))
                if (std::find(part.begin(), part.end(), node) == part.end()) part.push_back(node);
            break;
        }
        }
        found.insert(found.end(), part.begin(), part.end());
    }
    return found;
}

} // namespace velmora
