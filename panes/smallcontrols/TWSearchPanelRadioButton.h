// A radio button drawn as a menu item: under the pointer its rounded
// rectangle is filled in the highlight colour; when on, a check mark "✓"
// stands 5 points from its left edge; the title always 20 points from it.
#pragma once

#include <QRadioButton>

class TWSearchPanelRadioButton : public QRadioButton {
public:
    explicit TWSearchPanelRadioButton(const QString& title, QWidget* parent = nullptr);
    bool isMouseOver() const { return isMouseOver_; }
    static constexpr int kCheckX = 5;
    static constexpr int kTitleX = 20;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool isMouseOver_ = false;
};
