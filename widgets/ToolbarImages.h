// The document window's toolbar artwork, drawn rather than stored: line
// images of 22 × 22 points in one ink, so that they follow the light or dark
// palette they are drawn for.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace velmora {

// The image of that name ("VLSidebar", "VLAddCrystal", "VLRange", "VLZoomOut",
// "VLZoomIn", "VLAutoScaleY", "VLAutoScaleXY", "VLStack", "VLStackCollapse",
// "VLFilmMode", "VLLabels", "TWInfoCircle", "VLParameters", "VLLogY", "VLLinearY",
// "VLMixture", "VLSum", "VLDifference", "VLGallery", "VLLibrary", "VLOutputLog",
// and the screen tools "VLScrollTool", "VLMagnifyTool", "VLInfoTool",
// "VLMoveTool") in that ink, at twice the resolution;
// a null pixmap for any other name.
QPixmap toolbarImage(const QString& name, const QColor& ink);

} // namespace velmora
