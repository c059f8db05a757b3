#include "panes/display/DisplaySettingsEditor.h"

#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

bool isObserved(const VLPattern& p) {
    return !p.isCrystal() && !p.isMixture();
}

} // namespace

const char* displaySectionTitle(DisplaySection section) {
    switch (section) {
    case DisplaySection::Display: return "Display";
    case DisplaySection::Film: return "Film";
    case DisplaySection::Plot: return "Graph";
    case DisplaySection::GraphOptions: return "Graph Options";
    case DisplaySection::PeakOverlay: return "Peak Overlay";
    case DisplaySection::PositionAndScale: return "Position and Scale";
    case DisplaySection::Labels: return "Labels";
    case DisplaySection::BackgroundOverlay: return "Background Overlay";
    }
    return "";
}

std::vector<DisplaySection> relevantDisplaySections(const VLPattern::PatternList& selection, bool filmMode) {
    bool crystal = false, observed = false, mixture = false;
    for (const auto& p : selection) {
        if (!p) continue;
        if (p->isCrystal())
            crystal = true;
        else if (std::dynamic_pointer_cast<VLObservedPattern>(p))
            observed = true;
        else if (p->isMixture())
            mixture = true;
    }
    // The background overlay: some selected measured pattern has a background
    // that is not stripped; the first one decides.
    bool background = false;
    if (!filmMode) {
        for (const auto& p : selection) {
            if (!p || !std::dynamic_pointer_cast<VLObservedPattern>(p) || !p->backgroundProfile()) continue;
            background = !p->stripBackground();
            break;
        }
    }
    std::vector<DisplaySection> shown;
    auto show = [&shown](DisplaySection s) {
        // Showing a shown group changes nothing.
        if (std::find(shown.begin(), shown.end(), s) == shown.end()) shown.push_back(s);
    };
    auto common = [&] {
        show(DisplaySection::Display);
        show(filmMode ? DisplaySection::Film : DisplaySection::Plot);
        show(DisplaySection::Labels);
        show(DisplaySection::PositionAndScale);
    };
    if (!crystal && !observed && !mixture) {
        common();
        if (!filmMode) {
            show(DisplaySection::PeakOverlay);
            if (background) show(DisplaySection::BackgroundOverlay);
            show(DisplaySection::GraphOptions);
        }
        return shown;
    }
    const bool flags[] = {crystal, observed, mixture};
    for (int k = 0; k < 3; ++k) {
        if (!flags[k]) continue;
        common();
        if (k == 0 && !filmMode) show(DisplaySection::PeakOverlay);
        if (k == 1 && background) show(DisplaySection::BackgroundOverlay);
        if (!filmMode) show(DisplaySection::GraphOptions);
    }
    return shown;
}

const char* displayColorKey(DisplayColor target) {
    switch (target) {
    case DisplayColor::Text: return "newFontColor";
    case DisplayColor::Curve: return "newPlotColor";
    case DisplayColor::Label: return "newLabelColor";
    case DisplayColor::PeakOverlay: return "newPeakOverlayColor";
    case DisplayColor::BackgroundOverlay: return "newBackgroundOverlayColor";
    case DisplayColor::GraphBackground: return "graphBackgroundColor";
    case DisplayColor::Grid: return "newGridColor";
    }
    return "";
}

bool displayColorForKey(const std::string& key, DisplayColor* target) {
    for (DisplayColor t : {DisplayColor::Text, DisplayColor::Curve, DisplayColor::Label, DisplayColor::PeakOverlay,
                           DisplayColor::BackgroundOverlay, DisplayColor::GraphBackground, DisplayColor::Grid}) {
        if (key == displayColorKey(t)) {
            *target = t;
            return true;
        }
    }
    return false;
}

const char* displayOpacityKey(DisplayColor target) {
    switch (target) {
    case DisplayColor::PeakOverlay:
        return "peakOverlayOpacity";
    case DisplayColor::BackgroundOverlay:
        return "backgroundOverlayOpacity";
    default:
        return "";
    }
}

bool displayColorForOpacityKey(const std::string& key, DisplayColor* target) {
    for (DisplayColor t : {DisplayColor::PeakOverlay, DisplayColor::BackgroundOverlay}) {
        if (key == displayOpacityKey(t)) {
            *target = t;
            return true;
        }
    }
    return false;
}

DisplaySettingsEditor::DisplaySettingsEditor(std::function<VLPattern::PatternList()> selection,
                                             std::function<std::shared_ptr<VLPlotSpecs>()> plotSpecs,
                                             std::function<void()> replot)
    : selection_(std::move(selection)), plotSpecs_(std::move(plotSpecs)), replot_(std::move(replot)) {}

VLPattern::Ptr DisplaySettingsEditor::firstSelectedPattern() const {
    const auto s = selection_();
    return s.empty() ? nullptr : s.front();
}

VLPattern::Ptr DisplaySettingsEditor::firstSelectedCrystalPattern() const {
    for (const auto& p : selection_())
        if (p && p->isCrystal()) return p;
    return nullptr;
}

VLPattern::Ptr DisplaySettingsEditor::firstSelectedObservedPattern() const {
    for (const auto& p : selection_())
        if (p && isObserved(*p)) return p;
    return nullptr;
}

platform::Color DisplaySettingsEditor::color(DisplayColor target, const platform::Color& systemText) const {
    const auto black = platform::Color::black();
    const auto specs = plotSpecs_();
    switch (target) {
    case DisplayColor::Text:
        return specs && specs->textAttributes().color ? *specs->textAttributes().color : systemText;
    case DisplayColor::Curve: {
        const auto p = firstSelectedPattern();
        return p && p->color() ? *p->color() : black;
    }
    case DisplayColor::Label: {
        const auto p = firstSelectedPattern();
        return p ? p->labelColor() : black;
    }
    case DisplayColor::PeakOverlay: {
        const auto p = firstSelectedCrystalPattern();
        return p ? p->overlayColor() : black;
    }
    case DisplayColor::BackgroundOverlay: {
        const auto p = firstSelectedObservedPattern();
        return p ? p->backgroundColor() : black;
    }
    case DisplayColor::GraphBackground: return specs ? specs->graphBackgroundColor() : black;
    case DisplayColor::Grid: return specs ? specs->gridColor() : black;
    }
    return black;
}

void DisplaySettingsEditor::setColor(DisplayColor target, const platform::Color& color) {
    const auto specs = plotSpecs_();
    switch (target) {
    case DisplayColor::Text:
        if (specs) {
            platform::TextAttributes a = specs->textAttributes();
            a.color = color;
            specs->setTextAttributes(a);
        }
        break;
    case DisplayColor::Curve:
        for (const auto& p : selection_())
            if (p) p->setColor(color);
        break;
    case DisplayColor::Label:
        for (const auto& p : selection_())
            if (p) p->setLabelColor(color);
        break;
    case DisplayColor::PeakOverlay:
        for (const auto& p : selection_())
            if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(p)) c->setOverlayColor(color);
        break;
    case DisplayColor::BackgroundOverlay:
        for (const auto& p : selection_())
            if (auto o = std::dynamic_pointer_cast<VLObservedPattern>(p); o && isObserved(*o)) o->setBackgroundColor(color);
        break;
    case DisplayColor::GraphBackground:
        if (specs) specs->setGraphBackgroundColor(color);
        break;
    case DisplayColor::Grid:
        if (specs) specs->setGridColor(color);
        break;
    }
    replot_();
}

void DisplaySettingsEditor::setOpacity(DisplayColor target, double alpha) {
    const auto withAlpha = [alpha](platform::Color c) {
        c.alpha = std::clamp(alpha, 0.0, 1.0);
        return c;
    };
    for (const auto& p : selection_()) {
        if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(p); c && target == DisplayColor::PeakOverlay)
            c->setOverlayColor(withAlpha(c->overlayColor()));
        if (auto o = std::dynamic_pointer_cast<VLObservedPattern>(p);
            o && isObserved(*o) && target == DisplayColor::BackgroundOverlay)
            o->setBackgroundColor(withAlpha(o->backgroundColor()));
    }
    replot_();
}

void DisplaySettingsEditor::resetTextColor() {
    if (const auto specs = plotSpecs_()) {
        platform::TextAttributes a = specs->textAttributes();
        a.color.reset();
        specs->setTextAttributes(a);
    }
    replot_();
}

void DisplaySettingsEditor::resetLabelColor() {
    for (const auto& p : selection_())
        if (p) p->setLabelColor(p->color().value_or(platform::Color::black()));
    replot_();
}

void DisplaySettingsEditor::resetXOffset() {
    for (const auto& p : selection_())
        if (p) p->setXOffset(0.0);
    replot_();
}

void DisplaySettingsEditor::resetYOffset() {
    for (const auto& p : selection_())
        if (p) p->setYOffset(0.0);
    replot_();
}

void DisplaySettingsEditor::setXOffset(double x) {
    for (const auto& p : selection_())
        if (p) p->setXOffset(isObserved(*p) ? x : 0.0);
    replot_();
}

void DisplaySettingsEditor::setYOffset(double y) {
    for (const auto& p : selection_())
        if (p) p->setYOffset(y);
    replot_();
}

void DisplaySettingsEditor::setAutoSetYScale(bool on, const std::function<void(VLPattern&)>& autoscale,
                                             const std::function<double()>& yMaxForAutoscale) {
    for (const auto& p : selection_()) {
        if (!p || !std::dynamic_pointer_cast<VLObservedPattern>(p)) continue;
        p->setAutoSetYScale(on);
        autoscale(*p);
    }
    if (const auto specs = plotSpecs_()) specs->setYMax(yMaxForAutoscale());
    replot_();
}

} // namespace velmora
