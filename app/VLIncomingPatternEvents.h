// The application's local endpoint for pattern events from other programs of
// the same user (the message is described in document/IncomingPatternEvent.h):
// a local socket in the user's runtime folder that only the user can open,
// one message per connection, each event logged and handed to the document
// window that belongs to its sender. At most kMaxConnections are read at
// once and kMaxBufferedBytes held in all (others are refused), and the
// events read are applied a few at a time, so the windows keep repainting.
//
// The same endpoint keeps the application to one running program per user:
// the launch that takes the running lock (RunningLock) is that program; a
// later launch hands its files over (handOffToRunningApplication) and ends,
// and the running program opens them.
#pragma once

#include "document/IncomingPatternEvent.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <string>
#include <vector>

class QByteArray;
class QLocalServer;
class QLocalSocket;

class VLIncomingPatternEvents : public QObject {
public:
    // The lock "<socket path>.lock" that decides, in one step, which launch
    // of the user is the running program: the one that takes it, and keeps
    // it while it runs (the system lets go when the process ends, however it
    // ends). A launch that cannot take it hands its files over.
    class RunningLock {
    public:
        // Tries the lock; nothing is locked without a path.
        explicit RunningLock(const std::string& socketPath);
        ~RunningLock();
        RunningLock(const RunningLock&) = delete;
        RunningLock& operator=(const RunningLock&) = delete;
        // This launch holds the lock: it is the running program.
        bool held() const { return fd_ >= 0; }
        // Another running program holds the lock.
        bool heldElsewhere() const { return heldElsewhere_; }

    private:
        int fd_ = -1;
        bool heldElsewhere_ = false;
    };
    // How long a later launch tries to reach a running program that is still starting.
    static constexpr int kHandOffPatienceMilliseconds = 20000;

    static constexpr int kMaxConnections = 16;
    static constexpr qint64 kMaxBufferedBytes = 64ll << 20;
    // Events applied in one turn of the event loop.
    static constexpr int kEventsPerTurn = 4;

    explicit VLIncomingPatternEvents(QObject* parent = nullptr);
    ~VLIncomingPatternEvents() override;

    // "$XDG_RUNTIME_DIR/velmora-patterns"; empty without a runtime folder of
    // the user's own (then no endpoint is opened).
    static std::string defaultSocketPath();
    // Listens at the path; false, with a log line, when another running
    // program already serves it or the socket cannot be made.
    bool listen(const std::string& path);
    std::string socketPath() const;

    // Acts on an event as the endpoint does after reading it.
    static void handleIncomingPatternEvent(const velmora::IncomingPatternEvent& event);
    // A later launch: sends the files (absolute paths; none to bring the
    // application forward) to the program serving the path, trying again
    // for up to `patienceMilliseconds` while nobody listens there yet (the
    // running program may be starting); false when none answers, so the
    // launch goes on by itself.
    static bool handOffToRunningApplication(const std::string& socketPath, const std::vector<std::string>& paths,
                                            int patienceMilliseconds = 0);
    // The files of a later launch open as documents (one already open comes
    // to the front); without files the front window comes forward.
    static void handleOpenRequest(const std::vector<std::string>& paths);

    // Messages read and not yet applied; the turns of the event loop that applied some.
    std::size_t pendingCount() const { return pending_.size(); }
    int applyTurns() const { return applyTurns_; }

private:
    void acceptConnections();
    void readMessage(const QByteArray& message);
    // Applies a few of the messages read, then lets the windows repaint.
    void applyPending();

    QLocalServer* server_ = nullptr;
    int connections_ = 0;
    qint64 buffered_ = 0;
    std::deque<QByteArray> pending_;
    bool applyScheduled_ = false;
    int applyTurns_ = 0;
};
