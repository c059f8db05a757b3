// A modal warning with a message and an informative text over a window: the
// alert of the plot views and the export sheet (tests put their own in its place).
#pragma once

#include <string>

class QWidget;

namespace velmora {

void showWarningBox(QWidget* parent, const std::string& message, const std::string& informative);

} // namespace velmora
