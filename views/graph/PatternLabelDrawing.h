// Drawing a peak label at its place: the arrow (with or without arrowhead),
// the optional rounded frame, the halo of the background colour behind arrow
// and text, the drop shadow and the text, upright or turned to read upward.
#pragma once

#include "crystal/CrystalFormulae.h"
#include "pattern/VLPatternLabel.h"
#include "platform/Geometry.h"

class QPainter;

namespace velmora {

// Draws the label into the painter (flipped to view points, y upward) inside
// the plot bounds; stores the covered area in the label's rect and may lower
// its anchor to the top of the bounds. `measure` gives a text's drawn width.
void drawPatternLabel(QPainter& painter, VLPatternLabel& label, const platform::Rect& bounds,
                      const VLTextWidthMeasure& measure);

} // namespace velmora
