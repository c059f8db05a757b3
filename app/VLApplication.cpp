#include "app/VLApplication.h"

#include "platform/Dispatch.h"
#include "views/loupe/VLLoupe.h"
#include "window/VLDocumentController.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The main queue rides on Qt's event loop: a worker that queues a task posts
// one drain event (at most one is pending), which the loop delivers to the
// pump on the main thread, nested modal loops included.
std::atomic<bool> drainPosted{false};

QEvent::Type drainEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class MainQueuePump : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != drainEventType()) return QObject::event(e);
        drainPosted.store(false);
        platform::MainQueue::drain();
        return true;
    }
};

// A signal handler may only write to a pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool isOrdinaryWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

} // namespace

VLApplication::VLApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt took the locale from the environment; numbers stay in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    setApplicationName("Velmora");
    setApplicationDisplayName("Velmora");
    setApplicationVersion(VELMORA_VERSION);
    setDesktopFileName("velmora");

    platform::MainQueue::bindToCurrentThread();
    // Kept for the life of the process: a worker may still post to it while
    // the application object goes away.
    static MainQueuePump* pump = new MainQueuePump;
    platform::MainQueue::setWakeHandler([] {
        if (!drainPosted.exchange(true)) QCoreApplication::postEvent(pump, new QEvent(drainEventType()));
    });
    // Whatever was queued before the loop existed.
    if (!drainPosted.exchange(true)) QCoreApplication::postEvent(pump, new QEvent(drainEventType()));
}

VLApplication::~VLApplication() {
    platform::MainQueue::setWakeHandler(nullptr);
}

void VLApplication::quitOnTerminationSignals() {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        VLDocumentController::shared().quitApplication();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

VLApplication* VLApplication::shared() {
    return dynamic_cast<VLApplication*>(QCoreApplication::instance());
}

bool VLApplication::notify(QObject* receiver, QEvent* event) {
    // Only the delivery to widgets: the window's own copy of an input event
    // is passed on to a widget and would come here twice.
    if (receiver && receiver->isWidgetType()) {
        switch (event->type()) {
        case QEvent::WindowActivate: {
            auto* w = static_cast<QWidget*>(receiver);
            if (isOrdinaryWindow(w)) {
                std::erase_if(activationOrder_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
                activationOrder_.insert(activationOrder_.begin(), QPointer<QWidget>(w));
            }
            break;
        }
        case QEvent::NativeGesture: {
            const auto& gesture = *static_cast<QNativeGestureEvent*>(event);
            if (gesture.gestureType() != Qt::ZoomNativeGesture) break;
            for (VLLoupe* loupe : loupesFrontToBack()) {
                if (loupe->showLoupe() && loupe->containsMouseEvent(gesture)) {
                    loupe->magnifyWithEvent(gesture);
                    return true;
                }
            }
            break;
        }
        case QEvent::KeyPress: {
            // A text field keeps its keys (Shift+Left selects text there).
            if (const auto* field = qobject_cast<const QWidget*>(receiver);
                field && field->testAttribute(Qt::WA_InputMethodEnabled))
                break;
            // Only the front-most showing loupe is asked.
            for (VLLoupe* loupe : loupesFrontToBack()) {
                if (!loupe->showLoupe()) continue;
                if (loupe->handleKeyDownEvent(*static_cast<QKeyEvent*>(event))) return true;
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    return QApplication::notify(receiver, event);
}

std::vector<QWidget*> VLApplication::orderedWindows() const {
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& w : activationOrder_)
        if (w && w->isVisible() && isOrdinaryWindow(w)) out.push_back(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && isOrdinaryWindow(w) && std::find(out.begin(), out.end(), w) == out.end())
            out.push_back(w);
    return out;
}

void VLApplication::addLoupe(VLLoupe* loupe) {
    if (std::find(loupes_.begin(), loupes_.end(), loupe) == loupes_.end()) loupes_.push_back(loupe);
}

void VLApplication::removeLoupe(VLLoupe* loupe) {
    std::erase(loupes_, loupe);
}

std::vector<VLLoupe*> VLApplication::loupesFrontToBack() const {
    std::vector<VLLoupe*> out;
    if (loupes_.empty()) return out;
    for (QWidget* window : orderedWindows())
        for (VLLoupe* loupe : loupes_)
            if (loupe->loupeWindow() == window) out.push_back(loupe);
    return out;
}
