// A list cell whose text is tagged text (italics, sub- and superscripts,
// overbars): the item's display text is the bare text, for sorting, finding
// and reading aloud, and the cell draws the rendered markup in the view's font
// and the palette's text colour (its highlighted text colour when selected).
// A text without markup is drawn as the style draws any cell; editing edits
// the model's edit text, the markup as written.
#pragma once

#include <QStyledItemDelegate>

#include <string>

class QFont;
class QLabel;
class QTableWidgetItem;
class QTextDocument;

class TaggedTextDelegate : public QStyledItemDelegate {
public:
    // The model's role holding the markup.
    static constexpr int kTaggedTextRole = Qt::UserRole + 41;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Gives the item the tagged text: bare as its display text, whole for drawing.
    static void setTaggedText(QTableWidgetItem& item, const std::string& tagged);
    // Shows the tagged text, followed by plain text, in a label: formatted
    // when it holds markup, else as plain text.
    static void setTaggedText(QLabel& label, const std::string& tagged, const QString& after = {});
    // Lays the rendered markup out in the document, in the font; false (and
    // nothing laid out) for a text without markup.
    static bool layOutTaggedText(QTextDocument& document, const QString& tagged, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
