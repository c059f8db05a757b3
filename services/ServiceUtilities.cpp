// The service object's text and file utilities, the emptying of the temporary
// folder and the factory reset: everything of it that touches no window.
#include "services/VLAppController.h"

#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

namespace {

// ---- UTF-16 views of UTF-8 texts: lengths of the line breaker count UTF-16 units ----

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = platform::decodeUtf8(text, i).value_or(U'\uFFFD');
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// A surrogate left alone by a cut becomes U+FFFD.
std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        platform::appendUtf8(out, c);
    }
    return out;
}

// White space and newlines: the space separators, tab, line feed, vertical
// tab, form feed, carriage return, next line and the line and paragraph separators.
bool isWhitespaceOrNewline(char16_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F) return true;
    return c == 0x3000;
}

std::u16string_view trimmed(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isWhitespaceOrNewline(s[b])) ++b;
    while (e > b && isWhitespaceOrNewline(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::optional<std::string> joinLines(const std::string& text, long long length, bool indent) {
    auto pieces = VLAppController::separateString(text, length);
    if (!pieces) return std::nullopt;
    std::string out;
    for (const std::string& piece : *pieces) {
        if (indent) out += '\t';
        out += piece;
        out += '\n';
    }
    out.pop_back();
    return out;
}

std::string lastPathComponent(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

} // namespace

// ---- text ----------------------------------------------------------------------------------

std::optional<std::vector<std::string>> VLAppController::separateString(const std::string& text,
                                                                        long long length) {
    if (text.empty()) return std::nullopt;
    const std::u16string all = toUtf16(text);
    const std::u16string_view t = trimmed(all);
    if (t.empty()) return std::nullopt;
    const long long n = static_cast<long long>(t.size());
    std::vector<std::string> pieces;
    long long start = 0;
    for (long long i = 1; i <= n; ++i) {
        const long long d = i - start;
        const bool longEnough = d >= length - 12;
        const bool forced = longEnough && d == length - 1;
        const char16_t last = t[static_cast<std::size_t>(i - 1)];
        const bool natural =
            !forced && longEnough && (last == u' ' || last == u',' || last == u'-' || last == u'.');
        if (!forced && !natural && i != n) continue;
        std::string piece = toUtf8(trimmed(t.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(d))));
        if (forced && i < n && t[static_cast<std::size_t>(i)] != u' ') piece += '-';
        pieces.push_back(std::move(piece));
        start = i;
    }
    return pieces;
}

std::optional<std::string> VLAppController::indentString(const std::string& text, long long length) {
    return joinLines(text, length, true);
}

std::optional<std::string> VLAppController::wrapString(const std::string& text, long long length) {
    return joinLines(text, length, false);
}

std::string VLAppController::removeIllegalFilenameCharactersFromString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        auto c = platform::decodeUtf8(text, i);
        const bool allowed = c && ((*c >= U'a' && *c <= U'z') || (*c >= U'A' && *c <= U'Z') ||
                                   (*c >= U'0' && *c <= U'9') || *c == U'-' || *c == U'.' || *c == U' ');
        out += allowed ? text[at] : ' ';
    }
    return out;
}

bool VLAppController::findString(const std::string& text, const std::vector<std::string>& sortedArray) {
    if (sortedArray.empty() || text < sortedArray.front() || text > sortedArray.back()) return false;
    return std::binary_search(sortedArray.begin(), sortedArray.end(), text);
}

// ---- files ---------------------------------------------------------------------------------

bool VLAppController::isDirectoryURL(const std::string& path) {
    // A link is not a folder: walks below a folder never loop.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<std::string>> VLAppController::directoryContentsWithURL(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    std::vector<std::string> out;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue; // hidden, and the folder's own entries
        out.push_back(base + e->d_name);
    }
    ::closedir(dir);
    return out;
}

std::optional<std::vector<std::string>> VLAppController::arrayOfFileURLsInDirectoryURL(const std::string& folder) {
    auto contents = directoryContentsWithURL(folder);
    if (!contents || contents->empty()) return std::nullopt;
    std::reverse(contents->begin(), contents->end());
    return contents;
}

std::vector<std::string> VLAppController::descendantsOfDirectoryURL(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& entry : directoryContentsWithURL(folder).value_or(std::vector<std::string>{})) {
        if (isDirectoryURL(entry)) {
            auto below = descendantsOfDirectoryURL(entry);
            out.insert(out.end(), below.begin(), below.end());
        } else {
            out.push_back(entry);
        }
    }
    return out;
}

std::vector<std::string> VLAppController::sortedArrayForFileURLs(const std::vector<std::string>& paths) {
    if (paths.size() <= 1) return paths;
    std::vector<std::string> sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return lastPathComponent(a) < lastPathComponent(b);
    });
    return sorted;
}

// ---- start-up clean-up and factory reset -------------------------------------------------------

void VLAppController::clearUndoFiles() {
    // Our own folder first, so that it exists and is held while the stale ones go.
    const std::string own = platform::temporaryDirectory();
    platform::removeStaleTemporaryDirectories(platform::temporaryBaseDirectory());
    if (own.empty()) return;
    platform::removeDirectoryContents(own, true);
}

void VLAppController::revertToFactorySettingsExcludeASF(bool keepScatteringFactors) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    std::vector<std::string> keys = defaults.allKeys();
    if (keepScatteringFactors) std::erase(keys, std::string("AtomicScatteringFactors"));
    // Removing a stored value uncovers the registered factory value.
    defaults.removeObjects(keys);
    defaults.synchronize();
}
