// The application's own artwork, drawn rather than stored: the 40 × 40 icons
// of crystal, measured and mixture patterns and the graph's cursors.
#pragma once

#include <QPixmap>
#include <QString>

namespace velmora {

// The image of that name ("VLCrystalLoaded", "VLDatasetLoaded",
// "VLMixtureLoaded", "TWMagnifyPlusCursor", "TWMagnifyMinusCursor",
// "TWMoveCursor", "TWMoveCursorDown"); a null pixmap for any other name.
// Drawn at twice the resolution, so their size in points is half their pixels.
QPixmap namedImage(const QString& name);

} // namespace velmora
