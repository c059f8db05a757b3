// Small views of the window's strips: the tool strip that hides the buttons
// that no longer fit, and the translucent panel behind the sliding side panes.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <vector>

class QAbstractButton;

// The strip's rules on the buttons' (x, width), sorted by x.
struct ToolstripLayout {
    // The smallest gap between neighbours, where a zero gap takes the next pair's gap.
    static double buttonSpacing(const std::vector<std::pair<double, double>>& buttons);
    // For each button, whether it is hidden: its left neighbour reaches within the spacing of it.
    static std::vector<bool> hiddenButtons(const std::vector<std::pair<double, double>>& buttons,
                                           double spacing);
};

// Watches a strip's buttons: after every layout of the strip the buttons that
// do not fit hide, and show again once they fit. The buttons, their order and
// spacing are those of the strip laid out at its natural width; the strip's
// other controls (a title) count as neighbours but never hide; a control the
// program itself hides takes no part.
class VLToolstripController : public QObject {
public:
    explicit VLToolstripController(QWidget* strip);
    QWidget* strip() const { return strip_; }
    double buttonSpacing() const { return spacing_; }
    const QList<QAbstractButton*>& buttons() const { return buttons_; }
    void viewDidLayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> strip_;
    QList<QAbstractButton*> buttons_;
    // Every control of the strip in its natural order.
    QList<QWidget*> controls_;
    double spacing_ = 0.0;
};

// The translucent panel behind a sliding side pane, with a soft shadow.
class TWSliderView : public QWidget {
public:
    explicit TWSliderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
