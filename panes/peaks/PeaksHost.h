// What the peaks pane asks of its window beyond every pane's needs: the phase
// search handed the peaks found, and the save panel for the exported list.
#pragma once

#include "panes/PaneHost.h"

#include <optional>
#include <string>

class PeaksHost : public virtual PaneHost {
public:
    // Shows the phase-identification pane and starts its search.
    virtual void performPhaseIDFromMenu() = 0;
    // The application's save panel as a sheet on the window; none when cancelled.
    virtual std::optional<std::string> askPathToSave(const std::string& name,
                                                     const std::string& extension) = 0;
};
