// What the overview scroller asks of the document window whose graph it sits
// in: the window's change record it follows, the plot settings and the scroll
// range, the range changes it asks for, and the settings applied to its
// miniature. The document window implements it.
#pragma once

#include "document/DocumentChange.h"

#include <memory>

class VLDiffractionView;
class VLPlotSpecs;

class ScrollerHost {
public:
    virtual ~ScrollerHost() = default;
    // The window's change record: a scroll or a zoom shows the scroller.
    virtual velmora::DocumentEditor& editor() = 0;
    // Null while the window has no document.
    virtual std::shared_ptr<VLPlotSpecs> plotSpecs() const = 0;
    // The x extent of the visible data; false when there is none.
    virtual bool getScrollRange(double* xMin, double* xMax) const = 0;
    virtual void setPlotRange(double xMin, double xMax) = 0;
    // Moves the x range by the amount (data units), kept inside the scroll range.
    virtual void scrollXAmount(double amount) = 0;
    // The document's plot settings applied to a graph (the miniature).
    virtual void applyPlotSpecsToDiffractionView(VLDiffractionView& view) = 0;
};
