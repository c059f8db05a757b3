#include "platform/AttributedString.h"

#include <algorithm>

namespace platform {

AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes) {
    append(text, attributes);
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!runs_.empty() && runs_.back().attributes == attributes)
        runs_.back().length += text.size();
    else
        runs_.push_back({text_.size(), text.size(), attributes});
    text_.append(text);
}

void AttributedString::append(const AttributedString& other) {
    for (const Run& r : other.runs_)
        append(std::string_view(other.text_).substr(r.start, r.length), r.attributes);
}

void AttributedString::clear() {
    text_.clear();
    runs_.clear();
}

void AttributedString::splitAt(std::size_t position) {
    if (position == 0 || position >= text_.size()) return;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        Run& r = runs_[i];
        if (position > r.start && position < r.start + r.length) {
            Run tail{position, r.start + r.length - position, r.attributes};
            r.length = position - r.start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return;
        }
    }
}

void AttributedString::mergeRuns() {
    std::vector<Run> merged;
    for (const Run& r : runs_) {
        if (r.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == r.attributes)
            merged.back().length += r.length;
        else
            merged.push_back(r);
    }
    runs_ = std::move(merged);
}

void AttributedString::modifyAttributes(std::size_t start, std::size_t length,
                                        const std::function<void(TextAttributes&)>& edit) {
    if (start >= text_.size()) return;
    std::size_t end = std::min(text_.size(), start + std::min(length, text_.size()));
    splitAt(start);
    splitAt(end);
    for (Run& r : runs_)
        if (r.start >= start && r.start + r.length <= end) edit(r.attributes);
    mergeRuns();
}

void AttributedString::setAttributes(std::size_t start, std::size_t length,
                                     const TextAttributes& attributes) {
    modifyAttributes(start, length, [&](TextAttributes& a) { a = attributes; });
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    for (const Run& r : runs_)
        if (index >= r.start && index < r.start + r.length) return r.attributes;
    return runs_.empty() ? TextAttributes{} : runs_.back().attributes;
}

void AttributedString::deleteCharacters(std::size_t start, std::size_t length) {
    if (start >= text_.size()) return;
    std::size_t end = std::min(text_.size(), start + std::min(length, text_.size()));
    std::vector<Run> kept;
    for (const Run& r : runs_) {
        std::size_t a = r.start, b = r.start + r.length;
        std::size_t keepBefore = a < start ? std::min(b, start) - a : 0;
        std::size_t keepAfter = b > end ? b - std::max(a, end) : 0;
        if (keepBefore + keepAfter > 0) kept.push_back({0, keepBefore + keepAfter, r.attributes});
    }
    text_.erase(start, end - start);
    std::size_t pos = 0;
    for (Run& r : kept) {
        r.start = pos;
        pos += r.length;
    }
    runs_ = std::move(kept);
    mergeRuns();
}

AttributedString AttributedString::substring(std::size_t start, std::size_t length) const {
    AttributedString out;
    if (start >= text_.size()) return out;
    std::size_t end = std::min(text_.size(), start + std::min(length, text_.size()));
    for (const Run& r : runs_) {
        std::size_t a = std::max(r.start, start), b = std::min(r.start + r.length, end);
        if (a < b) out.append(std::string_view(text_).substr(a, b - a), r.attributes);
    }
    return out;
}

} // namespace platform
