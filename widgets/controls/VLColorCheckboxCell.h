// The check box of a list row drawn in the row's colour: a rounded square
// filled with the colour (light grey without one), a white tick with a soft
// shadow while checked, darkened while pressed. The pattern list shows each
// pattern's visibility with it; the colour comes from the row at every drawing.
// The row's text is drawn as tagged text when the row gives one.
#pragma once

#include "widgets/controls/TaggedTextDelegate.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <array>

class VLColorCheckboxCell : public TaggedTextDelegate {
public:
    // `colorRole`: the model's role that gives the row's colour.
    explicit VLColorCheckboxCell(int colorRole, QObject* parent = nullptr);

    struct Drawing {
        QRectF box;                          // a square as wide as the frame, centred vertically
        double radius = 5.0;                 // of its corners
        QColor fill;                         // the colour at alpha 0.85, or white 0.9 without one
        bool tick = false;                   // checked
        std::array<QPointF, 3> tickPoints{}; // the tick's polyline
        bool pressed = false;                // black at alpha 0.5 over it
    };
    // What the box of that frame draws.
    static Drawing drawing(const QRectF& frame, const QColor& color, bool selected, bool highlighted);
    static void draw(QPainter& painter, const Drawing& drawing);

    // Where the box of the row stands in its view's viewport (empty without a check box).
    QRect boxRect(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    int colorRole_;
    QPersistentModelIndex pressed_;
};
