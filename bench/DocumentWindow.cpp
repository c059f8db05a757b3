// Opening a structure file of 400 sites into a document window and drawing
// its simulated pattern: from the open command to the drawn graph (read,
// reflexions, intensities, profile, window, first drawing), headless on the
// offscreen platform. A second row draws an open window again after a replot
// (the graph's full rendering without its cache).
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "views/graph/VLDiffractionView.h"
#include "app/VLDocument.h"
#include "app/VLDocumentController.h"
#include "app/VLWindowController.h"
#include "crystal/VLCrystal.h"
#include "platform/Files.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kSites = 400;

// A monoclinic cell of 400 sites of eight elements in P 1, as a CIF.
std::string structureText() {
    static const char* const kElements[] = {"C", "N", "O", "Fe", "Si", "Al", "Ca", "Mg"};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text =
        "data_four_hundred_sites\n"
        "_cell_length_a 15.2\n_cell_length_b 16.4\n_cell_length_c 17.1\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 97.5\n_cell_angle_gamma 90\n"
        "_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n"
        "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    for (int i = 0; i < kSites; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%s%d %s %.5f %.5f %.5f\n", kElements[i % 8], i + 1, kElements[i % 8], unit(rng), unit(rng),
                      unit(rng));
        text += line;
    }
    return text;
}

struct Application {
    Application() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<VLApplication>(argc, argv);
        platform::UserDefaults::useInMemoryStore();
        velmora::registerModelFactoryDefaults();
        delegate = std::make_shared<VLAppDelegate>();
        VLAppController::setAppController(delegate);
        path = platform::temporaryDirectory() + "/bench-400-sites.cif";
        platform::writeFileAtomically(path, structureText());
    }
    ~Application() {
        // Windows and the log go before the application object does.
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        VLAppController::setAppController(nullptr);
        delegate.reset();
        app.reset();
    }
    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<VLApplication> app;
    std::shared_ptr<VLAppDelegate> delegate;
    std::string path;
};

std::unique_ptr<Application> shared;

Application& application() {
    if (!shared) shared = std::make_unique<Application>();
    return *shared;
}

void BM_OpenStructureAndDrawPattern(benchmark::State& state) {
    Application& a = application();
    for (auto _ : state) {
        auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
        if (!document || !document->windowController()) {
            state.SkipWithError("the file did not open");
            return;
        }
        VLWindowController* window = document->windowController();
        window->resize(1000, 680);
        // The shown window's first turn of the event loop, then its drawing.
        VLDiffractionView* view = window->diffractionView();
        const int before = view->simulationRenderCount();
        QCoreApplication::processEvents();
        if (view->simulationRenderCount() == before) view->repaint();
        if (view->simulationRenderCount() == before) {
            state.SkipWithError("the graph was not drawn");
            return;
        }
        state.PauseTiming();
        if (auto crystal = document->crystalPatterns().front()->crystal())
            state.counters["reflexions"] = static_cast<double>(crystal->refs().size());
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStructureAndDrawPattern)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplotAndDrawOpenWindow(benchmark::State& state) {
    Application& a = application();
    const bool shadows = state.range(0) != 0;
    auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
    if (!document) {
        state.SkipWithError("the file did not open");
        return;
    }
    VLWindowController* window = document->windowController();
    window->resize(1000, 680);
    QCoreApplication::processEvents();
    VLDiffractionView* view = window->diffractionView();
    if (!shadows) view->setGraphShadow(VLShadow{});
    const int before = view->simulationRenderCount();
    for (auto _ : state) {
        window->requestReplot();
        view->repaint();
    }
    if (view->simulationRenderCount() - before < static_cast<int>(state.iterations()))
        state.SkipWithError("the graph was not drawn each time");
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
}
BENCHMARK(BM_ReplotAndDrawOpenWindow)->ArgName("shadows")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The application goes before the program's exit handlers run (Qt's own go then).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
