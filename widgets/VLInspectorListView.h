// The outline of the inspector panes' lists: the disclosure triangle of every
// row at the left edge (x = 4, whatever the row's level), and a thin separator
// line under each row from 20 points in from either side.
#pragma once

#include <QLineF>
#include <QRect>
#include <QTreeView>

#include <vector>

class VLInspectorListView : public QTreeView {
public:
    explicit VLInspectorListView(QWidget* parent = nullptr);

    // The frame of a row's disclosure triangle given the frame the outline
    // would use: the same with its x at 4.
    static QRect outlineCellFrame(const QRect& base);
    // The separator under each of n rows of height r with spacing s, in the
    // content's coordinates: y = k·(r + s) for k = 1 … n, from x = 20 to
    // width − 20; none without rows.
    static std::vector<QLineF> separatorLines(int rows, double rowHeight, double spacing, double width);

    // The frame of the triangle of the row, in the viewport's coordinates.
    QRect outlineCellFrameOfRow(const QModelIndex& index) const;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
