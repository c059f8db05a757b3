// The content box of a collapsible group: the group's controls, with a
// separator line along its bottom edge.
#pragma once

#include <QFrame>

class QPalette;

class TWListDisclosureBox : public QFrame {
public:
    explicit TWListDisclosureBox(QWidget* parent = nullptr);

    // The separator colour of a palette: the text colour faded into the
    // window's, so that it reads in light and dark palettes alike.
    static QColor separatorColor(const QPalette& palette);
    // The separator lines keep this far from the left and right edges.
    static constexpr double kSeparatorInset = 13.0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
