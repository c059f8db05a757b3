// The question with two buttons that a window asks before an action, and the
// end of the editing in a window's fields.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmora {

// A window-modal box with two buttons over `parent` (the active window when
// null; application-modal when there is none); returns at once. The block
// runs on the main thread when the first button ends it, never otherwise.
void showChoiceSheet(const QString& message, const QString& info, const QString& okTitle,
                     const QString& cancelTitle, std::function<void()> completion, QWidget* parent = nullptr);
// Ends the editing in the window's fields so that their values are taken.
void endEditingForWindow(QWidget* window);

} // namespace velmora
