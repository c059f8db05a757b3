#include "platform/FileURI.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

namespace {

bool keptInURI(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string absoluteNormalPath(std::string_view path) {
    if (path.empty()) return {};
    std::string full;
    if (path.front() != '/') {
        char buffer[PATH_MAX];
        if (!::getcwd(buffer, sizeof buffer) || buffer[0] != '/') return {};
        full = buffer;
        full += '/';
    }
    full += path;
    std::vector<std::string_view> parts;
    const std::string_view text(full);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view part = text.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

std::string fileURIForPath(std::string_view path) {
    const std::string absolute = absoluteNormalPath(path);
    if (absolute.empty()) return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : absolute) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInURI(c)) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

} // namespace platform
