// What the tests of the file readers share: the console lines a reader
// writes, kept for a test, the fixtures that start and end each test with an
// empty log, and a crystal with every site record variant.
#pragma once

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "platform/Dispatch.h"
#include "support/CrystalFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test {

// The console lines written while it lives, from any thread.
class ConsoleLines {
public:
    ConsoleLines() {
        VLFileImporter::setConsoleHandler([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~ConsoleLines() { VLFileImporter::setConsoleHandler(nullptr); }
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A test of a reader run on the test's own thread: its console lines in
// console_, the log emptied before and after.
class ImporterConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        VLFileImporter::setConsoleHandler([this](const std::string& line) { console_.push_back(line); });
        clearLog();
    }
    void TearDown() override {
        VLFileImporter::setConsoleHandler(nullptr);
        clearLog();
    }
    std::vector<std::string> console_;
};

// A test of a document reader: the log emptied before and after, and the
// alerts shown once the main queue has run.
class DocumentReaderTest : public ::testing::Test {
protected:
    void SetUp() override { clearLog(); }
    void TearDown() override { clearLog(); }
    std::vector<platform::HeadlessMessages::Alert> alerts() {
        platform::MainQueue::drain();
        return headlessBackend().alerts();
    }
};

// A spinel-like crystal with every site record variant: two occupants, a
// label outside ASCII, an anisotropic ellipsoid (with `anisoUIso`), an
// isotropic one (`uIso`), an excluded site, and preferred orientation
// (`orientationAmount`). A reader of single precision wants values exact in floats.
inline std::shared_ptr<VLCrystal> spinelLikeCrystal(double anisoUIso, double uIso, double orientationAmount) {
    auto mixed = std::make_shared<VLSite>(0.125, 0.125, 0.125, "Fe\xCE\xB1",
                                          VLSite::OccupantList{std::make_shared<VLSiteOccupant>("Fe", 0.75),
                                                               std::make_shared<VLSiteOccupant>("Ni", 0.25)});
    mixed->setLockOccupancyTotal(false);
    auto oxygen = makeSite("O1", 0.26, 0.26, 0.26, "O");
    MatrixRec beta{};
    beta.m11 = beta.m22 = beta.m33 = 0.002;
    beta.m12 = beta.m21 = 0.0004;
    auto aniso = TWAnisotropicThermalEllipsoid::initWithBetaij(beta);
    aniso->setUIso(anisoUIso);
    oxygen->setThermalEllipsoid(aniso);
    auto iron = makeSite("Fe2", 0.5, 0.5, 0.5, "Fe");
    iron->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
    auto spare = makeSite("X", 0.1, 0.2, 0.3, "Cu", 0.5);
    spare->include = false;
    auto c = makeStructure("F d -3 m", cubicCell(8.396), {mixed, oxygen, iron, spare}, 2);
    c->setHasEllipsoids(true);
    c->setUsePreferredOrientation(true);
    c->setPreferredOrientationType(2);
    c->setPreferredOrientationVector(VectorRec{{1, 1, 0}});
    c->setPreferredOrientationAmount(orientationAmount);
    c->setParticleSize(500.0);
    c->setStrain(0.01);
    return c;
}

// A triclinic crystal of few reflexions with every site record variant: two
// occupants, a label outside ASCII, an anisotropic and an isotropic ellipsoid.
inline std::shared_ptr<VLCrystal> triclinicCrystal(const std::string& symbol) {
    auto mixed = std::make_shared<VLSite>(0.1, 0.2, 0.3, "Fe\xCE\xB1",
                                          VLSite::OccupantList{std::make_shared<VLSiteOccupant>("Fe", 0.75),
                                                               std::make_shared<VLSiteOccupant>("Ni", 0.25)});
    MatrixRec beta{};
    beta.m11 = beta.m22 = beta.m33 = 0.002;
    mixed->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithBetaij(beta));
    auto oxygen = makeSite("O1", 0.6, 0.7, 0.8, "O");
    oxygen->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));
    return makeStructure(symbol, {5, 6, 7, 80, 95, 100}, {mixed, oxygen});
}

} // namespace velmora::test
