// Lead sulphate (anglesite, P n m a; the cell and atomic positions of the
// round-robin model, R. J. Hill, J. Appl. Cryst. 25 (1992) 589–610) and a
// laboratory X-ray pattern made in code, which the refinement benchmarks of
// the controller and of the window share: Cu Kα1/Kα2, 2θ 10–160° in steps of
// 0.025° (6,001 points), pseudo-Voigt peaks, the pattern of a slightly
// different structure with Poisson noise of a fixed seed.
#pragma once

#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <algorithm>
#include <memory>
#include <random>

namespace velmora::bench {

// A refinement's host without a document: the plot settings, nothing else.
class SettingsOnlyHost : public RefinementHost {
public:
    void addPatterns(const std::vector<std::shared_ptr<VLPattern>>&) override {}
    void removePatterns(const std::vector<std::shared_ptr<VLPattern>>&) override {}
    bool containsPattern(const VLPattern*) const override { return false; }
    void replot() override {}
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return specs; }
    std::shared_ptr<VLWindowState> windowState() const override { return nullptr; }
    void showAlert(const std::string&, const std::optional<std::string>&) override {}
    void writeToLog(const std::string&) override {}
    void writeErrorToLog(const std::string&) override {}
    std::shared_ptr<VLPlotSpecs> specs;
};

inline std::shared_ptr<VLSite> anglesiteSite(const char* label, const char* element, double x, double y, double z,
                                             double uIso) {
    auto s = std::make_shared<VLSite>(x, y, z, label,
                                      VLSite::OccupantList{std::make_shared<VLSiteOccupant>(element, 1.0)});
    s->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
    return s;
}

// The model; `shift` moves a, c and two coordinates away from it.
inline std::shared_ptr<VLCrystal> anglesite(double shift) {
    auto c = std::make_shared<VLCrystal>();
    c->setSpaceGroupSymbol("P n m a");
    c->setA(8.48 + shift);
    c->setB(5.398);
    c->setC(6.958 - shift);
    c->setAlpha(90.0);
    c->setBeta(90.0);
    c->setGamma(90.0);
    c->setSites({anglesiteSite("Pb", "Pb", 0.1882 + shift, 0.25, 0.1670, 0.015),
                 anglesiteSite("S", "S", 0.0630, 0.25, 0.6860, 0.010),
                 anglesiteSite("O1", "O", -0.0950, 0.25, 0.6000, 0.020),
                 anglesiteSite("O2", "O", 0.1810, 0.25, 0.5430, 0.020),
                 anglesiteSite("O3", "O", 0.0850, 0.0260, 0.8060 + shift, 0.020)});
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    return c;
}

// The instrument: Cu Kα1/Kα2 X-rays.
inline std::shared_ptr<VLPlotSpecs> anglesiteInstrument() {
    auto specs = std::make_shared<VLPlotSpecs>();
    specs->setSimulationType(1);
    specs->setLambda(1.5405);
    specs->setLambda2(1.5443);
    specs->setLambdaRatio(2.0);
    specs->setMonochromatic(false);
    return specs;
}

// A load of the crystal against the points, as the benchmarks start one.
inline std::unique_ptr<VLRefinementParametersController>
loadAnglesite(RefinementHost& host, const std::shared_ptr<VLObservedPattern>& observed,
              const std::shared_ptr<VLCrystal>& crystal) {
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setCrystal(crystal);
    auto controller = std::make_unique<VLRefinementParametersController>(&host);
    controller->setCurrentPatterns(observed, {pattern});
    controller->setFittingRange(10.0, 160.0);
    controller->setSelectedProfile("Pseudo-Voigt");
    controller->prepareForNewRefinement();
    return controller;
}

// The "measured" pattern: the model's pattern with widths, asymmetry, zero
// shift, background and scale of its own, with counting noise. Needs the
// service object (the controller logs).
inline VLPattern::PointList anglesiteMeasurement() {
    SettingsOnlyHost host;
    host.specs = anglesiteInstrument();
    VLPattern::PointList flat;
    for (int i = 0; i <= 6000; ++i) flat.push_back({10.0 + 0.025 * i, 1.0});
    auto observed = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(flat), "");
    const auto truth = loadAnglesite(host, observed, anglesite(0.0));
    VLRefinementProfile& p = *truth->profile();
    p.GU = 0.004;
    p.GV = -0.003;
    p.GW = 0.004;
    p.LX = 0.02;
    p.LY = 0.01;
    p.Asymmetry = 0.05;
    p.Zero = 0.01;
    p.background = {150.0, -40.0, 20.0, -8.0, 4.0, -2.0, 1.0, 0.5, -0.3, 0.2, -0.1, 0.05, -0.02};
    truth->crystals()[0]->scale = 2.0;
    truth->recalculateIntensities(nullptr);
    std::mt19937 random(1992);
    VLPattern::PointList measured;
    for (std::size_t i = 0; i < truth->observedX().size(); ++i) {
        std::poisson_distribution<long> counts(std::max(truth->calculatedY()[i], 1e-9));
        measured.push_back({truth->observedX()[i], static_cast<double>(counts(random))});
    }
    return measured;
}

} // namespace velmora::bench
