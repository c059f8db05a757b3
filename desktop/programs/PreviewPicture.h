// The stored preview picture decoded with Qt, under caps on its dimensions
// and on the memory the decoder may take, and the thumbnail made from it.
#pragma once

#include "platform/Value.h"

#include <QImage>
#include <QString>

#include <optional>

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

} // namespace velmora::desktop
