// What the inspector asks of its window: what its Notes and Display panes
// need, and the toolbar validated again when the shown pane changes.
#pragma once

#include "panes/display/DisplayHost.h"

class InspectorHost : public virtual DisplayHost {
public:
    virtual void validateToolbar() = 0;
};
