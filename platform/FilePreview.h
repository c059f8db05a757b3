// The desktop's thumbnail of a file, from the shared thumbnail cache of the
// freedesktop.org Thumbnail Managing Standard: $XDG_CACHE_HOME/thumbnails
// (~/.cache/thumbnails when that is unset or not absolute) holds the folders
// normal, large, x-large and xx-large of pictures up to 128, 256, 512 and
// 1024 pixels. A file's thumbnail there is named by the MD5 of its file URI
// in lower-case hexadecimal with ".png", and it holds for the file only while
// its text chunks "Thumb::URI" and "Thumb::MTime" give that URI and the
// file's modification time in whole seconds. The cache is only read, never
// written.
#pragma once

#include "platform/Geometry.h"
#include "platform/Value.h"

#include <array>
#include <optional>
#include <string>

namespace platform {

struct ThumbnailFolder {
    const char* name;
    int pixels;
};
inline constexpr std::array<ThumbnailFolder, 4> kThumbnailFolders = {
    {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// $XDG_CACHE_HOME/thumbnails or ~/.cache/thumbnails; not created here.
std::string thumbnailCacheDirectory();

// The folders to look in for a picture of `pixels` on its longer side: the
// smallest that is at least that large, then the larger ones, then the
// smaller ones from the largest down.
std::array<int, 4> thumbnailFolderOrder(int pixels);

// The PNG bytes of the file's valid cached thumbnail, from the first folder
// of thumbnailFolderOrder for the longer side of `size` (points taken as
// pixels) that holds one; the picture is as stored, not scaled to `size`.
// None for an empty path, a path that is not a readable regular file, a size
// that is not positive, or when no folder holds a valid thumbnail (stale,
// another file's, damaged, a link or larger than kMaxPngTextFileBytes).
// The cache holds no icon-style drawings: `useIconDesign` changes nothing.
std::optional<Bytes> filePreview(const std::string& path, Size size, bool useIconDesign);

} // namespace platform
