// What the inspector asks of its window: what its Notes and Display panes
// need, the toolbar validated again when the shown pane changes, and the
// window's panes laid out again at once after a switch.
#pragma once

#include "panes/display/DisplayHost.h"

class InspectorHost : public virtual DisplayHost {
public:
    virtual void validateToolbar() = 0;
    virtual void resizeForContentLayout() = 0;
};
