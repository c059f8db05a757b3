// The row of a control strip: the tool strip under the toolbar and the list
// panes' strips. Controls keep their natural widths, left to right; a strip
// never asks for more width than its first control, so it cannot widen its
// window. When the row does not fit, the stretch item (a title) gives up its
// width first; then every button that would pass the right edge is pushed
// back inside it, over its neighbour, where the strip's controller
// (VLToolstripController) hides it, and other controls that no longer fit
// take no room.
#pragma once

#include <QLayout>
#include <QList>

#include <vector>

class QWidget;

// One item of a strip, for the placement rule.
struct StripItem {
    int width = 0;         // natural width
    int minimumWidth = 0;  // the stretch item's smallest width
    bool stretch = false;  // takes what is left over, gives up width first
    bool button = false;   // pushed back inside the strip to be hidden
    bool spacer = false;   // room between controls
};

// Where each item goes along a strip of the given width (from 0): its x and
// width; an item that takes no room has width 0.
struct StripPlace {
    int x = 0;
    int width = 0;
    bool operator==(const StripPlace&) const = default;
};
std::vector<StripPlace> stripPlacement(const std::vector<StripItem>& items, int available, int spacing);

class StripLayout : public QLayout {
public:
    explicit StripLayout(QWidget* parent);
    ~StripLayout() override;

    // A control; the stretch one takes the room the others leave.
    void addStripWidget(QWidget* widget, bool stretch = false);
    void addSpacing(int width);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    // A widget the strip hid because it did not fit still holds its place.
    static bool isHiddenByStrip(const QWidget* widget);
    static void setHiddenByStrip(QWidget* widget, bool hidden);

private:
    // The items that take part: shown, or hidden by the strip.
    std::vector<QLayoutItem*> present() const;
    StripItem stripItem(QLayoutItem* item) const;

    QList<QLayoutItem*> items_;
    QWidget* stretch_ = nullptr;
};
