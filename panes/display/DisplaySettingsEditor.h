// What the display pane edits, without widgets: which of its sections apply
// to the selection and the film mode, and the colours, offsets and scales of
// the selected patterns and of the plot settings. Every edit ends with the
// replot request it was given.
#pragma once

#include "pattern/VLPattern.h"
#include "platform/Color.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class VLPlotSpecs;

namespace velmora {

// The display pane's sections, in the order of the column.
enum class DisplaySection { Display, Film, Plot, GraphOptions, PeakOverlay, PositionAndScale, Labels, BackgroundOverlay };
const char* displaySectionTitle(DisplaySection section);

// The sections to show, in the order they are shown (each once).
std::vector<DisplaySection> relevantDisplaySections(const VLPattern::PatternList& selection, bool filmMode);

// The colours the pane edits; the key is the name the colour popover writes through.
enum class DisplayColor { Text, Curve, Label, PeakOverlay, BackgroundOverlay, GraphBackground, Grid };
const char* displayColorKey(DisplayColor target);
bool displayColorForKey(const std::string& key, DisplayColor* target);
// The key of the target's opacity (the alpha of its colour), for the
// overlays drawn over the curves; empty for a target drawn opaque.
const char* displayOpacityKey(DisplayColor target);
bool displayColorForOpacityKey(const std::string& key, DisplayColor* target);

class DisplaySettingsEditor {
public:
    DisplaySettingsEditor(std::function<VLPattern::PatternList()> selection, std::function<std::shared_ptr<VLPlotSpecs>()> plotSpecs,
                          std::function<void()> replot);

    VLPattern::Ptr firstSelectedPattern() const;
    VLPattern::Ptr firstSelectedCrystalPattern() const;
    VLPattern::Ptr firstSelectedObservedPattern() const;

    // The colour shown for the target (black without a suitable pattern);
    // the text colour is the plot settings' (none: the palette's text colour).
    platform::Color color(DisplayColor target, const platform::Color& systemText) const;
    // Writes the colour to the target and asks for a replot; the text colour
    // goes into the plot settings' text attributes.
    void setColor(DisplayColor target, const platform::Color& color);
    // The overlay's opacity on each selected pattern it applies to, each
    // keeping its own colour; then a replot. Other targets: nothing.
    void setOpacity(DisplayColor target, double alpha);
    // The text colour back to the system's (no colour of its own).
    void resetTextColor();
    // Each selected pattern's label in its own curve colour.
    void resetLabelColor();
    void resetXOffset();
    void resetYOffset();
    // The x offset of the selection; crystal and mixture patterns keep none.
    void setXOffset(double x);
    void setYOffset(double y);
    // The automatic y scale of the selected measured patterns; `autoscale`
    // sets each one's scale and answers the top of the y range for them.
    void setAutoSetYScale(bool on, const std::function<void(VLPattern&)>& autoscale,
                          const std::function<double()>& yMaxForAutoscale);

private:
    std::function<VLPattern::PatternList()> selection_;
    std::function<std::shared_ptr<VLPlotSpecs>()> plotSpecs_;
    std::function<void()> replot_;
};

} // namespace velmora
