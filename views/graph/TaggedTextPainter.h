// Drawing attributed text (rendered tagged text) with a painter whose world
// transform is flipped to view points with y upward: runs in their fonts,
// super- and subscripts shifted off the baseline, overbars drawn as lines over
// the barred characters. Sizes follow the fonts' own metrics.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QFont>

class QPainter;

namespace velmora {

QFont fontForAttributes(const platform::TextAttributes& attributes);
// How far a run's baseline sits above the line's baseline, in points.
double baselineShift(const platform::TextAttributes& attributes);
// Width (sum of the runs' advances) and height (highest ascent above the
// baseline plus deepest descent below it, shifts included) of a text.
platform::Size measureAttributedText(const platform::AttributedString& text);
// The depth of the text below its baseline (positive).
double attributedTextDescent(const platform::AttributedString& text);

// Draws the text with the lower-left corner of its box at the origin (view
// points, y upward); runs without a colour take the default colour.
void drawAttributedText(QPainter& painter, const platform::AttributedString& text, platform::Point origin,
                        const platform::Color& defaultColor);
// The same with the line's baseline at the given point.
void drawAttributedTextAtBaseline(QPainter& painter, const platform::AttributedString& text,
                                  platform::Point baseline, const platform::Color& defaultColor);
// Strokes the outlines of the text's glyphs (placed as drawAttributedText
// places them) in one colour with the line width: a halo under the text.
void strokeAttributedText(QPainter& painter, const platform::AttributedString& text, platform::Point origin,
                          const platform::Color& color, double lineWidth);

} // namespace velmora
