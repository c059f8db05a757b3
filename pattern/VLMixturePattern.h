// A multi-phase sample: a container whose children (simulated or measured
// patterns) are weighted by their mixtureFraction. Its profile is the
// weighted sum of the children's profiles on the plot grid. It watches its
// children: a child added, removed, re-profiled, shifted or rescaled discards
// the mixture's profile and, when the mixture is visible, posts
// "MixtureChanged" once, after the change is complete (also when the last
// child left, so that the old sum goes from the plot); a changed fraction makes
// the others balance it and posts "MixtureFractionsChanged", after which the
// document window recomputes and calls profileDone.
#pragma once

#include "pattern/VLCrystalPattern.h"
#include "pattern/VLLabelledPattern.h"

#include <memory>
#include <string>
#include <vector>

class VLMixturePattern : public VLLabelledPattern {
public:
    static constexpr const char* kClassName = "VLMixturePattern";
    static constexpr const char* kIconImage = "VLMixtureLoaded";
    static constexpr const char* kMixtureChangedNotification = "MixtureChanged";
    static constexpr const char* kMixtureFractionsChangedNotification = "MixtureFractionsChanged";

    VLMixturePattern(); // no children; settings from the user defaults
    VLMixturePattern(const VLMixturePattern& other);
    // A mixture from a pattern of any kind: copies of its children, its mixture settings.
    explicit VLMixturePattern(const VLPattern& other);
    explicit VLMixturePattern(const platform::KeyedUnarchiver& coder);
    ~VLMixturePattern() override;

    Ptr clone() const override;
    static platform::Dictionary factoryDefaults();
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- observation ----------------------------------------------------------------------
    // Starting observes each present child once, whatever was observed before;
    // stopping ends exactly the observations that exist.
    void startObservingContent();
    void stopObservingContent();
    void startObservingChildren();
    void stopObservingChildren();
    bool isObservingChildren() const { return observingChildren_; }

    // ---- profile and fractions ------------------------------------------------------------------
    // Prepares the children without a profile, then sums.
    void prepareForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) override;
    void profileForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) override;
    // Drops the profile and, for a visible mixture with children, posts "MixtureChanged".
    void mixtureChanged();
    // Balances the other fractions after the child's changed; posts "MixtureFractionsChanged".
    void mixtureFractionChangedForComponent(VLPattern& component);
    // Called by the document window once it has recomputed after a fractions change.
    void profileDone();
    void resetPhaseProportions();
    void equalizePhaseProportions();
    void zeroPhaseProportions();
    double phaseTotal() const;
    std::vector<std::shared_ptr<VLCrystalPattern>> crystalPatterns() const;

    int ranking() const override { return 3; }
    std::vector<VLPatternLabel> labelsInRange(double xMin, double xMax) override;
    std::string description() const override;
    double particleSize() const override;
    double strain() const override;

    // ---- fields ---------------------------------------------------------------------------------
    bool lockMixtureTotal() const override { return lockMixtureTotal_; }
    void setLockMixtureTotal(bool v) { setProperty(lockMixtureTotal_, v, "lockMixtureTotal"); }
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool v) { setProperty(isExpanded_, v, "isExpanded"); }

private:
    void childrenWillChange();
    void childrenDidChange();
    void childChanged(const std::weak_ptr<VLPattern>& child, const std::string& key);
    void setEveryFraction(double fraction);
    void equalizeFractions();

    bool lockMixtureTotal_ = true, isExpanded_ = true;
    std::size_t childrenBeforeChange_ = 0; // between the two halves of a change of the children

    platform::Observation contentObservation_;
    std::vector<platform::Observation> childObservations_;
    bool observingChildren_ = false;
};
