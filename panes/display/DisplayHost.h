// What the Display pane asks of its window beyond every pane's needs: the
// automatic y scale of a measured pattern and the document's autoscale maximum.
#pragma once

#include "panes/PaneHost.h"

class DisplayHost : public virtual PaneHost {
public:
    virtual void autoSetYScaleForObservedPattern(VLPattern& pattern) = 0;
    virtual double yMaxForAutoscaleY() const = 0;
};
