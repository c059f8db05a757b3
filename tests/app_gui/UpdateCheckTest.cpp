#include "GuiTestSupport.h"
#include "LoopbackHttpsServer.h"

#include "app/VLAppDelegate.h"
#include "app/VLLogController.h"
#include "app/VLShellWindows.h"
#include "app/VLUpdateCheck.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

QString feedURL(const velmora::test::LoopbackHttpsServer& server) {
    return server.address() + "/support/updates/VersionData-VLM.xml";
}

QByteArray feedWithVersions(const std::vector<const char*>& versions, const char* platform = "Linux") {
    QByteArray list;
    for (const char* v : versions) list += QByteArray("<version number=\"") + v + "\"/>\n";
    return QByteArray("<?xml version=\"1.0\"?>\n<versiondata name=\"Velmora\" platform=\"") + platform +
           "\">\n<versionlist>\n" + list + "</versionlist>\n</versiondata>\n";
}

// Boxes shown while the test pumps: their text, informative text, and the
// button pressed (the first unless another is named).
struct Boxes {
    explicit Boxes(QString press = {}) : press_(std::move(press)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
                box->setProperty("seen", true);
                texts.push_back(box->text());
                infos.push_back(box->informativeText());
                QAbstractButton* chosen = box->buttons().value(0);
                for (QAbstractButton* b : box->buttons())
                    if (!press_.isEmpty() && b->text() == press_) chosen = b;
                if (chosen) chosen->click();
            }
        });
        timer_.start();
    }
    std::vector<QString> texts;
    std::vector<QString> infos;

private:
    QString press_;
    QTimer timer_;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening()) << "no HTTPS server on the loopback address";
        // Each test starts from the settings of a first launch.
        platform::UserDefaults::standard().removeObjects(
            {"UpdateCheckLastCheck", "AutoUpdateCheck", VLUpdateCheck::kFeedURLKey});
        platform::UserDefaults::standard().set(VLUpdateCheck::kFeedURLKey,
                                               platform::Value(feedURL(server).toStdString()));
        platform::UserDefaults::standard().set("AutoUpdateCheck", platform::Value(true));
        check.trustedCertificates = {server.certificate};
        check.openURL = [this](const QString& url) { opened.push_back(url); };
        // The choice sheet shows over the active window.
        QMainWindow* log = VLAppDelegate::shared()->logController().window();
        log->show();
        log->activateWindow();
        ASSERT_TRUE(pumpUntil([] { return QApplication::activeWindow() != nullptr; }));
    }

    velmora::test::LoopbackHttpsServer server{"text/xml"};
    VLUpdateCheck check;
    std::vector<QString> opened;
};

} // namespace

TEST_F(UpdateCheck, AManualCheckAnnouncesTheNewestUpdateAndOpensTheUpdatesPage) {
    server.body = feedWithVersions({"6.5", "7.0.1", "7.0.3", "7.0.2", "8.0"});
    Boxes boxes("Visit Website");
    ASSERT_TRUE(check.checkForUpdateAutomatically(false));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }));
    // The newest update of the running major version, not the first listed.
    EXPECT_EQ(boxes.texts[0], "A newer version (7.0.3) of Velmora is available!");
    EXPECT_EQ(boxes.infos[0], "Would you like to go to the website now to download the update?");
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
    QUrl page(feedURL(server));
    page.setPath("/support/updates/");
    EXPECT_EQ(opened[0], page.toString());
    EXPECT_GT(platform::UserDefaults::standard().doubleForKey("UpdateCheckLastCheck"), 8e8);

    // What was sent: the product, its version and the system's version; no locale, no language.
    ASSERT_EQ(server.requests.size(), 1u);
    const QString request = QString::fromLatin1(server.requests[0]);
    EXPECT_TRUE(request.startsWith("GET /support/updates/VersionData-VLM.xml HTTP/1.1\r\n"))
        << request.toStdString();
    EXPECT_TRUE(request.contains("Pragma: no-cache\r\n")) << request.toStdString();
    const QString agent = "Velmora:L:7.0.0:(Linux:" + VLAppDelegate::systemVersionString() + ")";
    EXPECT_TRUE(request.contains("User-Agent: " + agent + "\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("Accept-Language: *\r\n")) << request.toStdString();
    EXPECT_FALSE(request.contains("Accept-Language: en")) << request.toStdString();
}

TEST_F(UpdateCheck, TheNewestMajorReleaseAndUpToDate) {
    struct Case {
        std::vector<const char*> versions;
        bool automatic;
        QString message;
    } cases[] = {
        {{"8.0", "9.1.0", "6.0"}, false, "Velmora 9 is now available (you have version 7)."},
        {{"7.0.0", "6.5"}, false, "This program is up-to-date."},
        // An automatic check says nothing when there is nothing new.
        {{"7.0.0", "6.5"}, true, ""},
        // Another platform's entry and an error page are not read.
        {{}, false, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        server.body = i == 3 ? feedWithVersions({"9.0.0"}, "Mac") : feedWithVersions(c.versions);
        Boxes boxes("Cancel");
        const std::size_t before = server.requests.size();
        ASSERT_TRUE(check.checkForUpdateAutomatically(c.automatic));
        ASSERT_TRUE(pumpUntil([&] { return server.requests.size() > before && !check.isChecking(); }));
        pumpUntil([&] { return !boxes.texts.empty(); },
                  std::chrono::milliseconds(c.message.isEmpty() ? 300 : 5000));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.texts.empty()) << i;
        } else {
            ASSERT_EQ(boxes.texts.size(), 1u) << i;
            EXPECT_EQ(boxes.texts[0], c.message) << i;
        }
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheck, SwitchedOffTheLaunchCheckSendsNothing) {
    server.body = feedWithVersions({"7.0.1"});
    platform::UserDefaults::standard().set("AutoUpdateCheck", platform::Value(false));
    Boxes boxes;
    EXPECT_FALSE(check.checkForUpdateAutomatically(true));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey("UpdateCheckLastCheck"), 0.0);
    // The menu command still asks and tells.
    ASSERT_TRUE(check.checkForUpdateAutomatically(false));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(UpdateCheck, FailuresOfAManualCheckAreReported) {
    using Fault = velmora::test::LoopbackHttpsServer::Fault;
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool trusted;
        Fault fault = Fault::None;
        QString info; // empty: any reason
    } cases[] = {
        {"not found", 404, "<html>Not Found</html>", true},
        {"too large", 200, feedWithVersions({"7.0.1"}) + QByteArray(70 * 1024, ' '), true},
        {"certificate not trusted", 200, feedWithVersions({"7.0.1"}), false},
        {"a server that never answers", 200, feedWithVersions({"7.0.1"}), true, Fault::StallAfterHeaders,
         "The server did not answer in time."},
    };
    check.transferTimeoutMilliseconds = 1500;
    for (const Case& c : cases) {
        server.status = c.status;
        server.body = c.body;
        server.fault = c.fault;
        check.trustedCertificates =
            c.trusted ? QList<QSslCertificate>{server.certificate} : QList<QSslCertificate>{};
        Boxes boxes;
        ASSERT_TRUE(check.checkForUpdateAutomatically(false)) << c.name;
        ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); })) << c.name;
        EXPECT_EQ(boxes.texts[0], "Error checking for update!") << c.name;
        EXPECT_FALSE(boxes.infos[0].isEmpty()) << c.name;
        if (!c.info.isEmpty()) {
            EXPECT_EQ(boxes.infos[0], c.info) << c.name;
        }
    }
    server.fault = Fault::None;
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey("UpdateCheckLastCheck"), 0.0);

    // Only HTTPS: a plain address is refused before anything is sent.
    platform::UserDefaults::standard().set(VLUpdateCheck::kFeedURLKey,
                                           platform::Value("http://127.0.0.1:9/VersionData-VLM.xml"));
    Boxes boxes;
    EXPECT_FALSE(check.checkForUpdateAutomatically(false));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], "Error checking for update!");
    EXPECT_FALSE(check.checkForUpdateAutomatically(true));
}

TEST_F(UpdateCheck, FourFailedLaunchChecksRetryThreeTimesAMinuteApartWithoutAWord) {
    server.status = 500;
    server.body = "error";
    std::vector<double> delays;
    check.schedule = [&delays](double seconds, std::function<void()> run) {
        delays.push_back(seconds);
        QTimer::singleShot(0, run);
    };
    Boxes boxes;
    check.scheduleUpdateCheck();
    ASSERT_TRUE(pumpUntil([&] { return server.requests.size() == 4 && !check.isChecking(); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(delays, (std::vector<double>{3.0, 60.0, 60.0, 60.0}));
    EXPECT_EQ(server.requests.size(), 4u);
    EXPECT_EQ(check.retryCount(), 4);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(UpdateCheckMenu, TheHelpMenuChecksForUpdates) {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    QAction* item = app->mainMenu()->findChild<QAction*>("checkForUpdate:");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Check for Updates\u2026");
    // The tests' address is a closed port of this machine: the manual check says so.
    Boxes boxes;
    item->trigger();
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], "Error checking for update!");
}
