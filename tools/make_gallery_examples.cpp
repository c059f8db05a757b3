// Writes the gallery's example documents with Velmora itself: each a new
// document holding crystal patterns of the shipped structure library, saved
// through the document writer with its preview picture, headless. The last
// one is for a refinement: a measurement of corundum made here (the
// published structure with its cell 0.3 % larger, simulated, on a sloping
// background, with counting noise of a fixed seed) beside the published
// structure.
//
//   velmora-gallery-examples "resources/Gallery/01 Examples"
//
// Built with the application; run by hand when the examples should change.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "crystal/VLCrystal.h"
#include "document/LibraryTree.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLPattern.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Example {
    const char* file;
    std::vector<const char*> structures;
};

const Example kExamples[] = {
    {"01 Titanium dioxide polymorphs.vmrx", {"Minerals/Rutile.cif", "Minerals/Anatase.cif"}},
    {"02 Silica polymorphs.vmrx", {"Minerals/Quartz (alpha).cif", "Minerals/Cristobalite (alpha).cif"}},
    {"03 Iron oxides.vmrx", {"Minerals/Hematite.cif", "Minerals/Magnetite.cif"}},
    {"04 Alkali halides.vmrx",
     {"Inorganics/Halides/Sodium chloride (halite).cif", "Inorganics/Halides/Potassium chloride (sylvite).cif"}},
    {"05 Diamond-type semiconductors.vmrx",
     {"Elements/Semiconductors and Carbon/Silicon.cif", "Elements/Semiconductors and Carbon/Germanium.cif",
      "Inorganics/Chalcogenides and Pnictides/Gallium arsenide.cif"}},
    {"06 Carbonate and sulfate minerals.vmrx", {"Minerals/Calcite.cif", "Minerals/Anglesite.cif"}},
};

constexpr const char* kRefinementExample = "07 Corundum refinement.vmrx";

bool pumpUntil(const std::function<bool()>& done);

// Counts of a measurement of the crystal pattern's profile, written as x, counts, σ.
bool writeMeasurement(const VLPattern& pattern, const std::string& path) {
    const VLPattern::Points points = pattern.points();
    if (!points || points->empty()) return false;
    double top = 0.0;
    for (const platform::Point& p : *points) top = std::max(top, p.y);
    if (top <= 0.0) return false;
    std::mt19937 random(20251217);
    std::string text = "# 2theta counts sigma\n";
    for (const platform::Point& p : *points) {
        const double expected = 12000.0 * p.y / top + 180.0 - 0.8 * p.x;
        std::poisson_distribution<long> counts(std::max(expected, 1.0));
        const long n = counts(random);
        char line[96];
        std::snprintf(line, sizeof line, "%.4f %ld %.2f\n", p.x, n, std::sqrt(std::max<double>(n, 1.0)));
        text += line;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

// The refinement example: the measurement, then the published structure.
std::shared_ptr<VLDocument> makeRefinementExample() {
    const std::string cif = velmora::structureLibraryFolder() + "/Minerals/Corundum.cif";
    std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(900, 560);
    window->show();
    window->addURLs({cif});
    if (!pumpUntil([&] { return document->crystalPatterns().size() == 1; })) return nullptr;
    const VLPattern::Ptr pattern = document->crystalPatterns().front();
    const std::shared_ptr<VLCrystal> crystal = pattern->crystal();
    // Every edge 0.3 % longer: a and b together, or the cell is no longer hexagonal.
    const double a = crystal->a(), b = crystal->b(), c = crystal->c();
    crystal->setA(a * 1.003);
    crystal->setB(b * 1.003);
    crystal->setC(c * 1.003);
    pattern->prepareForPlot(*window->plotSpecs(), false);
    const std::string data = platform::temporaryDirectory() + "/Corundum, measured.xye";
    const bool written = writeMeasurement(*pattern, data);
    crystal->setA(a);
    crystal->setB(b);
    crystal->setC(c);
    pattern->prepareForPlot(*window->plotSpecs(), false);
    if (!written) return nullptr;
    window->addURLs({data});
    if (!pumpUntil([&] { return document->patterns().size() == 2; })) return nullptr;
    std::remove(data.c_str());
    return document;
}

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-gallery-examples FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    int failures = 0;
    for (const Example& example : kExamples) {
        std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
        VLWindowController* window = document->windowController();
        window->resize(900, 560);
        window->show();
        std::vector<std::string> paths;
        for (const char* s : example.structures) paths.push_back(velmora::structureLibraryFolder() + "/" + s);
        window->addURLs(paths);
        const std::string out = std::string(argv[1]) + "/" + example.file;
        std::string error;
        if (!pumpUntil([&] { return document->patterns().size() == paths.size(); }) ||
            !document->writeSafelyToURL(out, &error)) {
            std::fprintf(stderr, "%s: not written %s\n", out.c_str(), error.c_str());
            ++failures;
        } else {
            std::printf("%s\n", out.c_str());
        }
    }
    std::string error;
    const std::string refinement = std::string(argv[1]) + "/" + kRefinementExample;
    const std::shared_ptr<VLDocument> document = makeRefinementExample();
    if (!document || !document->writeSafelyToURL(refinement, &error)) {
        std::fprintf(stderr, "%s: not written %s\n", refinement.c_str(), error.c_str());
        ++failures;
    } else {
        std::printf("%s\n", refinement.c_str());
    }
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    VLAppController::setAppController(nullptr);
    delegate.reset();
    return failures == 0 ? 0 : 1;
}
