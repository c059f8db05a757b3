#include "widgets/controls/StripButton.h"

#include "widgets/controls/StripLayout.h"
#include "widgets/controls/VLToolstripController.h"

#include <QToolButton>

namespace velmora {

QToolButton* stripButton(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

PeaksPhaseSwitch peaksPhaseSwitch(QWidget* strip, bool peaksShowing) {
    auto tab = [strip](const char* name, const QString& title, bool showing) {
        auto* b = new QToolButton(strip);
        b->setObjectName(name);
        b->setText(title);
        b->setCheckable(showing);
        b->setChecked(showing);
        return b;
    };
    return {tab("showPeaks", QObject::tr("Peaks"), peaksShowing),
            tab("showPhaseID", QObject::tr("Phase ID"), !peaksShowing)};
}

void layOutPaneStrip(QWidget* strip, const PeaksPhaseSwitch& tabs, QWidget* title,
                     const std::vector<QWidget*>& controls) {
    auto* layout = new StripLayout(strip);
    layout->addStripWidget(tabs.peaks);
    layout->addStripWidget(tabs.phaseID);
    layout->addSpacing(8);
    // A long title is cut rather than pushing the buttons out.
    title->setMinimumWidth(60);
    layout->addStripWidget(title, true);
    for (QWidget* control : controls) layout->addStripWidget(control);
    const bool peaksChecked = tabs.peaks->isChecked(), phaseIDChecked = tabs.phaseID->isChecked();
    new VLToolstripController(strip);
    // The controller takes every button to its off state; the tabs show the pane.
    tabs.peaks->setChecked(peaksChecked);
    tabs.phaseID->setChecked(phaseIDChecked);
}

} // namespace velmora
