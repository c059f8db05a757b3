#include "app/QtMessageBackend.h"

#include "app/VLLogController.h"
#include "widgets/QtConversions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPushButton>

namespace {

// An application-modal box over the active window (if any).
void prepare(QMessageBox& box, const std::string& message, const std::optional<std::string>& info) {
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(velmora::toQString(message));
    if (info) box.setInformativeText(velmora::toQString(*info));
    box.setWindowModality(Qt::ApplicationModal);
}

} // namespace

QtMessageBackend::QtMessageBackend() : log_(std::make_unique<VLLogController>()) {}

QtMessageBackend::~QtMessageBackend() = default;

void QtMessageBackend::appendLog(platform::LogStyle style, const std::string& text) {
    switch (style) {
    case platform::LogStyle::Normal:
        log_->writeToLog(text);
        break;
    case platform::LogStyle::Error:
        log_->writeErrorToLog(text);
        break;
    case platform::LogStyle::Tagged:
        log_->writeTagsToLog(text);
        break;
    }
}

void QtMessageBackend::runAlert(const std::string& message, const std::optional<std::string>& info) {
    ++alertCount_;
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    prepare(box, message, info);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int QtMessageBackend::runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                                     const std::vector<std::string>& buttons) {
    ++alertCount_;
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Question);
    prepare(box, message, info);
    std::vector<QAbstractButton*> added;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* b = box.addButton(velmora::toQString(buttons[i]),
                                       i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        added.push_back(b);
    }
    if (added.empty()) box.setStandardButtons(QMessageBox::Ok);
    // Closing the box counts as the last button, the one that cancels.
    if (added.size() > 1) box.setEscapeButton(added.back());
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    return 0;
}

bool QtMessageBackend::fontExists(const std::string& name) const {
    return QFontDatabase::families().contains(velmora::toQString(name), Qt::CaseInsensitive);
}
