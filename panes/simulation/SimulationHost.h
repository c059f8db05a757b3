// What the simulation pane asks of its window beyond every pane's needs: the
// recalculation or re-profiling an edit calls for, the plot range, and the
// simulation type set as its menu command sets it.
#pragma once

#include "panes/PaneHost.h"

class SimulationHost : public virtual PaneHost {
public:
    // New reflexion lists and profiles of the visible crystal patterns.
    virtual void recalculateAndReplot() = 0;
    // Profiles from the reflexions the patterns hold.
    virtual void reprofileAndReplot() = 0;
    virtual void setPlotRange(double xMin, double xMax, double yMin, double yMax) = 0;
    // 1 X-rays … as the Simulation menu's items.
    virtual void setSimulationType(int type) = 0;
};
