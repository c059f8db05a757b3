// Entry of the application's tests: a VLApplication on the calling thread,
// user defaults in memory with every factory default registered, and the
// application delegate installed as the service object.
#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "panes/VLPatternsListController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>

#include <memory>

namespace velmora::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

VLWindowController* newActiveWindowWithSidebar(std::shared_ptr<VLDocument>& document, int width, int height) {
    document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(width, height);
    window->show();
    window->showSidebar(true);
    if (!QTest::qWaitForWindowExposed(window)) return nullptr;
    window->activateWindow();
    if (!pumpUntil([&] { return QApplication::activeWindow() == window; })) return nullptr;
    return window;
}

VLPattern::Ptr smallMeasuredPattern(const std::string& title, bool visible) {
    auto p = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{10, 1}, {20, 5}, {30, 2}}), title);
    p->setVisible(visible);
    return p;
}

void waitForImports(VLWindowController* window) {
    VLPatternsListController* list = window->patternsListOutlineViewController();
    pumpUntil([&] { return !list || !list->isImporting(); }, std::chrono::seconds(30));
    pumpEvents();
}

VLPattern::PatternList addFiles(VLWindowController* window, const std::vector<std::string>& paths) {
    bool finished = false;
    VLPattern::PatternList added;
    window->addURLs(paths, [&](const VLPattern::PatternList& in) {
        added = in;
        finished = true;
    });
    pumpUntil([&] { return finished; }, std::chrono::seconds(30));
    return added;
}

std::string freshRockSaltCif(const std::string& folder) {
    platform::makeDirectories(folder);
    static int written = 0;
    const std::string path = folder + "/NaCl-" + std::to_string(++written) + ".cif";
    platform::writeFileAtomically(path, kRockSaltCif);
    return path;
}

std::shared_ptr<VLDocument> openDocumentInWindow(const std::string& path, int width, int height) {
    auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(path);
    if (document && document->windowController()) {
        document->windowController()->resize(width, height);
        pumpEvents();
    }
    return document;
}

std::shared_ptr<VLDocument> openActiveDocumentWindow(const std::string& path, int width, int height) {
    auto document = openDocumentInWindow(path, width, height);
    VLWindowController* window = document ? document->windowController() : nullptr;
    if (!window) return document;
    VLDiffractionView* view = window->diffractionView();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    pumpUntil([&] { return view->isVisible() && view->graphBounds().size.width > 0.0 && window->isActiveWindow(); });
    return document;
}

} // namespace velmora::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Headless whatever the environment: CTest also runs the program to list its cases.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    platform::UserDefaults::standard().registerDefaults(VLRefinementParametersController::factoryDefaults());
    // No test reaches the maker's server: the launch's update check stays off
    // and the address is a closed port of this machine.
    platform::UserDefaults::standard().registerDefaults(
        {{"AutoUpdateCheck", platform::Value(false)},
         {"UpdateCheckURL", platform::Value("https://127.0.0.1:9/support/updates/VersionData-VLM.xml")}});
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    const int result = RUN_ALL_TESTS();
    VLAppController::setAppController(nullptr);
    delegate.reset();
    return result;
}
