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

class QFont;
class QTextCursor;

namespace velmora {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

QColor toQColor(const platform::Color& color);
platform::Color fromQColor(const QColor& color);

// Sets the font family of that name. One the system lacks is drawn, without
// a word, in the system's substitute for that name (a family alias such as
// "monospace" among them), else in its sans-serif: a document may name a font
// this system lacks, and keeps the name. An empty name changes nothing.
void setFontFamily(QFont& font, const std::string& name);

// The character format of a run: font family (empty: the application's
// font; one not installed: the system's sans-serif), size, weight, slant,
// underline, overbar, colour (none: the palette's text colour) and super- or
// subscript.
// The application's font with the attributes' family, size, weight, slant,
// underline and overbar.
QFont fontForTextAttributes(const platform::TextAttributes& attributes);
QTextCharFormat charFormat(const platform::TextAttributes& attributes);

// Inserts the runs at the cursor, each in its format; newlines start new blocks.
void insertAttributedString(QTextCursor& cursor, const platform::AttributedString& text);

} // namespace velmora
