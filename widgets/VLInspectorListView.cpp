#include "widgets/VLInspectorListView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kTriangleX = 4;
constexpr double kSeparatorInset = 20.0;

} // namespace

VLInspectorListView::VLInspectorListView(QWidget* parent) : QTreeView(parent) {
    setUniformRowHeights(true);
}

QRect VLInspectorListView::outlineCellFrame(const QRect& base) {
    QRect frame = base;
    frame.moveLeft(kTriangleX);
    return frame;
}

std::vector<QLineF> VLInspectorListView::separatorLines(int rows, double rowHeight, double spacing,
                                                        double width) {
    std::vector<QLineF> lines;
    for (int k = 1; k <= rows; ++k) {
        const double y = k * (rowHeight + spacing);
        lines.emplace_back(kSeparatorInset, y, width - kSeparatorInset, y);
    }
    return lines;
}

QRect VLInspectorListView::outlineCellFrameOfRow(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    // The outline's own frame: the last indentation step before the row's content.
    const QRect base(row.left() - indentation(), row.top(), indentation(), row.height());
    return outlineCellFrame(base).translated(-horizontalOffset(), 0);
}

void VLInspectorListView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (!model() || !model()->hasChildren(index)) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect =
        outlineCellFrame(QRect(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height()))
            .translated(-horizontalOffset(), 0);
    option.state = QStyle::State_Item | QStyle::State_Children;
    if (isExpanded(index)) option.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
}

void VLInspectorListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!model()) return;
    const QModelIndex first = model()->index(0, 0, rootIndex());
    if (!first.isValid()) return;
    int rows = 0;
    for (QModelIndex i = first; i.isValid(); i = indexBelow(i)) ++rows;
    const QRect top = visualRect(first);
    std::vector<QLineF> lines = separatorLines(rows, top.height(), 0.0, viewport()->width());
    // All in one path, stroked once.
    // On the last pixel row of each row, in the viewport's coordinates.
    const QPointF shift(-horizontalOffset(), top.top() - 1.0);
    QPainterPath path;
    for (const QLineF& l : lines) {
        path.moveTo(l.p1() + shift);
        path.lineTo(l.p2() + shift);
    }
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    painter.drawPath(path);
}

void VLInspectorListView::mousePressEvent(QMouseEvent* event) {
    // The triangle at the left edge opens and closes its row.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && model()->hasChildren(index.siblingAtColumn(0)) &&
        outlineCellFrameOfRow(index.siblingAtColumn(0)).contains(event->position().toPoint())) {
        const QModelIndex row = index.siblingAtColumn(0);
        setExpanded(row, !isExpanded(row));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}
