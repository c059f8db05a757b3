#include "widgets/WarningBox.h"

#include "widgets/QtConversions.h"

#include <QMessageBox>

namespace velmora {

void showWarningBox(QWidget* parent, const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Warning, toQString(message), toQString(message), QMessageBox::Ok, parent);
    box.setInformativeText(toQString(informative));
    box.exec();
}

} // namespace velmora
