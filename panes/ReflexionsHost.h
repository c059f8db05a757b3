// What the reflexions pane asks of its window beyond every pane's needs: the
// selected crystals, the graph whose peak tips it shows, and the centre split
// it lies in (below the graph or beside it).
#pragma once

#include "panes/PaneHost.h"

class QSplitter;
class VLDiffractionView;

class ReflexionsHost : public virtual PaneHost {
public:
    virtual VLPattern::PatternList selectedCrystalPatterns() const = 0;
    virtual VLDiffractionView* diffractionView() const = 0;
    virtual QSplitter* centreSplitView() const = 0;
    // The pane beside the graph (true) or below it.
    virtual bool isVertical() const = 0;
};
