// The document window's main split: the sidebar (the pattern list), the
// detail area (the graph and the list pane) and the inspector, side by side.
// The inspector keeps one width (its view's minimum width, else 291); the
// sidebar may be 140 to 360 wide and its divider alone is dragged; neither a
// drag nor a width given nor the sidebar coming back leaves the detail area
// less than 300 wide (a window too narrow hides its panes). The sidebar and the inspector
// collapse and expand, sliding when asked to; an expanded pane lays the
// window out again once it is in place.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QAbstractAnimation;
class QSplitter;
class QWidget;

class TWMainSplitViewController : public QObject {
public:
    static constexpr int kSidebarMinimum = 140;
    static constexpr int kSidebarMaximum = 360;
    static constexpr int kDetailMinimum = 300;
    static constexpr int kInspectorDefaultWidth = 291;
    static constexpr int kSlideMilliseconds = 500;

    // The split view is made as a child of `parent`.
    explicit TWMainSplitViewController(QWidget* parent);
    ~TWMainSplitViewController() override;

    QSplitter* splitView() const { return split_; }
    // Builds the items in the order sidebar, detail, inspector; any may be null.
    void setItems(QWidget* sidebar, QWidget* detail, QWidget* inspector);
    QWidget* sidebarViewController() const { return sidebar_; }
    QWidget* detailViewController() const { return detail_; }
    QWidget* inspectorViewController() const { return inspector_; }

    // ---- collapsing and expanding ------------------------------------------------------------------
    void toggleSidebarWithAnimation(bool animate) { toggleSidebar(sidebar_, animate); }
    void toggleInspectorWithAnimation(bool animate) { toggleSidebar(inspector_, animate); }
    // Collapses an expanded item or expands a collapsed one; nothing for null.
    void toggleSidebar(QWidget* item, bool animate);
    void setCollapsed(QWidget* item, bool collapsed, bool animate);
    bool isCollapsed(const QWidget* item) const;
    // Ends a running slide at once, in its final state.
    void finishAnimation();
    bool isAnimating() const;

    bool isSidebarVisible() const;
    bool isInspectorVisible() const;

    // ---- widths ----------------------------------------------------------------------------------------
    // The sidebar's width as shown, or as it will show when expanded.
    double sidebarWidth() const;
    void setSidebarWidth(double width);
    // The width the inspector keeps.
    int inspectorWidth() const { return inspectorThickness_; }

    // ---- layout ----------------------------------------------------------------------------------------
    // Lays the items out again in the window (after an expansion, a change of
    // full screen or of the tool strip).
    void resizeForContentLayout();
    int contentLayoutCount() const { return contentLayouts_; }

    // ---- rules -----------------------------------------------------------------------------------------
    // The inspector's width for a view of that width (0: not given).
    static int inspectorThickness(int viewWidth) { return viewWidth > 0 ? viewWidth : kInspectorDefaultWidth; }
    // A sidebar not collapsed is visible once laid out at least 140 wide; one
    // not yet laid out (or still sliding) counts by its collapsed state.
    static bool sidebarVisible(bool hasItem, bool collapsed, bool laidOut, double width);
    // An inspector not collapsed is visible when its frame ends within the
    // content view's right edge and starts left of it.
    static bool inspectorVisible(bool hasItem, bool collapsed, bool laidOut, double x, double width, double contentRight);
    // The sidebar's width for a divider dragged to `proposed`: 140 to 360,
    // and no wider than leaves the detail area 300 of `available` (the width
    // of sidebar and detail together).
    static double sidebarWidthForDrag(double proposed, double available);
    // The mouse-sensitive rectangle of a divider: the sidebar's widened by 2
    // on each side, every other one empty.
    static QRect effectiveDividerRect(int index, bool hasSidebar, const QRect& drawn);
    // The height a title-bar accessory (the tool strip) adds to the content: none in full screen or hidden.
    static double titlebarAccessoryViewHeight(bool hasAccessory, bool hidden, bool fullScreen, double height);

private:
    void animate(QWidget* item, bool expand);
    void dividerMoved(int index);
    bool laidOut() const;
    int& shownWidth(const QWidget* item) { return item == sidebar_ ? shownSidebarWidth_ : shownInspectorWidth_; }

    QSplitter* split_ = nullptr;
    QPointer<QWidget> sidebar_, detail_, inspector_;
    int inspectorThickness_ = kInspectorDefaultWidth;
    // The widths the panes had when last shown (or were given).
    int shownSidebarWidth_ = 0, shownInspectorWidth_ = 0;
    int contentLayouts_ = 0;
    bool adjustingDivider_ = false;
    QPointer<QAbstractAnimation> animation_;
    std::function<void()> animationEnd_;
};
