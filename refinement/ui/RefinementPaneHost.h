// What the refinement pane asks of the document window around it: the
// refinement's own way into the document (`RefinementHost`, made for the
// pane, which owns it), the change road for the wavelength it hands back, the
// selected patterns it refines, the ruler as a fitting range, the title its
// windows carry, and the document that keeps the refinement's setup and
// results. The window implements it.
#pragma once

#include "document/DocumentChange.h"
#include "pattern/VLPattern.h"
#include "platform/PropertyObserver.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RefinementHost;
class VLPlotSpecs;
namespace velmora {
class DocumentModel;
}

class RefinementPaneHost {
public:
    virtual ~RefinementPaneHost() = default;

    virtual std::unique_ptr<RefinementHost> makeRefinementHost() = 0;

    // ---- the change road ---------------------------------------------------------------------------
    virtual velmora::DocumentEditor& editor() = 0;
    virtual void documentEdited(std::uint32_t what, const void* subject = nullptr) = 0;
    // New reflexion lists and profiles of the visible crystal patterns.
    virtual void recalculateAndReplot() = 0;
    virtual std::shared_ptr<VLPlotSpecs> plotSpecs() const = 0;
    // The document, which keeps the refinement's record; none without one.
    virtual velmora::DocumentModel* documentModel() const = 0;

    // ---- the patterns refined ---------------------------------------------------------------------
    [[nodiscard]] virtual platform::Observation
    observeSelection(std::vector<std::string> keys, const void* context,
                     platform::PropertyObservable::Handler handler) = 0;
    virtual VLPattern::PatternList selectedCrystalPatterns() const = 0;
    virtual VLPattern::Ptr firstVisibleSelectedObservedPattern() const = 0;
    virtual VLPattern::Ptr firstVisibleObservedPattern() const = 0;

    // ---- the ruler and the title -----------------------------------------------------------------
    virtual bool isRulerVisible() const = 0;
    virtual std::pair<double, double> rulerRange() const = 0;
    virtual void hideRuler() = 0;
    // The window's title without its edited mark.
    virtual QString documentTitle() const = 0;
};
