// One node of a browsable tree of files: a folder or a file of the structure
// library, or an item of the gallery. A folder has children (possibly none in
// a gallery tree); a leaf has none. Trees are built once and then only read,
// so nodes are shared between the tree, the windows and search results.
//
// The searches run over titles, notes and formulae. A formula query that
// names no element matches nothing, and a formula match needs a query whose
// amounts add up to more than zero.
#pragma once

#include "crystal/CrystalFormulae.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VLLibraryObject : public std::enable_shared_from_this<VLLibraryObject> {
public:
    using Ptr = std::shared_ptr<VLLibraryObject>;
    using List = std::vector<Ptr>;

    // ---- fields -------------------------------------------------------------------------------------
    // The file or folder the node stands for; empty for the library's root, and
    // an http(s) address for a gallery link.
    std::string fileURL;
    std::string title;
    // A leaf: the notes of its file; a folder: "(%ld crystals)".
    std::string notes;
    std::string spaceGroup;
    double density = 0.0; // g/cm³
    double volume = 0.0;  // Å³
    std::int64_t crystalCount = 0;
    std::optional<VLFormulaDictionary> formulaDictionary;
    std::string formulaString;
    // A folder's entries; none for a leaf.
    std::optional<List> children;
    // The picture beside the title: an image name the application knows
    // ("folder", "doc-cif", …) and, when the file carries one, its own
    // preview picture (encoded bytes).
    std::string image;
    std::optional<platform::Bytes> previewImage;

    // ---- queries ----------------------------------------------------------------------------------
    bool isLeaf() const { return !children.has_value(); }
    // Inside a folder whose extension is webvideo.
    bool isWebVideo() const;
    // Titles compared ignoring case; a missing other node sorts first.
    static int compareByTitle(const VLLibraryObject& a, const VLLibraryObject* b);
    // Folders before leaves, then by title.
    static int compareByChildrenAndTitle(const VLLibraryObject& a, const VLLibraryObject* b);
    static void sortByChildrenAndTitle(List& nodes);
    // Every leaf below the node, depth first in child order.
    List descendants() const;
    // The folder, at any depth from this node down, whose children hold the node (by identity).
    Ptr parentOfChild(const VLLibraryObject* child) const;
    std::string description() const;
    // The node as shared (nodes are always made shared).
    Ptr shared() const { return std::const_pointer_cast<VLLibraryObject>(shared_from_this()); }

    // ---- searches (each result a new list; "none" is an empty list) ------------------------------
    List descendantsWithTitlesContainingString(std::string_view text) const;
    List flatDescendantsWithTitlesContainingString(std::string_view text) const;
    List descendantsWithNotesContainingString(std::string_view text) const;
    List descendantsWithNotesContainingWordsInString(std::string_view text) const;
    List descendantsWithFormulaContainingElements(const std::vector<std::string>& elements) const;
    List descendantsWithFormulaMatchingElements(const std::vector<std::string>& elements) const;
    List descendantsWithFormulaMatchingFormula(const VLFormulaDictionary& formula) const;

    // ---- predicates on the node's formula --------------------------------------------------------
    // True for no symbols; else every symbol, capitalised, is an element of the formula.
    bool formulaContainsElements(const std::vector<std::string>& elements) const;
    // The formula has exactly these elements; false for no symbols.
    bool formulaMatchesElements(const std::vector<std::string>& elements) const;
    // The same elements in the same proportions (within 0.01 after scaling the
    // query to the node's total); false for an empty query or one whose
    // amounts add up to nothing.
    bool formulaMatchesFormula(const VLFormulaDictionary& formula) const;

    // The words of a text: cut at every space separator, tab or punctuation
    // character (line breaks are no separators), each lower-cased, empty pieces kept.
    static std::vector<std::string> wordsInString(std::string_view text);
    // Containment ignoring case; an empty field contains nothing.
    static bool containsIgnoringCase(std::string_view field, std::string_view text);
    // First letter upper case, the rest lower case.
    static std::string capitalised(std::string_view symbol);
};
