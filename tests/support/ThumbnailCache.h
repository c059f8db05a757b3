// The desktop's thumbnail cache for one test: XDG_CACHE_HOME names a fresh
// folder (with the four size folders) while the object lives, and small PNG
// thumbnails with the text chunks a test asks for are put in it.
#pragma once

#include "platform/Checksums.h"
#include "platform/FilePreview.h"
#include "platform/FileURI.h"
#include "platform/Files.h"
#include "platform/PngText.h"
#include "platform/Value.h"
#include "support/ScratchDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class ScopedThumbnailCache {
public:
    ScopedThumbnailCache() {
        if (const char* saved = std::getenv("XDG_CACHE_HOME")) saved_ = saved;
        setenv("XDG_CACHE_HOME", scratch_.path().c_str(), 1);
        for (const platform::ThumbnailFolder& f : platform::kThumbnailFolders)
            platform::makeDirectories(folder() + "/" + f.name);
    }
    ~ScopedThumbnailCache() {
        if (saved_)
            setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    ScopedThumbnailCache(const ScopedThumbnailCache&) = delete;
    ScopedThumbnailCache& operator=(const ScopedThumbnailCache&) = delete;

    bool valid() const { return !scratch_.path().empty(); }
    // $XDG_CACHE_HOME/thumbnails
    std::string folder() const { return scratch_.path() + "/thumbnails"; }
    // Where the thumbnail of `file` lies in the size folder `size` ("large", …).
    std::string pathFor(const std::string& size, const std::string& file) const {
        return folder() + "/" + size + "/" + platform::md5Hex(platform::fileURIForPath(file)) + ".png";
    }
    bool put(const std::string& size, const std::string& file, const platform::Bytes& png) const {
        return platform::writeFileAtomically(pathFor(size, file), png);
    }

private:
    ScratchDir scratch_{"cache"};
    std::optional<std::string> saved_;
};

inline void appendPngChunk(platform::Bytes& png, std::string_view type, const platform::Bytes& data) {
    const auto put32 = [&png](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    put32(platform::crc32(std::span(png).subspan(start)));
}

// A 1 × 1 grey PNG of the given shade with these text chunks before its picture.
inline platform::Bytes thumbnailPng(const std::vector<platform::PngText>& texts, std::uint8_t shade = 0x80) {
    platform::Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    appendPngChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    for (const platform::PngText& t : texts) {
        platform::Bytes data(t.keyword.begin(), t.keyword.end());
        data.push_back(0);
        data.insert(data.end(), t.text.begin(), t.text.end());
        appendPngChunk(png, "tEXt", data);
    }
    // One stored zlib block: filter byte 0 and the pixel, then the Adler-32
    // of those two bytes (b = 2 + shade, a = 1 + shade).
    const unsigned a = 1u + shade, b = 2u + shade;
    appendPngChunk(png, "IDAT",
                   {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0x00, shade, static_cast<std::uint8_t>(b >> 8),
                    static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a >> 8),
                    static_cast<std::uint8_t>(a)});
    appendPngChunk(png, "IEND", {});
    return png;
}

// The file's modification time in whole seconds.
inline long long modificationTime(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
}

// A thumbnail that holds for the file as it is now.
inline platform::Bytes validThumbnailPng(const std::string& file, std::uint8_t shade = 0x80) {
    return thumbnailPng({{"Thumb::URI", platform::fileURIForPath(file)},
                         {"Thumb::MTime", std::to_string(modificationTime(file))}},
                        shade);
}

// A whole PNG (from any writer) with the text chunks of a thumbnail of the
// file put after its IHDR chunk: its URI and the modification time given.
inline platform::Bytes withThumbnailTexts(const platform::Bytes& png, const std::string& file,
                                          long long mtime) {
    constexpr std::size_t kAfterHeader = 8 + 12 + 13;
    if (png.size() < kAfterHeader) return png;
    platform::Bytes texts;
    const auto addText = [&texts](const std::string& keyword, const std::string& text) {
        platform::Bytes data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.insert(data.end(), text.begin(), text.end());
        appendPngChunk(texts, "tEXt", data);
    };
    addText("Thumb::URI", platform::fileURIForPath(file));
    addText("Thumb::MTime", std::to_string(mtime));
    platform::Bytes out(png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), texts.begin(), texts.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

} // namespace velmora::test
