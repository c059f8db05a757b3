// An overlay box over a view, centred 12 points above the view's bottom edge
// (12 points below its top when another small view lies where it would go),
// never part of an exported picture; `TWSubtitleView` is its form for short
// messages over the graph, on a translucent fill, hiding itself 5 s after
// `startTimer`.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <vector>

class QLabel;

class TWBottomBoxView : public QFrame {
public:
    explicit TWBottomBoxView(QWidget* parent = nullptr);

    QWidget* parentView() const { return parentView_; }
    void setParentView(QWidget* view) { parentView_ = view; }
    // Into the parent view (when not yet in it), placed; the keyboard focus stays where it was.
    virtual void show();
    virtual void hide();
    void toggleVisibility();
    bool isVisible() const;
    void reposition();

    // The box's top-left corner in a parent of that size (y downwards), given
    // the frames of the parent's other views.
    static QPointF placement(const QSizeF& parent, const QSizeF& box, const std::vector<QRectF>& others);

protected:
    QPointer<QWidget> parentView_;
};

class TWSubtitleView : public TWBottomBoxView {
public:
    explicit TWSubtitleView(QWidget* parent = nullptr);
    ~TWSubtitleView() override;

    QLabel* textField() const { return textField_; }
    void setString(const QString& text);
    // Sizes the view around its text (the text's offset repeated as the far
    // margins) and places it again.
    void update();
    // The view's size around a text field of that frame.
    static QSize sizeAroundText(const QRect& textFrame) {
        return QSize(2 * textFrame.x() + textFrame.width(), 2 * textFrame.y() + textFrame.height());
    }
    void startTimer();
    void stopTimer();
    bool isTimerActive() const { return timer_ && timer_->isActive(); }
    void show() override;
    void hide() override;
    static constexpr int kHideMilliseconds = 5000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* textField_ = nullptr;
    QPointer<QTimer> timer_;
};
