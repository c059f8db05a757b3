// The flat push buttons of a pane's control strip.
#pragma once

class QPushButton;
class QToolButton;
class QString;
class QWidget;

namespace velmora {

// A flat button titled `title`, named `name` (the action it stands for), that
// never takes Return as the default button.
QPushButton* stripButton(const QString& title, const char* name, QWidget* parent);

// The strip's switch between the peaks and phase-identification panes: the
// tab of the pane showing is checkable and checked.
struct PeaksPhaseSwitch {
    QToolButton* peaks;
    QToolButton* phaseID;
};
PeaksPhaseSwitch peaksPhaseSwitch(QWidget* strip, bool peaksShowing);

} // namespace velmora
