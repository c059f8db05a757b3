// The flat push buttons of a pane's control strip.
#pragma once

#include <vector>

class QToolButton;
class QString;
class QWidget;

namespace velmora {

// A flat text button titled `title`, named `name` (the action it stands for),
// as wide as its title.
QToolButton* stripButton(const QString& title, const char* name, QWidget* parent);

// The strip's switch between the peaks and phase-identification panes: the
// tab of the pane showing is checkable and checked.
struct PeaksPhaseSwitch {
    QToolButton* peaks;
    QToolButton* phaseID;
};
PeaksPhaseSwitch peaksPhaseSwitch(QWidget* strip, bool peaksShowing);

// Lays a list pane's strip out in one row: the two tabs, the title taking
// what room is left, then the other controls; the strip never widens its
// window, and buttons that no longer fit hide until they fit again.
void layOutPaneStrip(QWidget* strip, const PeaksPhaseSwitch& tabs, QWidget* title,
                     const std::vector<QWidget*>& controls);

} // namespace velmora
