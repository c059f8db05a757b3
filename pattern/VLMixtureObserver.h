// The document window's answer to its mixtures' notifications. On
// "MixtureChanged" it prepares the mixture's profile and asks for a replot; on
// "MixtureFractionsChanged" it recomputes every child (those with a profile
// in parallel, waiting for all), sums the mixture, asks for a replot and calls
// profileDone. Only mixtures of its own document are handled.
#pragma once

#include "pattern/VLMixturePattern.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>

class VLPlotSpecs;

class VLMixtureObserver {
public:
    struct Document {
        // The document's mixture that is the notification's object; null when
        // the object is not a mixture of this document.
        std::function<std::shared_ptr<VLMixturePattern>(const void* object)> mixtureForObject;
        // The document's plot settings.
        std::function<const VLPlotSpecs&()> plotSpecs;
        std::function<void()> requestReplot;
    };

    explicit VLMixtureObserver(Document document, platform::NotificationCenter& center =
                                                      platform::NotificationCenter::defaultCenter());
    VLMixtureObserver(const VLMixtureObserver&) = delete;
    VLMixtureObserver& operator=(const VLMixtureObserver&) = delete;

    void mixtureChanged(const platform::Notification& notification);
    void mixtureFractionsChanged(const platform::Notification& notification);

private:
    Document document_;
    platform::Observation changed_;
    platform::Observation fractionsChanged_;
};
