#include "pattern/VLMixtureObserver.h"

#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"

VLMixtureObserver::VLMixtureObserver(Document document, platform::NotificationCenter& center)
    : document_(std::move(document)) {
    changed_ = center.addObserver(VLMixturePattern::kMixtureChangedNotification, nullptr,
                                  [this](const platform::Notification& n) { mixtureChanged(n); });
    fractionsChanged_ =
        center.addObserver(VLMixturePattern::kMixtureFractionsChangedNotification, nullptr,
                           [this](const platform::Notification& n) { mixtureFractionsChanged(n); });
}

void VLMixtureObserver::mixtureChanged(const platform::Notification& notification) {
    std::shared_ptr<VLMixturePattern> mixture = document_.mixtureForObject(notification.object);
    if (!mixture) return;
    mixture->prepareForPlot(document_.plotSpecs(), false);
    document_.requestReplot();
}

void VLMixtureObserver::mixtureFractionsChanged(const platform::Notification& notification) {
    std::shared_ptr<VLMixturePattern> mixture = document_.mixtureForObject(notification.object);
    if (!mixture) return;
    const VLPlotSpecs& plotSpecs = document_.plotSpecs();
    // The children are still unobserved: recompute each of them, then the sum.
    const VLPattern::PatternList children = mixture->children();
    platform::concurrentPerform(children.size(), [&](std::size_t i) {
        const VLPattern::Ptr& child = children[i];
        if (!child) return;
        if (!child->points())
            child->prepareForPlot(plotSpecs, false);
        else
            child->profileForPlot(plotSpecs, false);
    });
    mixture->profileForPlot(plotSpecs, false);
    document_.requestReplot();
    mixture->profileDone();
}
