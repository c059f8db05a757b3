// A header button that shows up to four companion controls while the
// pointer is over it (disabled ones stay hidden) and shows its own image
// then, its alternate image at rest.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QPushButton>

#include <array>

class TWRolloverHeaderButton : public QPushButton {
public:
    explicit TWRolloverHeaderButton(const QString& title = QString(), QWidget* parent = nullptr);
    void setCompanion(int index, QWidget* control); // index 0 to 3
    QWidget* companion(int index) const;
    // The image on hover and the one at rest.
    void setImages(const QIcon& image, const QIcon& alternate);
    void showButtons();
    void hideButtons();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::array<QPointer<QWidget>, 4> buttons_;
    QIcon saveImage_;
    QIcon alternateImage_;
};
