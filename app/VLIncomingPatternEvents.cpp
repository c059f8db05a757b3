#include "app/VLIncomingPatternEvents.h"

#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kReadTimeoutMilliseconds = 10000;

// The bytes read so far of one connection, owned by its socket.
struct MessageBuffer : QObject {
    using QObject::QObject;
    QByteArray bytes;
    bool refused = false;
};

// The document windows, the front-most first; windows never shown come last.
std::vector<VLWindowController*> documentWindowsFrontFirst() {
    std::vector<VLWindowController*> windows;
    if (VLApplication* app = VLApplication::shared())
        for (QWidget* w : app->orderedWindows())
            if (auto* controller = dynamic_cast<VLWindowController*>(w)) windows.push_back(controller);
    for (const auto& document : VLDocumentController::shared().documents())
        if (VLWindowController* controller = document->windowController();
            controller && std::find(windows.begin(), windows.end(), controller) == windows.end())
            windows.push_back(controller);
    return windows;
}

// Whether the peer of the connection runs as this process's user.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

} // namespace

VLIncomingPatternEvents::RunningLock::RunningLock(const std::string& socketPath) {
    if (socketPath.empty()) return;
    const std::string path = socketPath + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Only a plain file of this user decides; anything else is left alone.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return;
    }
    int taken;
    while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken == 0) {
        fd_ = fd;
        return;
    }
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
}

VLIncomingPatternEvents::RunningLock::~RunningLock() {
    if (fd_ >= 0) ::close(fd_);
}

VLIncomingPatternEvents::VLIncomingPatternEvents(QObject* parent) : QObject(parent) {}

VLIncomingPatternEvents::~VLIncomingPatternEvents() {
    if (server_) server_->close();
}

std::string VLIncomingPatternEvents::defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return {};
    // The folder must be the user's own and closed to others.
    struct stat info {};
    if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return std::string(runtime) + "/velmora-patterns";
}

std::string VLIncomingPatternEvents::socketPath() const {
    return server_ ? server_->fullServerName().toStdString() : std::string();
}

bool VLIncomingPatternEvents::listen(const std::string& path) {
    if (path.empty()) {
        VLAppController::writeToLog("Pattern events from other programs are off: there is no private runtime folder");
        return false;
    }
    const QString name = QString::fromStdString(path);
    {
        // A program already answering there keeps its endpoint.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200)) {
            probe.abort();
            VLAppController::writeToLog(
                platform::format("Pattern events go to the Velmora already running at %s", path.c_str()));
            return false;
        }
    }
    // Only a stale socket of an ended program is removed, never another kind of file.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            VLAppController::writeErrorToLog(
                platform::format("Pattern events from other programs are off: %s is not a socket", path.c_str()));
            return false;
        }
        QLocalServer::removeServer(name);
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        VLAppController::writeErrorToLog(platform::format("Pattern events from other programs are off: %s",
                                                          server_->errorString().toStdString().c_str()));
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    VLAppController::writeToLog(platform::format("Pattern events from other programs are read at %s", path.c_str()));
    return true;
}

void VLIncomingPatternEvents::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            VLAppController::writeErrorToLog("Pattern event refused: the sending program runs as another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (connections_ >= kMaxConnections) {
            VLAppController::writeErrorToLog("Pattern event refused: too many programs are sending at once");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        auto* buffer = new MessageBuffer(socket);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        // Drops what the connection holds from the total, once.
        auto release = [this, buffer] {
            buffered_ -= buffer->bytes.size();
            buffer->bytes = QByteArray();
        };
        connect(timer, &QTimer::timeout, socket, [socket, buffer, release] {
            VLAppController::writeErrorToLog("Pattern event refused: the message did not end in time");
            buffer->refused = true;
            release();
            socket->abort();
        });
        timer->start(kReadTimeoutMilliseconds);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, release] {
            if (buffer->refused) return;
            const QByteArray more = socket->readAll();
            const char* refusal = nullptr;
            if (static_cast<std::size_t>(buffer->bytes.size() + more.size()) >
                velmora::kIncomingPatternMessageLimit)
                refusal = "Pattern event refused: the message is too long";
            else if (buffered_ + more.size() > kMaxBufferedBytes)
                refusal = "Pattern event refused: too much is being sent at once";
            if (refusal) {
                VLAppController::writeErrorToLog(refusal);
                buffer->refused = true;
                release();
                socket->abort();
                return;
            }
            buffer->bytes.append(more);
            buffered_ += more.size();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, release] {
            --connections_;
            if (!buffer->refused) {
                const QByteArray rest = socket->readAll();
                buffer->bytes.append(rest);
                buffered_ += rest.size();
                const QByteArray message = buffer->bytes;
                release();
                readMessage(message);
            }
            socket->deleteLater();
        });
    }
}

void VLIncomingPatternEvents::readMessage(const QByteArray& message) {
    // A connection that sends nothing (another program looking for the endpoint) is no event.
    if (message.isEmpty()) return;
    pending_.push_back(message);
    if (applyScheduled_) return;
    applyScheduled_ = true;
    QTimer::singleShot(0, this, [this] { applyPending(); });
}

void VLIncomingPatternEvents::applyPending() {
    applyScheduled_ = false;
    if (!pending_.empty()) ++applyTurns_;
    for (int i = 0; i < kEventsPerTurn && !pending_.empty(); ++i) {
        const QByteArray message = std::move(pending_.front());
        pending_.pop_front();
        std::string reason;
        const std::string_view bytes(message.constData(), std::size_t(message.size()));
        if (velmora::isOpenRequest(bytes)) {
            if (const auto paths = velmora::decodeOpenRequest(bytes, &reason))
                handleOpenRequest(*paths);
            else
                VLAppController::writeErrorToLog("Files from a new launch refused: " + reason);
            continue;
        }
        const std::optional<velmora::IncomingPatternEvent> event = velmora::decodeIncomingPatternEvent(
            std::string_view(message.constData(), std::size_t(message.size())), &reason);
        if (!event) {
            VLAppController::writeErrorToLog("Pattern event refused: " + reason);
            continue;
        }
        handleIncomingPatternEvent(*event);
    }
    // The rest after the windows have repainted.
    if (!pending_.empty() && !applyScheduled_) {
        applyScheduled_ = true;
        QTimer::singleShot(1, this, [this] { applyPending(); });
    }
}

bool VLIncomingPatternEvents::handOffToRunningApplication(const std::string& socketPath,
                                                          const std::vector<std::string>& paths,
                                                          int patienceMilliseconds) {
    if (socketPath.empty()) return false;
    QLocalSocket socket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMilliseconds);
    for (;;) {
        socket.connectToServer(QString::fromStdString(socketPath));
        if (socket.waitForConnected(1000)) break;
        socket.abort();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string message = velmora::encodeOpenRequest(paths);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(5000)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

void VLIncomingPatternEvents::handleOpenRequest(const std::vector<std::string>& paths) {
    VLAppController::writeToLog(platform::format("A new launch handed over %zu files", paths.size()));
    for (const std::string& path : paths)
        if (const std::shared_ptr<VLDocument> document =
                VLDocumentController::shared().openDocumentWithContentsOfURL(path))
            if (VLWindowController* window = document->windowController()) {
                window->show();
                window->raise();
                window->activateWindow();
            }
    if (!paths.empty()) return;
    QWidget* front = nullptr;
    if (VLApplication* app = VLApplication::shared())
        for (QWidget* w : app->orderedWindows())
            if (w->isVisible()) {
                front = w;
                break;
            }
    if (!front) {
        if (VLAppDelegate* delegate = VLAppDelegate::shared()) delegate->showLogWindow();
        return;
    }
    if (front->isMinimized()) front->showNormal();
    front->raise();
    front->activateWindow();
}

void VLIncomingPatternEvents::handleIncomingPatternEvent(const velmora::IncomingPatternEvent& event) {
    const char* kind = event.replace ? "replace" : "add";
    if (!event.sender) {
        VLAppController::writeToLog(platform::format("Pattern event (%s) ignored: it names no sender", kind));
        return;
    }
    const std::int32_t sender = *event.sender;
    std::string reason;
    const std::optional<platform::Bytes> text = velmora::incomingPatternText(event, &reason);
    if (!text) {
        VLAppController::writeToLog(
            platform::format("Pattern event (%s) from sender %d ignored: %s", kind, sender, reason.c_str()));
        return;
    }
    const std::string title = event.title.value_or("New Pattern");
    VLAppController::writeToLog(platform::format("Pattern event (%s) from sender %d: \"%s\", %zu bytes of text%s", kind,
                                                 sender, title.c_str(), text->size(),
                                                 event.filePath ? (" from " + *event.filePath).c_str() : ""));
    const auto id = static_cast<std::uint32_t>(sender);
    const std::vector<VLWindowController*> windows = documentWindowsFrontFirst();
    if (event.replace) {
        auto own = std::find_if(windows.begin(), windows.end(),
                                [id](VLWindowController* w) { return w->liveSenderID() == id; });
        if (own != windows.end()) {
            (*own)->setLiveSenderID(id);
            (*own)->replacePatternWithData(*text, "TWTX", title);
            return;
        }
        // A sender without a window of its own replaces nothing: its pattern is added.
    }
    VLWindowController* target = windows.empty() ? nullptr : windows.front();
    if (!target) {
        const std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
        target = document ? document->windowController() : nullptr;
        if (!target) return;
        target->show();
        target->raise();
        target->activateWindow();
    }
    target->setLiveSenderID(id);
    target->addPatternWithData(*text, "TWTX", title);
}
