#include "platform/FilePreview.h"

#include "platform/Checksums.h"
#include "platform/FileURI.h"
#include "platform/Files.h"
#include "platform/PngText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// The whole of a regular file opened without following a link at its last
// step, up to the cap; none otherwise.
std::optional<Bytes> readCappedRegularFile(const std::string& path, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Bytes> result;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= cap) {
        Bytes bytes(static_cast<std::size_t>(st.st_size));
        const std::size_t done = platform::readUpTo(fd, bytes.data(), bytes.size());
        // A file that changed length while read is not taken.
        std::uint8_t extra = 0;
        if (done == bytes.size() && ::read(fd, &extra, 1) == 0) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || text.empty()) return std::nullopt;
    return value;
}

// Every "Thumb::URI" and "Thumb::MTime" must be there and agree.
bool describesFile(const std::vector<PngText>& texts, const std::string& uri, long long mtime) {
    bool uriSeen = false, mtimeSeen = false;
    for (const PngText& t : texts) {
        if (t.keyword == "Thumb::URI") {
            if (t.text != uri) return false;
            uriSeen = true;
        } else if (t.keyword == "Thumb::MTime") {
            if (wholeNumber(t.text) != mtime) return false;
            mtimeSeen = true;
        }
    }
    return uriSeen && mtimeSeen;
}

} // namespace

std::string thumbnailCacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/thumbnails";
}

std::array<int, 4> thumbnailFolderOrder(int pixels) {
    const int n = static_cast<int>(kThumbnailFolders.size());
    int first = 0;
    while (first < n && kThumbnailFolders[static_cast<std::size_t>(first)].pixels < pixels) ++first;
    std::array<int, 4> order{};
    std::size_t k = 0;
    for (int i = first; i < n; ++i) order[k++] = i;
    for (int i = first - 1; i >= 0; --i) order[k++] = i;
    return order;
}

std::optional<Bytes> filePreview(const std::string& path, Size size, bool /*useIconDesign*/) {
    if (path.empty()) return std::nullopt;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0.0 || size.height < 0.0)
        return std::nullopt;
    const double longer = std::max(size.width, size.height);
    if (longer <= 0.0) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    const std::string uri = fileURIForPath(path);
    if (uri.empty()) return std::nullopt;
    const std::string name = md5Hex(uri) + ".png";
    const std::string cache = thumbnailCacheDirectory();
    const int pixels = static_cast<int>(std::min(std::ceil(longer), 1.0e6));
    for (int index : thumbnailFolderOrder(pixels)) {
        const std::string file =
            cache + "/" + kThumbnailFolders[static_cast<std::size_t>(index)].name + "/" + name;
        std::optional<Bytes> png = readCappedRegularFile(file, kMaxPngTextFileBytes);
        if (!png) continue;
        const std::optional<std::vector<PngText>> texts = pngTextChunks(*png);
        if (texts && describesFile(*texts, uri, static_cast<long long>(st.st_mtim.tv_sec))) return png;
    }
    return std::nullopt;
}

} // namespace platform
