// A refinement run in the application's own window, for a look at what the
// user sees (under Xvfb with a screenshot tool): opens the crystal file,
// adds the measured pattern to its document with Cu Kα1 and Kα2, selects
// both, shows the Refinement tab, and presses Load, then Auto Refine, then
// opens the correlation window and the results view. The window stays open.
// Given one document instead, it refines the document's crystal patterns
// against its measured pattern with the document's own instrument as the
// Tutorial does (10 to 70°, where the corundum example's calculated and
// measured peaks overlap; scale and background in two cycles, then cell and
// zero shift, then the widths, each with Auto Refine), and at the end lays the
// windows side by side with nothing else on screen, for a figure of the help
// documents.
//
//   velmora-refinement-session STRUCTURE.cif PATTERN.xy
//   velmora-refinement-session DOCUMENT.vmrx
//
// Built with the application on request (target velmora-refinement-session);
// not a test: what the window shows is for a reader to judge.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "formats/VLFileImporter.h"
#include "panes/inspector/VLInspectorController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/UserDefaults.h"
#include "refinement/ui/VLRefinementController.h"
#include "refinement/ui/VLRefinementParametersView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls the step once the condition holds (checked every 200 ms).
void when(std::function<bool()> condition, std::function<void()> step) {
    auto* timer = new QTimer;
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, [timer, condition = std::move(condition), step = std::move(step)] {
        if (!condition()) return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// The document window at the screen's corner and the refinement's own
// windows to its right, one under the other; the rest hidden.
void arrangeForFigure(QWidget* document) {
    document->move(0, 0);
    document->resize(1400, 900);
    document->raise();
    int y = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == document) continue;
        if (w->windowTitle().contains("Trajectory") || w->windowTitle().contains("Correlation")) {
            w->move(1410, y);
            w->raise();
            y += w->frameGeometry().height() + 10;
        } else {
            w->hide();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s STRUCTURE.cif PATTERN.xy | DOCUMENT.vmrx\n", argv[0]);
        return 2;
    }
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    const std::string structure = argv[1], patternFile = argc == 3 ? argv[2] : "";
    const bool figure = argc == 2;
    QTimer::singleShot(0, &app, [&] {
        delegate->applicationDidFinishLaunching();
        auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(structure);
        VLWindowController* window = document ? document->windowController() : nullptr;
        if (!window) {
            std::fprintf(stderr, "cannot open %s\n", structure.c_str());
            app.exit(1);
            return;
        }
        VLPattern::PatternList selection;
        for (const auto& p : document->crystalPatterns()) selection.push_back(p);
        if (patternFile.empty()) {
            for (const auto& p : document->observedPatterns()) selection.push_back(p);
        } else {
            auto importer = VLFileImporter::importerForURL(patternFile);
            const auto imported = importer && importer->importData() ? importer->patterns() : std::nullopt;
            if (!imported) {
                std::fprintf(stderr, "cannot open %s\n", patternFile.c_str());
                app.exit(1);
                return;
            }
            const auto specs = window->plotSpecs();
            specs->setSimulationType(1);
            specs->setLambda(1.5405);
            specs->setMonochromatic(false);
            specs->setLambda2(1.5443);
            specs->setLambdaRatio(2.0);
            specs->calculateConversionFactors();
            window->applyPlotSpecs();
            for (const auto& p : *imported)
                if (auto measured = std::dynamic_pointer_cast<VLObservedPattern>(p)) {
                    measured->setVisible(true);
                    window->addPattern(measured);
                    selection.push_back(measured);
                    break;
                }
        }
        window->selectPatterns(selection);
        window->resize(1500, 900);
        window->showInspector(true);
        window->inspectorController()->refinementTabClicked();
        VLRefinementParametersView* view = window->refinementController()->parametersView();
        // An example document is refined as its Tutorial says: from 10 to 70° (where the
        // calculated and measured peaks overlap) with the profile offered first, in stages.
        if (figure)
            view->userDidEditRefinementFittingRange(10.0, 70.0);
        else
            view->didChangePeakProfileType("Pseudo-Voigt");
        auto include = [view](const std::vector<std::string>& keys) {
            if (const auto found = view->refinement().parametersForDictionaryKeys(keys))
                view->refinement().setControlState(1, *found);
        };
        std::vector<std::function<void()>> steps;
        steps.push_back([view] { view->loadButton()->click(); });
        if (figure) {
            steps.push_back([view, include] {
                include({"Scale", "Background"});
                view->runCycleButton()->click();
            });
            steps.push_back([view] { view->runCycleButton()->click(); });
            steps.push_back([view, include] {
                include({"UnitCell", "Instrument.Zero"});
                view->autoRefineButton()->click();
            });
            steps.push_back([view, include] {
                include({"Instrument.GU", "Instrument.GV", "Instrument.GW"});
                view->autoRefineButton()->click();
            });
        } else {
            steps.push_back([view] { view->autoRefineButton()->click(); });
        }
        steps.push_back([view, window, figure] {
            view->toggleCorrelationMatrix();
            window->refinementController()->tabChoiceChanged(2);
            window->activateWindow();
            if (figure) arrangeForFigure(window);
            std::fprintf(stderr, "refinement finished\n");
        });
        // Each step once the one before has finished its work.
        auto run = std::make_shared<std::function<void(std::size_t)>>();
        *run = [view, steps, run](std::size_t i) {
            if (i >= steps.size()) return;
            steps[i]();
            when(
                [view] {
                    return view->refinementMode() == VLRefinementMode::ReadyForCycle &&
                           view->pendingTasks() == 0;
                },
                [run, i] { (*run)(i + 1); });
        };
        (*run)(0);
    });
    return app.exec();
}
