// Over a scrolling pane the mouse wheel scrolls the pane: a slider, spin box
// or pop-up under the pointer takes the wheel only while it has the keyboard
// focus, and the wheel never gives it the focus.
#pragma once

class QWidget;

namespace velmora {

// Watches the pane and every control in it, also those added later.
void letWheelScrollPane(QWidget* pane);

} // namespace velmora
