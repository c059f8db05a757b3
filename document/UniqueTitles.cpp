#include "document/UniqueTitles.h"

#include "platform/NumberText.h"

#include <algorithm>

namespace velmora {

std::string uniqueTitle(const std::string& title, const std::vector<std::string>& taken) {
    std::string candidate = title;
    for (long n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n)
        candidate = title + platform::format(" %ld", n);
    return candidate;
}

std::string duplicateTitleBase(const std::string& t) {
    static const std::string kCopy = " copy";
    if (t.size() >= kCopy.size() && t.compare(t.size() - kCopy.size(), kCopy.size(), kCopy) == 0) return t;
    if (const std::size_t at = t.find(" copy "); at != std::string::npos) {
        const std::string rest = t.substr(at + 6);
        const bool digits = std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
        return digits ? t.substr(0, at + 5) : t + kCopy;
    }
    return t + kCopy;
}

} // namespace velmora
