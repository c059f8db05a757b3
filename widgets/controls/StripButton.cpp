#include "widgets/controls/StripButton.h"

#include <QPushButton>
#include <QToolButton>

namespace velmora {

QPushButton* stripButton(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFlat(true);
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

} // namespace velmora
