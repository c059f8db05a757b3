#include "AlertAnswerer.h"
#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "app/VLLogController.h"
#include "app/VLShellWindows.h"
#include "app/VLTipsWindow.h"
#include "library/OVGalleryWindowController.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "views/loupe/VLLoupe.h"
#include "widgets/ChoiceSheet.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNativeGestureEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

using velmora::test::pumpUntil;

namespace {

// The text of the application's log (its window loaded on first use).
std::string logText() {
    VLLogController& log = VLAppDelegate::shared()->logController();
    log.window();
    platform::MainQueue::drain();
    return log.textView()->toPlainText().toStdString();
}

QStringList menuTitles(QMenuBar* bar) {
    QStringList out;
    for (QAction* a : bar->actions()) out << a->text().remove('&');
    return out;
}

// The message box that is up now, if any.
QMessageBox* visibleMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

} // namespace

TEST(Application, LaunchShowsTheLogWindowWithTheMenusAndTheWelcomeLines) {
    VLAppDelegate* app = VLAppDelegate::shared();
    ASSERT_TRUE(app);
    const std::string own = platform::temporaryDirectory();
    ASSERT_TRUE(platform::writeNewFile(own + "/snapshot-of-an-earlier-run", std::string_view("x")));

    app->applicationDidFinishLaunching();
    QMainWindow* window = app->logController().window();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(app->mainMenu());
    EXPECT_EQ(window->menuBar(), app->mainMenu());
    EXPECT_EQ(menuTitles(app->mainMenu()), (QStringList{"File", "Edit", "Window", "Help"}));

    const std::string text = logText();
    const std::string welcome = std::string("Welcome to Velmora ") + VELMORA_VERSION + "\n";
    EXPECT_NE(text.find(welcome), std::string::npos) << text;
    EXPECT_NE(text.find("Copyright \u00a9"), std::string::npos) << text;
    // What the scattering-factor table reported while the delegate was made came first.
    EXPECT_LT(text.find("atomic scattering factors"), text.find(welcome)) << text;
    // Nothing about steps that do not exist yet.
    for (const char* word : {"update", "Update", "gallery", "Gallery", "tips", "Tips"})
        EXPECT_EQ(text.find(word), std::string::npos) << word;
    // The files of earlier runs went.
    EXPECT_TRUE(VLAppController::directoryContentsWithURL(own).value().empty());
    EXPECT_TRUE(app->applicationShouldOpenUntitledFile());
    EXPECT_EQ(VLAppDelegate::systemVersionString().count('.'), 2);
}

TEST(Application, WorkersReachTheMainThreadThroughTheEventLoop) {
    std::atomic<bool> ranOnMain{false}, returned{false};
    std::thread worker([&] {
        VLAppController::runBlockOnMainThread([&] { ranOnMain = platform::MainQueue::isMainThread(); });
        VLAppController::writeToLog("line from a worker");
        returned = true;
    });
    // Only Qt's loop runs here: the main queue rides on it.
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(pumpUntil([] { return logText().find("line from a worker\n") != std::string::npos; }));
}

TEST(Application, WorkersGoOnWhileAnAlertIsUp) {
    std::atomic<bool> workerDone{false};
    bool doneWhileUp = false;
    std::thread worker;
    // Once the alert shows, a worker logs and runs a block on the main thread;
    // both finish while the alert waits for the user, who then dismisses it.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil([] { return visibleMessageBox() != nullptr; }));
        worker = std::thread([&] {
            VLAppController::writeToLog("logged during the alert");
            VLAppController::runBlockOnMainThread([] {});
            workerDone = true;
        });
        doneWhileUp = pumpUntil([&] { return workerDone.load(); });
        QMessageBox* box = visibleMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Too many reflexions");
        EXPECT_EQ(box->informativeText(), "Raise the minimum d-spacing.");
        box->button(QMessageBox::Ok)->click();
    });
    VLAppController::showAlertWithMessageText("Too many reflexions", "Raise the minimum d-spacing.");
    worker.join();
    EXPECT_TRUE(doneWhileUp);
    EXPECT_NE(logText().find("logged during the alert\n"), std::string::npos);
}

TEST(Application, ChoiceSheetRunsItsBlockForTheFirstButtonOnly) {
    QMainWindow window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &window; }));

    int ran = 0;
    auto ask = [&]() -> QMessageBox* {
        window.activateWindow();
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &window; }));
        velmora::showChoiceSheet("Remove the phase?", "Its refined values go.", "Remove", "Cancel",
                                 [&] { ++ran; });
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
        return nullptr;
    };
    QMessageBox* box = ask(); // returns at once, the sheet is up
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(box->buttons().size(), 2);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Cancel") b->click();
    velmora::test::pumpEvents();
    EXPECT_EQ(ran, 0);

    box = ask();
    ASSERT_TRUE(box);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Remove") b->click();
    EXPECT_TRUE(pumpUntil([&] { return ran == 1; }));

    // Without an active window the question is still asked (a sheet that just
    // closed may leave none active).
    window.hide();
    ASSERT_TRUE(pumpUntil([] { return QApplication::activeWindow() == nullptr; }));
    velmora::showChoiceSheet("Remove?", "", "Remove", "Cancel", [&] { ++ran; });
    velmora::test::pumpEvents();
    box = visibleMessageBox();
    ASSERT_TRUE(box);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Remove") b->click();
    EXPECT_TRUE(pumpUntil([&] { return ran == 2; }));
}

// ---- loupe routing ------------------------------------------------------------------------------

namespace {

class FakeLoupe : public VLLoupe {
public:
    explicit FakeLoupe(QWidget* window) : window_(window) { VLApplication::shared()->addLoupe(this); }
    ~FakeLoupe() override { VLApplication::shared()->removeLoupe(this); }
    QWidget* loupeWindow() const override { return window_; }
    bool showLoupe() const override { return showing; }
    bool containsMouseEvent(const QNativeGestureEvent& e) const override { return lens.contains(e.position()); }
    void magnifyWithEvent(const QNativeGestureEvent& e) override { magnification += e.value(); }
    bool handleKeyDownEvent(const QKeyEvent& e) override {
        ++keysOffered;
        return e.key() == Qt::Key_Left || e.key() == Qt::Key_Right;
    }

    bool showing = true;
    QRectF lens{0, 0, 100, 100};
    double magnification = 0;
    int keysOffered = 0;

private:
    QWidget* window_;
};

// A top-level window with a text field and a pane that takes keys, made active.
struct Window {
    QWidget widget;
    QLineEdit* field = new QLineEdit(&widget);
    QWidget* pane = new QWidget(&widget);
    Window() {
        widget.resize(300, 200);
        field->resize(200, 30);
        pane->setGeometry(0, 40, 200, 100);
        pane->setFocusPolicy(Qt::StrongFocus);
        widget.show();
        widget.activateWindow();
        EXPECT_TRUE(pumpUntil([this] { return QApplication::activeWindow() == &widget; }));
        field->setFocus();
    }
};

void press(QWidget* target, Qt::Key key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
}

bool pinch(QWidget* target, QPointF at, double value) {
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              target->mapToGlobal(at), value, QPointF());
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

TEST(Application, AShowingLoupeTakesArrowKeysAndPinchesOverItsLens) {
    Window w;
    FakeLoupe loupe(&w.widget);
    press(w.pane, Qt::Key_Left);
    press(w.pane, Qt::Key_A, "a");
    EXPECT_EQ(loupe.keysOffered, 2);
    // A text field keeps its keys: the loupe is not asked.
    press(w.field, Qt::Key_Left);
    press(w.field, Qt::Key_A, "a");
    EXPECT_EQ(loupe.keysOffered, 2);
    EXPECT_EQ(w.field->text(), "a");

    pinch(&w.widget, QPointF(50, 50), 0.25);
    EXPECT_DOUBLE_EQ(loupe.magnification, 0.25);
    pinch(&w.widget, QPointF(250, 150), 0.25); // outside the lens
    EXPECT_DOUBLE_EQ(loupe.magnification, 0.25);

    loupe.showing = false;
    press(w.pane, Qt::Key_Left);
    pinch(&w.widget, QPointF(50, 50), 0.25);
    EXPECT_EQ(loupe.keysOffered, 2);
    EXPECT_DOUBLE_EQ(loupe.magnification, 0.25);
}

TEST(Application, OnlyTheFrontMostShowingLoupeIsOfferedAKey) {
    Window back;
    FakeLoupe backLoupe(&back.widget);
    Window front; // activated last: in front
    FakeLoupe frontLoupe(&front.widget);
    const auto order = VLApplication::shared()->orderedWindows();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], &front.widget);

    press(front.pane, Qt::Key_Right);
    EXPECT_EQ(frontLoupe.keysOffered, 1);
    EXPECT_EQ(backLoupe.keysOffered, 0);
    // A front loupe that declines a key does not hand it to the one behind.
    press(front.pane, Qt::Key_X, "x");
    EXPECT_EQ(frontLoupe.keysOffered, 2);
    EXPECT_EQ(backLoupe.keysOffered, 0);
    // Hidden, the front loupe steps aside for the next showing one.
    frontLoupe.showing = false;
    press(front.pane, Qt::Key_Left);
    EXPECT_EQ(backLoupe.keysOffered, 1);
}

TEST(Application, HelpPagesOpenOnlyTheSecureWebSite) {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    std::vector<QUrl> opened;
    auto saved = VLAppDelegate::openURL();
    VLAppDelegate::openURL() = [&](const QUrl& url) { opened.push_back(url); };
    auto item = [&](const char* name) { return app->mainMenu()->findChild<QAction*>(name); };
    ASSERT_TRUE(item("requestTechnicalSupport:"));
    item("requestTechnicalSupport:")->trigger();
    item("showReleaseNotes:")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString().toStdString(),
              "https://velmora.org/support/contact/index.html?platform=linux&osversion=" +
                  app->sysVersionString().toStdString() + "&product=vl&version=" + VELMORA_VERSION);
    EXPECT_EQ(opened[1].toString(), "https://velmora.org/velmora/release-notes/linux/7/index.html");
    // Another site is a setting; an address that is not https opens nothing.
    platform::UserDefaults::standard().set("WebSiteURL", platform::Value("https://mirror.example/vl/"));
    item("showWebsite:")->trigger();
    EXPECT_EQ(opened.back().toString(), "https://mirror.example/vl/");
    for (const char* unsafe : {"http://velmora.org", "file:///etc", "javascript:alert(1)"}) {
        platform::UserDefaults::standard().set("WebSiteURL", platform::Value(unsafe));
        item("showWebSupport:")->trigger();
    }
    EXPECT_EQ(opened.size(), 3u);
    platform::UserDefaults::standard().removeObject("WebSiteURL");
    VLAppDelegate::openURL() = saved;
}

// The Help menu and the tips' first four buttons open the shipped help
// documents in the desktop's viewer, and the gallery; a missing document
// opens nothing and says so in the log.
TEST(Application, HelpDocumentsOpenFromTheHelpMenuAndTheTips) {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    std::vector<QUrl> opened;
    auto saved = VLAppDelegate::openURL();
    VLAppDelegate::openURL() = [&](const QUrl& url) { opened.push_back(url); };
    const std::pair<const char*, const char*> documents[] = {
        {"showUsersGuide:", "Velmora User's Guide.pdf"},
        {"showWhatsNew:", "Velmora What's New.pdf"},
        {"showSelfGuidedTutorials:", "Velmora Tutorial.pdf"}};
    for (const auto& [action, file] : documents) {
        QAction* item = app->mainMenu()->findChild<QAction*>(action);
        ASSERT_TRUE(item) << action;
        item->trigger();
        ASSERT_FALSE(opened.empty()) << action;
        EXPECT_TRUE(opened.back().isLocalFile());
        EXPECT_EQ(QFileInfo(opened.back().toLocalFile()).fileName(), file);
        EXPECT_TRUE(QFileInfo(opened.back().toLocalFile()).isFile());
    }
    EXPECT_EQ(opened.size(), 3u);

    // The tips' action buttons reach the same commands.
    app->shellWindows().showCoachingCardsWindow();
    TWCoachingCardsController* tips = app->shellWindows().coachingController();
    QPushButton* button = tips->actionButton();
    for (int card = 0; card < 3; ++card) {
        tips->loadCardWithIndex(card);
        ASSERT_TRUE(button->isVisibleTo(tips)) << card;
        button->click();
    }
    ASSERT_EQ(opened.size(), 6u);
    EXPECT_EQ(opened[3], opened[0]);
    EXPECT_EQ(opened[4], opened[1]);
    EXPECT_EQ(opened[5], opened[2]);
    tips->loadCardWithIndex(3);
    EXPECT_EQ(button->text(), "Show Gallery");
    button->click();
    ASSERT_TRUE(OVGalleryWindowController::existing());
    EXPECT_TRUE(OVGalleryWindowController::existing()->isVisible());
    OVGalleryWindowController::existing()->close();
    tips->close();

    const std::uint64_t lines = app->logController().lineCount();
    EXPECT_FALSE(VLAppDelegate::openResourcePDF("Velmora Nothing"));
    EXPECT_EQ(opened.size(), 6u);
    EXPECT_EQ(app->logController().lineCount(), lines + 1);
    VLAppDelegate::openURL() = saved;
}

// Settings that cannot be written (the settings folder is a file here) are
// told once, in the log and an alert; later failures add nothing.
TEST(SettingsStore, AFailedWriteIsToldOnceInTheLogAndAnAlert) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const platform::Dictionary registered = defaults.registeredDefaults();
    const std::string folder = platform::temporaryDirectory() + "/settings-store-test";
    platform::makeDirectories(folder);
    const std::string blocker = folder + "/not-a-folder";
    ASSERT_TRUE(platform::writeFileAtomically(blocker, platform::Bytes{'x'}));
    platform::UserDefaults::useFileStore(blocker + "/defaults");
    defaults.setWriteFailureHandler(nullptr); // a handler set anew is told again
    VLAppDelegate::shared()->installSettingsFailureReport();

    velmora::test::AlertAnswerer alerts;
    defaults.set("SettingsStoreTest", platform::Value(true));
    ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
    defaults.set("SettingsStoreTest", platform::Value(false));
    defaults.synchronize();
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], "Your settings cannot be saved.");
    EXPECT_TRUE(logText().find("The settings cannot be saved: ") != std::string::npos);

    platform::UserDefaults::useInMemoryStore();
    defaults.registerDefaults(registered);
}
