// What the pattern list asks of its window beyond every pane's needs: showing
// patterns in the graph, the selection and z-order told to the window, the
// pattern sheets, the window's list commands as context-menu items, and the
// document's titles and axis checks for patterns coming in.
#pragma once

#include "panes/PaneHost.h"

#include <string>

class QMenu;

class PatternListHost : public virtual PaneHost {
public:
    // Into the graph; the replot may wait for the caller's own.
    virtual void showPattern(const VLPattern::Ptr& pattern, bool replot = true) = 0;
    // The patterns' selected flags changed: the graph and the commands follow.
    virtual void patternSelectionChanged() = 0;
    virtual void patternOrderChanged() = 0;
    // y from the document's autoscale minimum to its maximum.
    virtual void autoscaleY() = 0;
    // The pattern's sheet.
    virtual void editPattern(const VLPattern::Ptr& pattern) = 0;
    // The row of the window's command table as a menu item, validated now.
    virtual void addCommandItem(QMenu& menu, const char* action) = 0;
    // "Title copy", "Title copy 2", ... unique in the document.
    virtual std::string uniqueTitleForDuplicateOfPattern(const VLPattern& pattern) const = 0;
    // An alert for each measured pattern whose x values cannot lie on the document's axis.
    virtual void reportMeasuredDataOutsideAxis(const VLPattern::PatternList& patterns) const = 0;
};
