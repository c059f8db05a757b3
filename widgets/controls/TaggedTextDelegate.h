// A list cell whose text is tagged text (italics, sub- and superscripts,
// overbars): the item's display text is the bare text, for sorting, finding
// and reading aloud, and the cell draws the rendered markup in the view's font
// and the palette's text colour (its highlighted text colour when selected).
#pragma once

#include <QStyledItemDelegate>

#include <string>

class QTableWidgetItem;

class TaggedTextDelegate : public QStyledItemDelegate {
public:
    // The model's role holding the markup.
    static constexpr int kTaggedTextRole = Qt::UserRole + 41;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Gives the item the tagged text: bare as its display text, whole for drawing.
    static void setTaggedText(QTableWidgetItem& item, const std::string& tagged);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
