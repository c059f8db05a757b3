#include "pattern/VLMixtureObserver.h"

#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"

#include <vector>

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
    // A child without a profile computes its reflexions first, which may ask
    // the user something on the main thread: those run here, the others in parallel.
    std::vector<VLPattern::Ptr> toProfile;
    for (const VLPattern::Ptr& child : mixture->children()) {
        if (!child) continue;
        if (!child->points())
            child->prepareForPlot(plotSpecs, false);
        else
            toProfile.push_back(child);
    }
    platform::concurrentPerform(toProfile.size(),
                                [&](std::size_t i) { toProfile[i]->profileForPlot(plotSpecs, false); });
    mixture->profileForPlot(plotSpecs, false);
    document_.requestReplot();
    mixture->profileDone();
}
