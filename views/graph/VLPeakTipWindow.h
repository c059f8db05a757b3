// The peak-tip balloon: a borderless overlay inside the document window (a
// child widget, not a window of its own, so that it is placed the same way on
// every display server) with its own drop shadow. It points with an arrow at
// a point of the window, shows a one-line title and, expanded, the
// description beneath it; a click expands or collapses it. A hide request
// closes it one second later unless the mouse is over it; a second request
// closes it at once.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QToolButton;

class VLPeakTipWindow : public QWidget {
public:
    static constexpr int kCloseDelayMilliseconds = 1000;
    // One line of the description: its label and its value.
    struct Line {
        platform::AttributedString label, value;
    };

    explicit VLPeakTipWindow(QWidget* parent);

    // Points at p (the parent's coordinates, y downward). The description is
    // tagged text of lines "\t<label>\t<value>" (labels end at 48 points,
    // values start at 52). The colour only re-reads the palette's colours.
    void showPeakTipAtPoint(QPointF p, const platform::AttributedString& title, const std::string& description,
                            const std::optional<platform::Color>& color);
    // A line (the parent's y) the balloon stays below, for the tips shown
    // from now on; none: the window's content is its room.
    void setCeiling(std::optional<double> y) { ceiling_ = y; }
    void hidePeakTipAfterDelay();
    void hidePeakTip();
    bool tipVisible() const { return tipVisible_; }
    void setTipVisible(bool visible);
    bool expanded() const { return expanded_; }
    void setTipExpanded(bool expanded) { expanded_ = expanded; }
    void toggleExpanded();
    bool isClosePending() const { return closeTimer_.isActive(); }
    bool mouseInside() const { return mouseInside_; }
    void setMouseInside(bool inside) { mouseInside_ = inside; }
    int arrowType() const { return arrowType_; }
    QPointF location() const { return location_; }
    // The frame for the current location and texts, in the parent's
    // coordinates (y downward); sets the arrow type.
    QRect calculateFrame();

    // The texts as shown (tags removed), for tests and accessibility.
    QString titleText() const;
    QString descriptionText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    platform::Size titleLineSize() const;
    platform::Size descriptionLineSize() const;
    platform::Size contentSize() const;
    void layoutButton();

    QTimer closeTimer_;
    bool tipVisible_ = false, expanded_ = false, mouseInside_ = false;
    int arrowType_ = 4;
    QPointF location_;
    std::optional<double> ceiling_;
    platform::AttributedString title_;
    std::string descriptionSource_;
    std::vector<Line> lines_;
    QColor fillColor_, frameColor_, textColor_;
    QToolButton* disclosureButton_ = nullptr;
};
