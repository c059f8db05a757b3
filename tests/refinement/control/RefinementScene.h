// A refinement loaded as the document would load one: a measured pattern and
// crystal patterns handed to a controller with a recording host, plot
// settings of the experiment, and helpers to make patterns of the engine's
// own model with Poisson noise.
#pragma once

#include "crystal/TWThermalEllipsoid.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "refinement/control/RecordingHost.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/engine/VLRefinementMatrices.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "support/CrystalFixtures.h"

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmora::test {

// Constant-wavelength settings (type 1 X-rays, 2 neutrons) or time of flight (4).
inline std::shared_ptr<VLPlotSpecs> experiment(int simulationType, double lambda = 1.5406) {
    auto specs = std::make_shared<VLPlotSpecs>();
    specs->setSimulationType(simulationType);
    specs->setLambda(lambda);
    specs->setMonochromatic(true);
    specs->calculateConversionFactors();
    return specs;
}

inline std::shared_ptr<VLSite> siteWithUiso(const std::string& label, double x, double y, double z,
                                            const std::string& element, double uIso) {
    auto site = makeSite(label, x, y, z, element);
    site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
    return site;
}

struct RefinementScene {
    RecordingHost host;
    std::shared_ptr<VLObservedPattern> observed;
    std::vector<std::shared_ptr<VLCrystalPattern>> crystals;
    std::unique_ptr<VLRefinementParametersController> controller;

    // Loads the crystal against the points over their whole range.
    bool load(std::shared_ptr<VLPlotSpecs> specs, std::shared_ptr<VLCrystal> crystal,
              VLPattern::PointList points, const std::string& profile) {
        return loadPhases(std::move(specs), {std::move(crystal)}, std::move(points), profile);
    }

    // Loads the crystals, each a phase titled "Sample" (named "Phase Sample",
    // "Phase Sample2" …), against the points over their whole range.
    bool loadPhases(std::shared_ptr<VLPlotSpecs> specs, std::vector<std::shared_ptr<VLCrystal>> phases,
                    VLPattern::PointList points, const std::string& profile) {
        std::vector<std::shared_ptr<VLCrystalPattern>> patterns;
        for (auto& crystal : phases) {
            auto pattern = std::make_shared<VLCrystalPattern>();
            pattern->setTitle("Sample");
            pattern->setCrystal(std::move(crystal));
            patterns.push_back(pattern);
        }
        return loadPatterns(std::move(specs),
                            std::make_shared<VLObservedPattern>(
                                std::make_shared<const VLPattern::PointList>(std::move(points)), "Data"),
                            std::move(patterns), profile);
    }

    // Loads the crystal patterns against the measured one over lo to hi
    // (by default its whole range).
    bool loadPatterns(std::shared_ptr<VLPlotSpecs> specs, std::shared_ptr<VLObservedPattern> measured,
                      std::vector<std::shared_ptr<VLCrystalPattern>> phases, const std::string& profile,
                      std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt) {
        host.specs = std::move(specs);
        observed = std::move(measured);
        crystals = std::move(phases);
        controller = std::make_unique<VLRefinementParametersController>(&host);
        controller->setCurrentPatterns(observed, crystals);
        controller->setFittingRange(lo.value_or(observed->points()->front().x),
                                    hi.value_or(observed->points()->back().x));
        controller->setSelectedProfile(profile);
        return controller->prepareForNewRefinement();
    }

    VLRefinementParameter* at(const std::string& path) const {
        const auto& d = controller->parameterDictionary();
        const auto found = d.find(path);
        return found == d.end() ? nullptr : found->second.get();
    }

    // Sets a leaf's value as an edit would, then recalculates.
    void set(const std::string& path, double value) {
        VLRefinementParameter* p = at(path);
        if (!p) return;
        p->setLastValue(p->value());
        p->setValue(value);
        p->valueChanged();
        controller->updateCrystalsAndRecalculateIntensitiesForParameters({p}, nullptr);
    }

    void include(const std::vector<std::string>& keys) {
        if (const auto found = controller->parametersForDictionaryKeys(keys))
            controller->setControlState(1, *found);
    }
};

// x from lo to hi in steps, each with y = 1.
inline VLPattern::PointList flatPoints(double lo, double hi, double step) {
    VLPattern::PointList points;
    for (int i = 0; lo + i * step <= hi + 1e-9; ++i) points.push_back({lo + i * step, 1.0});
    return points;
}

// The calculated pattern at the measured x with Poisson noise of a fixed seed.
inline VLPattern::PointList noisyPattern(const VLRefinementParametersController& c, unsigned seed) {
    std::mt19937 random(seed);
    VLPattern::PointList points;
    for (std::size_t i = 0; i < c.observedX().size(); ++i) {
        std::poisson_distribution<long> counts(std::max(c.calculatedY()[i], 1e-9));
        points.push_back({c.observedX()[i], static_cast<double>(counts(random))});
    }
    return points;
}

} // namespace velmora::test
