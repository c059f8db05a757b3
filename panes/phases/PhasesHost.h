// What the phase-identification pane asks of its window beyond every pane's
// needs: the peaks pane whose search it waits for, the reference pattern
// added and removed, and a loaded candidate imported beside the measurement.
#pragma once

#include "panes/PaneHost.h"

#include <functional>
#include <string>
#include <vector>

class VLPeaksController;

class PhasesHost : public virtual PaneHost {
public:
    // Made on first use.
    virtual VLPeaksController* peaksController() = 0;
    // Shows the peaks pane; it searches when the pattern has no peaks.
    virtual void findPeaksFromMenu() = 0;
    virtual void addPatternToEndOfList(const VLPattern::Ptr& pattern) = 0;
    virtual void removePattern(const VLPattern::Ptr& pattern) = 0;
    // The window's one import of files; `done` gets the patterns added.
    virtual void addURLs(const std::vector<std::string>& paths,
                         std::function<void(const VLPattern::PatternList&)> done = {}) = 0;
    virtual void autoSetYScaleForObservedPattern(VLPattern& pattern) = 0;
    virtual void selectPatterns(const VLPattern::PatternList& patterns) = 0;
};
