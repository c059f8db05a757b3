#include "document/VLLibraryObject.h"

#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cmath>

namespace {

char32_t lowerCharacter(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals (but the multiplication sign) and Greek capitals.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    return c;
}

std::string lowerCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::optional<char32_t> c = platform::decodeUtf8(text, i);
        if (!c) {
            out.push_back(text[start]);
            i = start + 1;
            continue;
        }
        platform::appendUtf8(out, lowerCharacter(*c));
    }
    return out;
}

bool isSpaceSeparator(char32_t c) {
    return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Unicode punctuation (the P categories), not symbols such as + < = > | ~ $.
bool isPunctuation(char32_t c) {
    if (c < 0x80) {
        switch (c) {
        case '!': case '"': case '#': case '%': case '&': case '\'': case '(': case ')': case '*': case ',':
        case '-': case '.': case '/': case ':': case ';': case '?': case '@': case '[': case '\\': case ']':
        case '_': case '{': case '}':
            return true;
        default:
            return false;
        }
    }
    return c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB || c == 0xBF ||
           (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x2043) || (c >= 0x2045 && c <= 0x2051) ||
           (c >= 0x2053 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011);
}

void append(VLLibraryObject::List& to, const VLLibraryObject::List& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

bool VLLibraryObject::isWebVideo() const {
    return fileURL.find(".webvideo/") != std::string::npos;
}

int VLLibraryObject::compareByTitle(const VLLibraryObject& a, const VLLibraryObject* b) {
    if (!b) return 1;
    const std::string x = lowerCased(a.title), y = lowerCased(b->title);
    return x < y ? -1 : (y < x ? 1 : 0);
}

int VLLibraryObject::compareByChildrenAndTitle(const VLLibraryObject& a, const VLLibraryObject* b) {
    if (!b) return 1;
    if (!a.isLeaf() && b->isLeaf()) return -1;
    if (a.isLeaf() && !b->isLeaf()) return 1;
    return compareByTitle(a, b);
}

void VLLibraryObject::sortByChildrenAndTitle(List& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Ptr& a, const Ptr& b) { return compareByChildrenAndTitle(*a, b.get()) < 0; });
}

VLLibraryObject::List VLLibraryObject::descendants() const {
    List out;
    if (!children) return out;
    for (const Ptr& child : *children) {
        if (child->isLeaf())
            out.push_back(child);
        else
            append(out, child->descendants());
    }
    return out;
}

VLLibraryObject::Ptr VLLibraryObject::parentOfChild(const VLLibraryObject* child) const {
    if (!child || child == this || !children) return nullptr;
    for (const Ptr& c : *children)
        if (c.get() == child) return shared();
    for (const Ptr& c : *children)
        if (Ptr found = c->parentOfChild(child)) return found;
    return nullptr;
}

std::string VLLibraryObject::description() const {
    return "title: " + title + "; no. children: " + platform::format("%ld", children ? static_cast<long>(children->size()) : 0L);
}

// ---- searches ---------------------------------------------------------------------------------------

VLLibraryObject::List VLLibraryObject::descendantsWithTitlesContainingString(
                                                                             std::string_view text) const {
    List out;
    if (containsIgnoringCase(title, text)) out.push_back(shared());
    if (children)
        for (const Ptr& child : *children) append(out, child->descendantsWithTitlesContainingString(text));
    return out;
}

VLLibraryObject::List VLLibraryObject::flatDescendantsWithTitlesContainingString(
                                                                                 std::string_view text) const {
    if (containsIgnoringCase(title, text)) return isLeaf() ? List{shared()} : descendants();
    List out;
    if (children)
        for (const Ptr& child : *children)
            append(out, child->flatDescendantsWithTitlesContainingString(text));
    return out;
}

VLLibraryObject::List VLLibraryObject::descendantsWithNotesContainingString(
                                                                           std::string_view text) const {
    List out;
    if (containsIgnoringCase(notes, text)) out.push_back(shared());
    if (children)
        for (const Ptr& child : *children) append(out, child->descendantsWithNotesContainingString(text));
    return out;
}

VLLibraryObject::List VLLibraryObject::descendantsWithNotesContainingWordsInString(
                                                                                  std::string_view text) const {
    List out;
    if (children) {
        for (const Ptr& child : *children)
            append(out, child->descendantsWithNotesContainingWordsInString(text));
        return out;
    }
    const std::vector<std::string> query = wordsInString(text);
    const std::vector<std::string> own = wordsInString(notes);
    const bool all = std::all_of(query.begin(), query.end(), [&own](const std::string& w) {
        return std::find(own.begin(), own.end(), w) != own.end();
    });
    if (all) out.push_back(shared());
    return out;
}

VLLibraryObject::List VLLibraryObject::descendantsWithFormulaContainingElements(
    const std::vector<std::string>& elements) const {
    List out;
    if (elements.empty()) return out;
    if (formulaContainsElements(elements)) return {shared()};
    if (children)
        for (const Ptr& child : *children)
            append(out, child->descendantsWithFormulaContainingElements(elements));
    return out;
}

VLLibraryObject::List VLLibraryObject::descendantsWithFormulaMatchingElements(
    const std::vector<std::string>& elements) const {
    List out;
    if (formulaMatchesElements(elements)) return {shared()};
    if (children)
        for (const Ptr& child : *children)
            append(out, child->descendantsWithFormulaMatchingElements(elements));
    return out;
}

VLLibraryObject::List VLLibraryObject::descendantsWithFormulaMatchingFormula(
                                                                            const VLFormulaDictionary& formula) const {
    List out;
    if (formulaMatchesFormula(formula)) return {shared()};
    if (children)
        for (const Ptr& child : *children) append(out, child->descendantsWithFormulaMatchingFormula(formula));
    return out;
}

// ---- predicates -------------------------------------------------------------------------------------

bool VLLibraryObject::formulaContainsElements(const std::vector<std::string>& elements) const {
    if (elements.empty()) return true;
    if (!formulaDictionary) return false;
    return std::all_of(elements.begin(), elements.end(), [this](const std::string& symbol) {
        return formulaDictionary->count(capitalised(symbol)) > 0;
    });
}

bool VLLibraryObject::formulaMatchesElements(const std::vector<std::string>& elements) const {
    // A query that names no element matches nothing.
    if (elements.empty() || !formulaDictionary || formulaDictionary->size() != elements.size()) return false;
    return std::all_of(elements.begin(), elements.end(), [this](const std::string& symbol) {
        return formulaDictionary->count(capitalised(symbol)) > 0;
    });
}

bool VLLibraryObject::formulaMatchesFormula(const VLFormulaDictionary& formula) const {
    if (formula.empty() || !formulaDictionary || formulaDictionary->size() != formula.size()) return false;
    const double nodeSum = VLCrystalFormulae::formulaSumForDictionary(*formulaDictionary);
    const double querySum = VLCrystalFormulae::formulaSumForDictionary(formula);
    // Amounts that add up to nothing give no proportions to compare.
    if (!(std::isfinite(querySum) && querySum > 0.0) || !std::isfinite(nodeSum)) return false;
    const double r = nodeSum / querySum;
    for (const auto& [element, amount] : formula) {
        const auto own = formulaDictionary->find(element);
        if (own == formulaDictionary->end() || !(std::fabs(own->second - amount * r) <= 0.01)) return false;
    }
    return true;
}

// ---- text -------------------------------------------------------------------------------------------

std::vector<std::string> VLLibraryObject::wordsInString(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::optional<char32_t> c = platform::decodeUtf8(text, i);
        if (!c) {
            word.push_back(text[start]);
            i = start + 1;
            continue;
        }
        if (*c == '\t' || isSpaceSeparator(*c) || isPunctuation(*c)) {
            words.push_back(lowerCased(word));
            word.clear();
        } else {
            platform::appendUtf8(word, *c);
        }
    }
    words.push_back(lowerCased(word));
    return words;
}

bool VLLibraryObject::containsIgnoringCase(std::string_view field, std::string_view text) {
    if (field.empty() || text.empty()) return false;
    return lowerCased(field).find(lowerCased(text)) != std::string::npos;
}

std::string VLLibraryObject::capitalised(std::string_view symbol) {
    std::string out(symbol);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (i == 0 && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
        if (i > 0 && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    }
    return out;
}
