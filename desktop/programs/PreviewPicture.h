// The stored preview picture decoded with Qt, under caps on its dimensions
// and on the memory the decoder may take, and the thumbnail made from it.
#pragma once

#include "platform/Value.h"

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velmora::desktop {

// The largest side and pixel count decoded; a window's graph is far smaller.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 32ll << 20;

// The picture of JPEG or PNG bytes; none, with the reason, for other bytes,
// a picture over the caps or one that does not decode.
std::optional<QImage> decodePreviewPicture(const platform::Bytes& bytes, QString* error);

// The picture fitted into size × size keeping its aspect, with the margin of
// thumbnailLayout, on a transparent ground; none when the size leaves no room.
std::optional<QImage> thumbnailImage(const QImage& picture, int size);

// The command line of both programs: "[-s|--size SIZE] [-h|--help] PATH…".
struct ProgramArguments {
    int size = 0;
    bool help = false; // -h or --help came before any error
    std::vector<std::string> paths;
};
// None for a line that does not read: a size that is not a whole number from
// 1 to largestSize, or more than maxPaths paths.
std::optional<ProgramArguments> readProgramArguments(int argc, char** argv, int defaultSize, int largestSize,
                                                     std::size_t maxPaths);

} // namespace velmora::desktop
