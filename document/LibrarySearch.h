// The structure-library sheet's search: six kinds of query over the children
// of a start folder (the library's root or the folder shown), each child's
// results appended in child order. The start folder itself is never a result.
#pragma once

#include "document/VLLibraryObject.h"

#include <optional>
#include <string_view>

namespace velmora {

enum class LibrarySearchType : int {
    Name = 1,         // titles
    Notes = 2,        // text in the notes
    Elements = 3,     // formulae holding every element named
    ElementMatch = 4, // formulae of exactly the elements named
    FormulaMatch = 5, // formulae in the proportions given
    Auto = 6,         // titles and words of the notes
};

// The search field's placeholder of a type ("Filename", "Notes", "Elements",
// "Matching Elements", "Formula", "Search"); empty outside 1 to 6.
const char* librarySearchPlaceholder(int type);

// The nodes found; none for a type outside 1 to 6 when the start folder has
// children (with the console line "Unknown search type: %d"). With
// `showFolders` off a name search lists the leaves of a matching folder
// instead of the folder. A query that names no element finds nothing.
std::optional<VLLibraryObject::List> searchLibrary(const VLLibraryObject& start, int type, std::string_view text,
                                                   bool showFolders);

} // namespace velmora
