// Platform values in Qt's terms: colours, text attributes and attributed text,
// strings.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Color.h"

#include <QColor>
#include <QString>
#include <QTextCharFormat>

#include <string>
#include <string_view>

class QTextCursor;

namespace velmora {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toStdString(const QString& text) { return text.toStdString(); }

QColor toQColor(const platform::Color& color);
platform::Color fromQColor(const QColor& color);

// The character format of a run: font family (empty: the application's
// font), size, weight, slant, underline, overbar, colour (none: the palette's
// text colour) and super- or subscript.
QTextCharFormat charFormat(const platform::TextAttributes& attributes);

// Inserts the runs at the cursor, each in its format; newlines start new blocks.
void insertAttributedString(QTextCursor& cursor, const platform::AttributedString& text);

} // namespace velmora
