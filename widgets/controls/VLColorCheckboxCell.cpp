#include "widgets/controls/VLColorCheckboxCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// The tick in a box 16 wide; other boxes scale it.
constexpr double kTickBox = 16.0;
constexpr QPointF kTick[3] = {{4.0, 8.5}, {7.0, 12.0}, {12.0, 4.5}};

QRect checkRect(const QStyleOptionViewItem& option) {
    QStyleOptionViewItem opt = option;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
}

} // namespace

VLColorCheckboxCell::VLColorCheckboxCell(int colorRole, QObject* parent)
    : TaggedTextDelegate(parent), colorRole_(colorRole) {}

VLColorCheckboxCell::Drawing VLColorCheckboxCell::drawing(const QRectF& frame, const QColor& color,
                                                          bool selected, bool highlighted) {
    Drawing d;
    const double w = frame.width();
    d.box = QRectF(frame.left(), frame.top() + (frame.height() - w) / 2.0, w, w);
    d.radius = 5.0 * w / kTickBox;
    if (color.isValid()) {
        d.fill = color;
        d.fill.setAlphaF(0.85f);
    } else {
        d.fill = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
    }
    d.tick = selected;
    for (int i = 0; i < 3; ++i)
        d.tickPoints[static_cast<std::size_t>(i)] = d.box.topLeft() + kTick[i] * (w / kTickBox);
    d.pressed = highlighted;
    return d;
}

void VLColorCheckboxCell::draw(QPainter& painter, const Drawing& d) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(d.box, d.radius, d.radius);
    painter.setClipPath(box);
    painter.fillPath(box, d.fill);
    if (d.tick) {
        const double scale = d.box.width() / kTickBox;
        QPainterPath tick;
        tick.moveTo(d.tickPoints[0]);
        tick.lineTo(d.tickPoints[1]);
        tick.lineTo(d.tickPoints[2]);
        // The shadow: one point down, grey at half opacity.
        painter.strokePath(tick.translated(0, scale),
                           QPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f), 2.0 * scale, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(tick, QPen(Qt::white, 2.0 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    if (d.pressed) painter.fillPath(box, QColor::fromRgbF(0, 0, 0, 0.5f));
    painter.restore();
}

QRect VLColorCheckboxCell::boxRect(const QModelIndex& index) const {
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view || !index.isValid()) return {};
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.widget = view;
    opt.rect = view->visualRect(index);
    initStyleOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return {};
    const QRect frame = checkRect(opt);
    return drawing(frame, QColor(), false, false).box.toAlignedRect();
}

void VLColorCheckboxCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    TaggedTextDelegate::paint(painter, option, index);
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return;
    const QRect frame = checkRect(opt);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's own background over the platform's check box, then ours.
    painter->save();
    painter->setClipRect(frame);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    painter->restore();
    const bool pressed = pressed_.isValid() && pressed_ == index;
    draw(*painter,
         drawing(frame, index.data(colorRole_).value<QColor>(), opt.checkState == Qt::Checked, pressed));
}

bool VLColorCheckboxCell::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    auto repaint = [view](const QModelIndex& i) {
        if (view && i.isValid()) view->update(i);
    };
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inBox = (opt.features & QStyleOptionViewItem::HasCheckIndicator) &&
                           checkRect(opt).contains(mouse->position().toPoint());
        const QModelIndex was = pressed_;
        pressed_ = event->type() == QEvent::MouseButtonPress && inBox && mouse->button() == Qt::LeftButton
                       ? QPersistentModelIndex(index)
                       : QPersistentModelIndex();
        repaint(was);
        repaint(pressed_);
    }
    return TaggedTextDelegate::editorEvent(event, model, option, index);
}
