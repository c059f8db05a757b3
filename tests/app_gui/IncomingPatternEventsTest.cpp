#include "GuiTestSupport.h"

#include "app/VLIncomingPatternEvents.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QLocalSocket>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using velmora::IncomingPatternEvent;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

// A cubic cell of one atom at the origin, as TWTX text.
std::string cubicText(const char* title, double a, const char* group, const char* element) {
    char text[256];
    std::snprintf(text, sizeof text, "TITL  %s\nCELL  %.4f %.4f %.4f  90 90 90\nSPGR  %s\nATOM\n%s  1  0 0 0\n", title,
                  a, a, a, group, element);
    return text;
}

IncomingPatternEvent event(bool replace, std::int32_t sender, const std::string& text,
                           std::optional<std::string> title = std::nullopt) {
    IncomingPatternEvent e;
    e.replace = replace;
    e.sender = sender;
    e.title = std::move(title);
    e.data = platform::Bytes(text.begin(), text.end());
    return e;
}

class IncomingPatternEvents : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("velmora-endpoint-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        ASSERT_TRUE(endpoint_.listen((folder_ / "velmora-patterns").string()));
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::filesystem::remove_all(folder_);
    }
    // Sends the message as another program of the user does: connect, write, close.
    void send(const std::string& message) {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(endpoint_.socketPath()));
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(message.data(), static_cast<qint64>(message.size()));
        while (client.bytesToWrite() > 0 && client.state() == QLocalSocket::ConnectedState) {
            client.waitForBytesWritten(50);
            pumpEvents();
        }
        client.disconnectFromServer();
        pumpEvents();
    }
    std::filesystem::path folder_;
    VLIncomingPatternEvents endpoint_;
};

std::size_t crystalCount() {
    std::size_t n = 0;
    for (const auto& d : VLDocumentController::shared().documents()) n += d->crystalPatterns().size();
    return n;
}

} // namespace

TEST_F(IncomingPatternEvents, TheEndpointIsTheUsersAlone) {
    struct stat info {};
    ASSERT_EQ(::lstat(endpoint_.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
    // A second program does not take over a served endpoint.
    VLIncomingPatternEvents second;
    EXPECT_FALSE(second.listen(endpoint_.socketPath()));
    // Another kind of file at the place is never removed.
    const std::string plain = (folder_ / "plain").string();
    std::ofstream(plain) << "keep";
    VLIncomingPatternEvents third;
    EXPECT_FALSE(third.listen(plain));
    EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST_F(IncomingPatternEvents, SendersAddAndReplaceTheirOwnPatterns) {
    ASSERT_TRUE(VLDocumentController::shared().documents().empty());
    // With no document open, an add opens one; the title defaults.
    send(velmora::encodeIncomingPatternEvent(event(false, 7, cubicText("Cu", 3.6149, "F m -3 m", "Cu"))));
    ASSERT_TRUE(pumpUntil([] { return crystalCount() == 1; }));
    const auto first = VLDocumentController::shared().documents().front();
    VLWindowController* firstWindow = first->windowController();
    EXPECT_EQ(first->crystalPatterns().front()->title(), "New Pattern");
    EXPECT_EQ(firstWindow->liveSenderID(), 7u);

    // A replace from a sender without a window replaces nothing: it adds to the front window.
    send(velmora::encodeIncomingPatternEvent(event(true, 9, cubicText("Al", 4.0495, "F m -3 m", "Al"), "aluminium")));
    ASSERT_TRUE(pumpUntil([&] { return first->crystalPatterns().size() == 2; }));
    // The new pattern comes first; the copper pattern is as it was.
    EXPECT_EQ(first->crystalPatterns().front()->title(), "aluminium");
    EXPECT_EQ(first->crystalPatterns().back()->title(), "New Pattern");
    EXPECT_NEAR(first->crystalPatterns().back()->crystal()->a(), 3.6149, 1e-9);
    EXPECT_EQ(firstWindow->liveSenderID(), 9u);

    // A second window comes to the front; sender 9's replace still goes to the window it claimed.
    auto second = VLDocumentController::shared().newDocument();
    second->windowController()->show();
    second->windowController()->activateWindow();
    pumpEvents();
    send(velmora::encodeIncomingPatternEvent(event(true, 9, cubicText("W", 3.1652, "I m -3 m", "W"), "tungsten")));
    ASSERT_TRUE(pumpUntil([&] { return first->crystalPatterns().front()->title() == "tungsten"; }));
    EXPECT_EQ(first->crystalPatterns().size(), 2u);
    EXPECT_NEAR(first->crystalPatterns().front()->crystal()->a(), 3.1652, 1e-9);
    EXPECT_TRUE(second->crystalPatterns().empty());
}

// A replace goes to the pattern its sender sent, hidden or not, never to a
// pattern of the user's in the same window, even the first visible one.
TEST_F(IncomingPatternEvents, AReplaceNeverTouchesTheUsersOwnPattern) {
    send(velmora::encodeIncomingPatternEvent(
        event(false, 7, cubicText("Cu", 3.6149, "F m -3 m", "Cu"), "copper")));
    ASSERT_TRUE(pumpUntil([] { return crystalCount() == 1; }));
    const auto document = VLDocumentController::shared().documents().front();
    VLWindowController* window = document->windowController();
    const VLPattern::Ptr sent = document->crystalPatterns().front();
    window->addURLs({std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif"});
    ASSERT_TRUE(pumpUntil([&] { return document->crystalPatterns().size() == 2; }));
    VLPattern::Ptr own;
    for (const auto& p : document->crystalPatterns())
        if (p != sent) own = p;
    ASSERT_TRUE(own);
    const std::string ownTitle = own->title();
    const double ownA = own->crystal()->a();
    sent->setVisible(false);

    send(velmora::encodeIncomingPatternEvent(
        event(true, 7, cubicText("Cu", 3.6200, "F m -3 m", "Cu"), "copper-again")));
    ASSERT_TRUE(pumpUntil([&] { return sent->title() == "copper-again"; }));
    EXPECT_NEAR(sent->crystal()->a(), 3.62, 1e-9);
    EXPECT_EQ(own->title(), ownTitle);
    EXPECT_NEAR(own->crystal()->a(), ownA, 1e-9);
    EXPECT_EQ(document->crystalPatterns().size(), 2u);
}

TEST_F(IncomingPatternEvents, BrokenOrOversizedMessagesAndOtherFilesChangeNothing) {
    auto document = VLDocumentController::shared().newDocument();
    document->windowController()->show();
    pumpEvents();
    // No sender; not a message; a file that is no regular file; too long a message.
    IncomingPatternEvent noSender = event(false, 1, cubicText("Cu", 3.6149, "F m -3 m", "Cu"));
    noSender.sender.reset();
    send(velmora::encodeIncomingPatternEvent(noSender));
    send("GET / HTTP/1.0\r\n\r\n");
    IncomingPatternEvent folder = event(false, 1, cubicText("Cu", 3.6149, "F m -3 m", "Cu"));
    folder.filePath = folder_.string();
    send(velmora::encodeIncomingPatternEvent(folder));
    std::string huge = velmora::encodeIncomingPatternEvent(event(false, 1, "x"));
    huge.append(velmora::kIncomingPatternMessageLimit, 'x');
    send(huge);
    pumpEvents();
    EXPECT_EQ(crystalCount(), 0u);
    EXPECT_EQ(document->windowController()->liveSenderID(), 0u);

    // A regular file named by the sender is read.
    const std::string file = (folder_ / "sent.twtx").string();
    std::ofstream(file) << cubicText("Cu", 3.6149, "F m -3 m", "Cu");
    IncomingPatternEvent fromFile = event(false, 3, "not this text");
    fromFile.filePath = file;
    send(velmora::encodeIncomingPatternEvent(fromFile));
    ASSERT_TRUE(pumpUntil([] { return crystalCount() == 1; }));
    EXPECT_NEAR(document->crystalPatterns().front()->crystal()->a(), 3.6149, 1e-9);
}

// Many programs at once: connections beyond the cap are refused at once, and
// the events read are applied a few per turn of the event loop (the windows
// repaint between them), all of them in the end.
TEST_F(IncomingPatternEvents, ManySendersAtOnceAreCappedAndAppliedInBatches) {
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < VLIncomingPatternEvents::kMaxConnections + 4; ++i) {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(QString::fromStdString(endpoint_.socketPath()));
        ASSERT_TRUE(client->waitForConnected(2000));
        clients.push_back(std::move(client));
    }
    // The endpoint takes the first ones; the rest are cut off.
    ASSERT_TRUE(pumpUntil([&] {
        return std::count_if(clients.begin(), clients.end(),
                             [](const auto& c) { return c->state() == QLocalSocket::UnconnectedState; }) == 4;
    }));
    // Each connected one sends an event and closes.
    int sent = 0;
    for (const auto& client : clients) {
        if (client->state() != QLocalSocket::ConnectedState) continue;
        const std::string message = velmora::encodeIncomingPatternEvent(event(
            false, 100 + sent, cubicText("Cu", 3.6149, "F m -3 m", "Cu"), "copper " + std::to_string(sent)));
        client->write(message.data(), static_cast<qint64>(message.size()));
        client->waitForBytesWritten(2000);
        client->disconnectFromServer();
        ++sent;
    }
    ASSERT_EQ(sent, VLIncomingPatternEvents::kMaxConnections);
    const int turnsBefore = endpoint_.applyTurns();
    ASSERT_TRUE(pumpUntil([&] { return crystalCount() == static_cast<std::size_t>(sent); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(endpoint_.pendingCount(), 0u);
    // A few per turn: never all in one.
    EXPECT_GE(endpoint_.applyTurns() - turnsBefore, sent / VLIncomingPatternEvents::kEventsPerTurn);
}

// A later launch hands its files to the running program and ends: the files
// open there, and a launch without files only brings the program forward.
// With nobody at the endpoint the launch goes on by itself.
TEST_F(IncomingPatternEvents, ALaterLaunchHandsItsFilesToTheRunningProgram) {
    const std::string cif = std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif";
    VLDocumentController& documents = VLDocumentController::shared();
    const std::size_t before = documents.documents().size();
    ASSERT_TRUE(VLIncomingPatternEvents::handOffToRunningApplication(endpoint_.socketPath(), {cif}));
    ASSERT_TRUE(pumpUntil([&] { return documents.documents().size() == before + 1; }));
    EXPECT_FALSE(documents.documents().back()->crystalPatterns().empty());

    const int turns = endpoint_.applyTurns();
    ASSERT_TRUE(VLIncomingPatternEvents::handOffToRunningApplication(endpoint_.socketPath(), {}));
    ASSERT_TRUE(pumpUntil([&] { return endpoint_.applyTurns() > turns; }));
    EXPECT_EQ(documents.documents().size(), before + 1);

    // A relative path is no file of the request.
    send(velmora::encodeOpenRequest({"diamond.cif"}));
    ASSERT_TRUE(pumpUntil([&] { return endpoint_.applyTurns() > turns + 1; }));
    EXPECT_EQ(documents.documents().size(), before + 1);

    EXPECT_FALSE(VLIncomingPatternEvents::handOffToRunningApplication((folder_ / "nobody").string(), {cif}));
    EXPECT_FALSE(VLIncomingPatternEvents::handOffToRunningApplication("", {cif}));
}

// Which launch is the running program is decided by one lock beside the
// endpoint: the first launch takes it and keeps it; a launch at the same
// instant cannot, and hands its files over, trying until the running program
// listens (it may still be starting); once the running program ends, the
// next launch takes the lock.
TEST(RunningLock, OneLaunchTakesItAndALaterOneHandsOverOnceTheEndpointListens) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string path = (folder / "velmora-patterns").string();
    const std::string cif = std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif";
    {
        const VLIncomingPatternEvents::RunningLock first(path);
        EXPECT_TRUE(first.held());
        const VLIncomingPatternEvents::RunningLock second(path);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.heldElsewhere());
        // Nobody listens yet: without patience the launch gives up at once.
        EXPECT_FALSE(VLIncomingPatternEvents::handOffToRunningApplication(path, {cif}));

        // The running program listens a moment later and reads one message.
        std::promise<std::string> received;
        std::thread running([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            std::string message;
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(server, 4) == 0)
                if (const int peer = ::accept(server, nullptr, nullptr); peer >= 0) {
                    char buffer[4096];
                    for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(n));
                    ::close(peer);
                }
            ::close(server);
            received.set_value(message);
        });
        EXPECT_TRUE(VLIncomingPatternEvents::handOffToRunningApplication(path, {cif}, 20000));
        const std::string message = received.get_future().get();
        running.join();
        std::string reason;
        const auto paths = velmora::decodeOpenRequest(message, &reason);
        ASSERT_TRUE(paths) << reason;
        EXPECT_EQ(*paths, std::vector<std::string>{cif});
    }
    const VLIncomingPatternEvents::RunningLock next(path);
    EXPECT_TRUE(next.held());
    // Without a runtime folder there is no lock, and every launch runs by itself.
    const VLIncomingPatternEvents::RunningLock none("");
    EXPECT_FALSE(none.held());
    EXPECT_FALSE(none.heldElsewhere());
    std::filesystem::remove_all(folder);
}
