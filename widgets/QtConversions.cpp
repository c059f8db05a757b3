#include "widgets/QtConversions.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTextCursor>

#include <map>
#include <mutex>

namespace velmora {

QColor toQColor(const platform::Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

platform::Color fromQColor(const QColor& color) {
    QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

void setFontFamily(QFont& font, const std::string& name) {
    if (name.empty()) return;
    font.setFamily(toQString(name));
    // Texts are measured and drawn on several threads: the answers are kept.
    static std::mutex mutex;
    static std::map<std::string, bool> installed;
    bool known;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = installed.find(name);
        if (it == installed.end())
            it = installed.emplace(name, QFontDatabase::hasFamily(toQString(name))).first;
        known = it->second;
    }
    // A family the system lacks: the system's substitutes for that name
    // (an alias such as "monospace" among them), else its sans-serif.
    if (!known) font.setStyleHint(QFont::SansSerif);
}

QFont fontForTextAttributes(const platform::TextAttributes& attributes) {
    QFont font = QApplication::font();
    setFontFamily(font, attributes.fontName);
    if (attributes.fontSize > 0) font.setPointSizeF(attributes.fontSize);
    font.setBold(attributes.bold);
    font.setItalic(attributes.italic);
    font.setUnderline(attributes.underline);
    font.setOverline(attributes.overbar);
    return font;
}

QTextCharFormat charFormat(const platform::TextAttributes& attributes) {
    const QFont font = fontForTextAttributes(attributes);
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (attributes.color) format.setForeground(toQColor(*attributes.color));
    const int level = attributes.superscript != 0     ? attributes.superscript
                      : attributes.baselineOffset > 0 ? 1
                      : attributes.baselineOffset < 0 ? -1
                                                      : 0;
    if (level > 0) format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (level < 0) format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return format;
}

void insertAttributedString(QTextCursor& cursor, const platform::AttributedString& text) {
    const std::string& s = text.string();
    for (const auto& run : text.runs())
        cursor.insertText(toQString(std::string_view(s).substr(run.start, run.length)),
                          charFormat(run.attributes));
}

} // namespace velmora
