// The application's local endpoint for pattern events from other programs of
// the same user (the message is described in document/IncomingPatternEvent.h):
// a local socket in the user's runtime folder that only the user can open,
// one message per connection, each event logged and handed to the document
// window that belongs to its sender. At most kMaxConnections are read at
// once and kMaxBufferedBytes held in all (others are refused), and the
// events read are applied a few at a time, so the windows keep repainting.
//
// The same endpoint keeps the application to one running program per user:
// a later launch hands its files over (handOffToRunningApplication) and
// ends, and the running program opens them.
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
    // application forward) to the program serving the path; false when none
    // answers there, so the launch goes on as the first program.
    static bool handOffToRunningApplication(const std::string& socketPath,
                                            const std::vector<std::string>& paths);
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
