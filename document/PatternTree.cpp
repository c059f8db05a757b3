// The pattern tree of a document as the pattern list sees it.
#include "document/PatternTree.h"

#include "pattern/DocumentModel.h"
#include "pattern/VLMixturePattern.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <unordered_set>

namespace velmora {

// ---- titles ---------------------------------------------------------------------------------------

std::string uniqueTitle(const std::string& title, const std::vector<std::string>& taken) {
    const std::unordered_set<std::string> used(taken.begin(), taken.end());
    std::string candidate = title;
    for (long n = 2; used.count(candidate) != 0; ++n) candidate = title + platform::format(" %ld", n);
    return candidate;
}

std::string duplicateTitleBase(const std::string& title) {
    static const std::string kCopy = " copy";
    const bool endsWithCopy =
        title.size() >= kCopy.size() && title.compare(title.size() - kCopy.size(), kCopy.size(), kCopy) == 0;
    if (endsWithCopy) return title;
    if (const std::size_t at = title.find(" copy "); at != std::string::npos) {
        const std::string rest = title.substr(at + kCopy.size() + 1);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return title.substr(0, at + kCopy.size());
    }
    return title + kCopy;
}

std::vector<std::string> treeTitles(const VLPattern::PatternList& patterns) {
    std::vector<std::string> titles;
    for (const VLPattern::Ptr& p : patterns) {
        titles.push_back(p->title());
        for (const VLPattern::Ptr& d : p->descendants()) titles.push_back(d->title());
    }
    return titles;
}

std::vector<std::string> uniqueTitles(const std::vector<std::string>& titles, std::vector<std::string> taken) {
    std::vector<std::string> out;
    out.reserve(titles.size());
    for (const std::string& t : titles) {
        out.push_back(uniqueTitle(t, taken));
        taken.push_back(out.back());
    }
    return out;
}

// ---- the tree ------------------------------------------------------------------------------------

VLPattern::PatternList PatternTree::flatList() const {
    VLPattern::PatternList out;
    for (const VLPattern::Ptr& p : document_.contents()) {
        out.push_back(p);
        if (p->isContainer())
            for (const VLPattern::Ptr& d : p->descendants()) out.push_back(d);
    }
    return out;
}

std::optional<IndexPath> PatternTree::indexPathOf(const VLPattern* pattern) const {
    if (!pattern) return std::nullopt;
    const VLPattern::PatternList top = document_.contents();
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i].get() == pattern) return IndexPath{i};
        if (!top[i]->isContainer()) continue;
        const VLPattern::PatternList children = top[i]->children();
        for (std::size_t j = 0; j < children.size(); ++j)
            if (children[j].get() == pattern) return IndexPath{i, j};
    }
    return std::nullopt;
}

VLPattern::Ptr PatternTree::patternAt(const IndexPath& path) const {
    if (path.empty() || path.size() > 2) return nullptr;
    const VLPattern::PatternList top = document_.contents();
    if (path[0] >= top.size()) return nullptr;
    if (path.size() == 1) return top[path[0]];
    if (!top[path[0]]->isContainer()) return nullptr;
    const VLPattern::PatternList children = top[path[0]]->children();
    return path[1] < children.size() ? children[path[1]] : nullptr;
}

std::vector<IndexPath> PatternTree::selectedPaths() const {
    std::vector<IndexPath> paths;
    const VLPattern::PatternList top = document_.contents();
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i]->selected()) paths.push_back({i});
        if (!top[i]->isContainer()) continue;
        const VLPattern::PatternList children = top[i]->children();
        for (std::size_t j = 0; j < children.size(); ++j)
            if (children[j]->selected()) paths.push_back({i, j});
    }
    return paths;
}

VLPattern::PatternList PatternTree::selectedPatterns() const {
    VLPattern::PatternList out;
    for (const IndexPath& path : selectedPaths()) out.push_back(patternAt(path));
    return out;
}

void PatternTree::setSelection(const VLPattern::PatternList& patterns) {
    for (const VLPattern::Ptr& p : flatList())
        if (p->selected()) p->setSelected(false);
    for (const VLPattern::Ptr& p : patterns)
        if (p) p->setSelected(true);
}

VLPattern::PatternList PatternTree::level(const VLPattern::Ptr& parent) const {
    return parent ? parent->children() : document_.contents();
}

void PatternTree::setLevel(const VLPattern::Ptr& parent, VLPattern::PatternList items) {
    if (parent)
        parent->setChildren(std::move(items));
    else
        document_.setContents(std::move(items));
}

std::optional<VLPattern::Ptr> PatternTree::parentOf(const VLPattern* pattern) const {
    const std::optional<IndexPath> path = indexPathOf(pattern);
    if (!path) return std::nullopt;
    if (path->size() == 1) return VLPattern::Ptr();
    return patternAt({(*path)[0]});
}

bool PatternTree::insert(const VLPattern::Ptr& pattern, const IndexPath& path) {
    if (!pattern || path.empty() || path.size() > 2) return false;
    VLPattern::Ptr parent;
    if (path.size() == 2) {
        parent = patternAt({path[0]});
        if (!parent || !parent->isContainer() || pattern->isContainer()) return false;
    }
    VLPattern::PatternList items = level(parent);
    const std::size_t at = std::min(path.back(), items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), pattern);
    setLevel(parent, std::move(items));
    return true;
}

bool PatternTree::remove(const VLPattern* pattern) {
    const std::optional<VLPattern::Ptr> parent = parentOf(pattern);
    if (!parent) return false;
    VLPattern::PatternList items = level(*parent);
    items.erase(std::remove_if(items.begin(), items.end(), [&](const VLPattern::Ptr& p) { return p.get() == pattern; }),
                items.end());
    setLevel(*parent, std::move(items));
    return true;
}

bool PatternTree::moveNodes(const VLPattern::PatternList& patterns, const IndexPath& target) {
    if (patterns.empty() || target.empty() || target.size() > 2) return false;
    auto isMoved = [&](const VLPattern::Ptr& p) { return std::find(patterns.begin(), patterns.end(), p) != patterns.end(); };
    VLPattern::Ptr parent;
    if (target.size() == 2) {
        parent = patternAt({target[0]});
        if (!parent || !parent->isContainer() || isMoved(parent)) return false;
        // Mixtures do not nest.
        if (std::any_of(patterns.begin(), patterns.end(), [](const VLPattern::Ptr& p) { return p->isContainer(); }))
            return false;
    }
    for (const VLPattern::Ptr& p : patterns)
        if (!indexPathOf(p.get())) return false;
    // The item the target names now; moved items stand aside for the next one.
    VLPattern::Ptr anchor;
    {
        const VLPattern::PatternList items = level(parent);
        for (std::size_t i = target.back(); i < items.size() && !anchor; ++i)
            if (!isMoved(items[i])) anchor = items[i];
    }
    for (const VLPattern::Ptr& p : patterns) remove(p.get());
    VLPattern::PatternList items = level(parent);
    const auto at = anchor ? std::find(items.begin(), items.end(), anchor) : items.end();
    items.insert(at, patterns.begin(), patterns.end());
    setLevel(parent, std::move(items));
    return true;
}

bool PatternTree::moveNode(const VLPattern::Ptr& pattern, const IndexPath& target) {
    const std::optional<VLPattern::Ptr> parent = parentOf(pattern.get());
    auto* mixture = parent && *parent && target.size() == 2 && patternAt({target[0]}) == *parent
                        ? dynamic_cast<VLMixturePattern*>(parent->get())
                        : nullptr;
    if (!mixture) return moveNodes({pattern}, target);
    const bool observing = mixture->isObservingChildren();
    mixture->stopObservingContent();
    mixture->stopObservingChildren();
    const bool moved = moveNodes({pattern}, target);
    mixture->startObservingContent();
    if (observing) mixture->startObservingChildren();
    return moved;
}

// ---- the list's commands -----------------------------------------------------------------------------

std::size_t PatternTree::insertionIndexForAdd() const {
    const std::vector<IndexPath> paths = selectedPaths();
    return paths.empty() ? 0 : paths.front().front();
}

bool PatternTree::canGroupSelection() const {
    const std::vector<IndexPath> paths = selectedPaths();
    if (paths.empty()) return false;
    return std::all_of(paths.begin(), paths.end(),
                       [&](const IndexPath& p) { return p.size() == 1 && patternAt(p)->isLeaf(); });
}

VLPattern::PatternList PatternTree::deleteSelection() {
    VLPattern::PatternList removed;
    for (const VLPattern::Ptr& p : selectedPatterns())
        if (indexPathOf(p.get()) && remove(p.get())) removed.push_back(p);
    return removed;
}

VLPattern::PatternList PatternTree::duplicatesOfSelection() const {
    std::vector<std::string> taken = treeTitles(document_.contents());
    VLPattern::PatternList copies;
    for (const VLPattern::Ptr& source : selectedPatterns()) {
        VLPattern::Ptr copy = source->clone();
        copy->setTitle(uniqueTitle(duplicateTitleBase(source->title()), taken));
        copy->setSelected(false);
        taken.push_back(copy->title());
        copies.push_back(std::move(copy));
    }
    return copies;
}

bool PatternTree::groupIntoMixture(const VLPattern::PatternList& patterns,
                                   const std::shared_ptr<VLMixturePattern>& mixture) {
    const std::optional<IndexPath> at = indexPathOf(mixture.get());
    if (!at || at->size() != 1) return false;
    VLPattern::PatternList members;
    for (const VLPattern::Ptr& p : patterns) {
        const std::optional<IndexPath> path = indexPathOf(p.get());
        if (!path || path->size() != 1 || p->isContainer() || p == mixture) continue;
        members.push_back(p);
    }
    for (const VLPattern::Ptr& p : members) p->setVisible(false);
    mixture->stopObservingContent();
    mixture->stopObservingChildren();
    if (!members.empty()) moveNodes(members, {indexPathOf(mixture.get())->front(), 0});
    mixture->startObservingContent();
    mixture->startObservingChildren();
    mixture->equalizePhaseProportions();
    for (const VLPattern::Ptr& p : members) p->setSelected(false);
    mixture->setSelected(true);
    return true;
}

void PatternTree::sort(SortKey key, bool ascending) {
    VLPattern::PatternList items = document_.contents();
    auto compare = [key](const VLPattern::Ptr& a, const VLPattern::Ptr& b) {
        switch (key) {
        case SortKey::Title: return a->compareByTitle(b.get()) < 0;
        case SortKey::Visibility: return a->compareByVisibility(b.get()) < 0;
        case SortKey::Color: return a->compareByColor(b.get()) < 0;
        case SortKey::Kind: return a->compareByType(b.get()) < 0;
        }
        return false;
    };
    std::stable_sort(items.begin(), items.end(), compare);
    if (!ascending) std::reverse(items.begin(), items.end());
    document_.setContents(std::move(items));
}

VLPattern::PatternList PatternTree::selectedNodesLastFirst() const {
    VLPattern::PatternList nodes = selectedPatterns();
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

bool PatternTree::bringSelectionToFront() {
    const VLPattern::PatternList nodes = selectedNodesLastFirst();
    for (const VLPattern::Ptr& node : nodes) {
        const std::optional<IndexPath> path = indexPathOf(node.get());
        if (!path) continue;
        if (path->size() == 1) {
            moveNodes({node}, {0});
        } else {
            const VLPattern::Ptr mixture = patternAt({path->front()});
            moveNode(node, {path->front(), 0});
            moveNodes({mixture}, {0});
        }
    }
    return !nodes.empty();
}

bool PatternTree::bringSelectionForward() {
    const VLPattern::PatternList nodes = selectedNodesLastFirst();
    if (nodes.empty()) return false;
    const std::size_t t = indexPathOf(nodes.back().get())->front();
    const IndexPath target{t > 0 ? t - 1 : 0};
    bool moved = false;
    for (const VLPattern::Ptr& node : nodes) {
        const std::optional<IndexPath> path = indexPathOf(node.get());
        if (!path) continue;
        if (path->size() == 1) {
            if (path->front() != 0) moved = moveNodes({node}, target) || moved;
        } else if ((*path)[1] > 0) {
            moved = moveNode(node, {path->front(), (*path)[1] - 1}) || moved;
        } else if (path->front() != 0) {
            moved = moveNodes({patternAt({path->front()})}, target) || moved;
        }
    }
    return moved;
}

bool PatternTree::sendSelectionBackward() {
    const VLPattern::PatternList nodes = selectedNodesLastFirst();
    if (nodes.empty()) return false;
    const std::size_t n = document_.contents().size();
    const std::size_t t = indexPathOf(nodes.front().get())->front();
    const IndexPath target{t + 1 < n ? t + 2 : t};
    bool moved = false;
    for (const VLPattern::Ptr& node : nodes) {
        const std::optional<IndexPath> path = indexPathOf(node.get());
        if (!path) continue;
        if (path->size() == 1) {
            if (path->front() + 1 < n) moved = moveNodes({node}, target) || moved;
            continue;
        }
        const std::size_t count = patternAt({path->front()})->countOfChildren();
        if ((*path)[1] + 1 < count)
            moved = moveNode(node, {path->front(), (*path)[1] + 2}) || moved;
        else if (path->front() + 1 < n)
            moved = moveNodes({patternAt({path->front()})}, target) || moved;
    }
    return moved;
}

bool PatternTree::sendSelectionToBack() {
    const VLPattern::PatternList nodes = selectedNodesLastFirst();
    for (const VLPattern::Ptr& node : nodes) {
        const std::optional<IndexPath> path = indexPathOf(node.get());
        if (!path) continue;
        const std::size_t n = document_.contents().size();
        if (path->size() == 1) {
            moveNodes({node}, {n});
            continue;
        }
        const VLPattern::Ptr mixture = patternAt({path->front()});
        const std::size_t count = mixture->countOfChildren();
        if ((*path)[1] + 1 < count) moveNode(node, {path->front(), count});
        moveNodes({mixture}, {n});
    }
    return !nodes.empty();
}

VLPattern::PatternList PatternTree::joinedContents(const VLPattern::PatternList& contents, std::size_t index,
                                                   const VLPattern::PatternList& added) {
    VLPattern::PatternList out = contents;
    const std::size_t at = std::min(index, out.size());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return out;
}

} // namespace velmora
