// The pattern tree of a document as the pattern list sees it, without any
// widget: positions as index paths ([i] at the top level, [i, j] for child j
// of the mixture at i), the moves of the outline's tree, the unique titles of
// new and duplicated patterns, and the list commands (delete, duplicate,
// group into a mixture, sort, the four z-order moves). The selection is the
// patterns' own `selected` flags; callers tell the window what changed.
#pragma once

#include "pattern/VLPattern.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class VLMixturePattern;

namespace velmora {

class DocumentModel;

using IndexPath = std::vector<std::size_t>;

// ---- titles ---------------------------------------------------------------------------------------

// The title itself when no taken title equals it, else the title followed by
// " 2", " 3" ... (the first that is free).
std::string uniqueTitle(const std::string& title, const std::vector<std::string>& taken);
// What a duplicate of a pattern so titled is named after: "X copy" for "X",
// and "X copy" again for "X copy" and "X copy 3".
std::string duplicateTitleBase(const std::string& title);
// The titles of every pattern of the list and its descendants.
std::vector<std::string> treeTitles(const VLPattern::PatternList& patterns);
// Titles for new patterns, in order: each unique against the taken titles
// and the titles given before it.
std::vector<std::string> uniqueTitles(const std::vector<std::string>& titles, std::vector<std::string> taken);

// ---- the tree ------------------------------------------------------------------------------------

class PatternTree {
public:
    explicit PatternTree(DocumentModel& document) : document_(document) {}

    // Every pattern, top-level items in order, each container followed by its descendants.
    VLPattern::PatternList flatList() const;
    // The position of the very object; none when it is not in the tree.
    std::optional<IndexPath> indexPathOf(const VLPattern* pattern) const;
    // The pattern at a position; null when the position names none.
    VLPattern::Ptr patternAt(const IndexPath& path) const;
    // The selected patterns' positions in outline order (a top-level item, then its selected children).
    std::vector<IndexPath> selectedPaths() const;
    VLPattern::PatternList selectedPatterns() const;
    // Deselects every pattern, then selects the given ones.
    void setSelection(const VLPattern::PatternList& patterns);

    // Puts the pattern in at the position (at the end of its level when the
    // last index is beyond it); false when the position's level does not exist.
    bool insert(const VLPattern::Ptr& pattern, const IndexPath& path);
    // Takes the pattern out wherever it stands; false when it is not in the tree.
    bool remove(const VLPattern* pattern);
    // Takes the patterns out and puts them in at the target's level so that
    // they stand, in the order given, before the item that the target's last
    // index named before the move (at the level's end when that index is the
    // level's count). A container is never put inside a container.
    bool moveNodes(const VLPattern::PatternList& patterns, const IndexPath& target);
    // The same for one pattern; a move inside one mixture is made while the
    // mixture does not observe its children, so that it does not recompute.
    bool moveNode(const VLPattern::Ptr& pattern, const IndexPath& target);

    // ---- the list's commands -----------------------------------------------------------------------
    // The top-level index before which an added pattern goes: that of the
    // first selected row's top-level item, 0 without a selection.
    std::size_t insertionIndexForAdd() const;
    // At least one row selected, every selected row a leaf outside any mixture.
    bool canGroupSelection() const;
    // Removes every selected pattern (a mixture with its children); the removed ones.
    VLPattern::PatternList deleteSelection();
    // Copies of the selected patterns in outline order, not selected, each
    // titled as a duplicate of its source, unique against the document and
    // the copies titled before it; nothing is inserted.
    VLPattern::PatternList duplicatesOfSelection() const;
    // Moves the patterns (leaves outside any mixture) into the mixture,
    // hidden, after its present children; equal fractions; the mixture
    // becomes the selection. False when the mixture is not in the tree.
    bool groupIntoMixture(const VLPattern::PatternList& patterns, const std::shared_ptr<VLMixturePattern>& mixture);

    enum class SortKey { Title, Visibility, Color, Kind };
    // Sorts the top level (children keep their order); descending is the ascending order reversed.
    void sort(SortKey key, bool ascending);

    // The z-order commands on the selection; true when anything moved.
    bool bringSelectionToFront();
    bool bringSelectionForward();
    bool sendSelectionBackward();
    bool sendSelectionToBack();

    // The top level after an import: the new patterns go in before index i,
    // or after all patterns when i is not below their number.
    static VLPattern::PatternList joinedContents(const VLPattern::PatternList& contents, std::size_t index,
                                                 const VLPattern::PatternList& added);

private:
    VLPattern::PatternList level(const VLPattern::Ptr& parent) const;
    void setLevel(const VLPattern::Ptr& parent, VLPattern::PatternList items);
    // The parent (null: the top level) of a pattern in the tree.
    std::optional<VLPattern::Ptr> parentOf(const VLPattern* pattern) const;
    VLPattern::PatternList selectedNodesLastFirst() const;

    DocumentModel& document_;
};

} // namespace velmora
