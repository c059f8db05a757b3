#include "widgets/ChoiceSheet.h"

#include "services/VLAppController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

void showChoiceSheet(const QString& message, const QString& info, const QString& okTitle,
                     const QString& cancelTitle, std::function<void()> completion, QWidget* parent) {
    // The question is always asked: a sheet just closed may leave no window active.
    QWidget* key = parent ? parent : QApplication::activeWindow();
    auto* box = new QMessageBox(key);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setText(message);
    box->setInformativeText(info);
    QPushButton* first = box->addButton(okTitle, QMessageBox::AcceptRole);
    QPushButton* second = box->addButton(cancelTitle, QMessageBox::RejectRole);
    box->setDefaultButton(first);
    box->setEscapeButton(second);
    box->setWindowModality(key ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, first, completion = std::move(completion)] {
        if (box->clickedButton() == first && completion) VLAppController::runBlockOnMainThread(completion);
    });
    box->open();
}

void endEditingForWindow(QWidget* window) {
    if (!window) return;
    // A field commits its text when it loses the keyboard focus.
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();
}

} // namespace velmora
