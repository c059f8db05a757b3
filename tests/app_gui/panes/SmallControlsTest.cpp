// The small controls and the formula formatter: the sideways-scrolling
// slider's steps worked by hand, the popover button's two clicks, the drop
// arrow's points and the formula's two forms.
#include "panes/smallcontrols/TWBasicPopoverButton.h"
#include "panes/smallcontrols/TWHorizontalScrollWheelSlider.h"
#include "panes/smallcontrols/VLFormulaFormatter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// sendEvent delivers the event before it returns, so callers can check the slider on the next
// line. The pixel and angle deltas point the same way, and the position lies inside the 200 by 20
// slider.
void scroll(QWidget* w, QPoint pixels) {
    QWheelEvent e(QPointF(10, 5), w->mapToGlobal(QPointF(10, 5)), pixels, pixels * 8, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST(SmallControls, SidewaysScrollMovesTheSliderByATenthOfItsRangePerWidth) {
    // 4 of 200 pixels is 0.02 of the width, and a tenth of the range is 10, so the step is 0.02 *
    // 10 = 0.2.
    EXPECT_DOUBLE_EQ(TWHorizontalScrollWheelSlider::scrolledValue(50, 4, 0, 100, 200), 50.2);
    // 20000 pixels would be a step of 1000, far past either end, so the result stops at the
    // maximum here and at the minimum below.
    EXPECT_DOUBLE_EQ(TWHorizontalScrollWheelSlider::scrolledValue(50, 20000, 0, 100, 200), 100.0);
    EXPECT_DOUBLE_EQ(TWHorizontalScrollWheelSlider::scrolledValue(50, -20000, 0, 100, 200), 0.0);

    TWHorizontalScrollWheelSlider slider;
    // The same width as in the direct calls, so 4 pixels must again lead from 50 to 50.2.
    slider.resize(200, 20);
    slider.setRangeValues(0, 100);
    slider.setDoubleValue(50);
    QSignalSpy moved(&slider, &QAbstractSlider::actionTriggered);
    scroll(&slider, {4, 0});
    EXPECT_NEAR(slider.doubleValue(), 50.2, 1e-9);
    EXPECT_EQ(moved.count(), 1);
    scroll(&slider, {0, 30}); // vertical only: swallowed, nothing moves
    EXPECT_NEAR(slider.doubleValue(), 50.2, 1e-9);
    EXPECT_EQ(moved.count(), 1);
    scroll(&slider, {20000, 0});
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 100.0);
    slider.setEnabled(false);
    // Qt drops wheel events for a disabled widget, so a scroll that would otherwise reach 0 leaves
    // the value at 100.
    scroll(&slider, {-20000, 0});
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 100.0);
}

TEST(SmallControls, PopoverButtonShowsItsPopoverAndClosesADetachedOne) {
    TWStandardPopoverButton button("Choose");
    button.resize(120, 24);
    button.show();
    // Connected while there is no popover yet. The later click still finds one, so the popover is
    // looked up at click time.
    button.connectDefaultAction();
    button.click(); // no popover: nothing
    QLabel popover("content");
    button.setPopover(&popover);
    button.click();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.windowType(), Qt::Popup);
    popover.close();
    // Detached: a window of its own, which the click closes.
    popover.setWindowFlags(Qt::Window);
    // Changing the window flags hides a widget, so it has to be shown again before the click can
    // close it.
    popover.show();
    button.click();
    EXPECT_FALSE(popover.isVisible());
    // A button with an action of its own keeps it.
    TWBasicPopoverButton own("Own");
    int clicks = 0;
    QObject::connect(&own, &QPushButton::clicked, [&] { ++clicks; });
    own.setPopover(&popover);
    // The click already has a handler here, so the default action is not added: the count rises by
    // one and the popover stays hidden.
    own.connectDefaultAction();
    own.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(popover.isVisible());

    const auto arrow = TWStandardPopoverButton::dropDownArrow(QRectF(0, 0, 120, 24));
    // The points form a triangle 6 wide and 3 high. Its tip points down, since y grows downwards,
    // and its right corner keeps 12 from the right edge.
    EXPECT_EQ(arrow[0], QPointF(102, 10));
    EXPECT_EQ(arrow[1], QPointF(105, 13));
    EXPECT_EQ(arrow[2], QPointF(108, 10));
}

TEST(SmallControls, FormulaFormatterForms) {
    const VLFormulaFormatter formatter;
    EXPECT_EQ(formatter.baseFontSize(), 12.0);
    EXPECT_EQ(VLFormulaFormatterSmall().baseFontSize(), 9.0);
    // The plain form has no markup and uses Unicode subscript digits, while the attributed form
    // below uses sub tags and drops blanks.
    EXPECT_EQ(formatter.stringForObjectValue(QString("Fe2O3")), QString::fromUtf8("Fe\u2082O\u2083"));
    EXPECT_EQ(formatter.attributedStringForObjectValue(QString("Fe2 O3")),
              formatter.attributedStringForObjectValue(QString("Fe2O3")));
    EXPECT_TRUE(formatter.attributedStringForObjectValue(QString("Fe2O3")).contains("<sub>2</sub>"));
    EXPECT_TRUE(VLFormulaFormatterSmall().attributedStringForObjectValue(QString("SiO2")).contains("font-size:9pt"));
    // A number is refused although QVariant could turn it into text, and a null string likewise
    // gives an empty result.
    EXPECT_TRUE(formatter.attributedStringForObjectValue(QVariant(42)).isEmpty());
    EXPECT_TRUE(formatter.attributedStringForObjectValue(QString()).isEmpty());
}

} // namespace
