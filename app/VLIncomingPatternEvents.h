// The application's local endpoint for pattern events from other programs of
// the same user (the message is described in document/IncomingPatternEvent.h):
// a local socket in the user's runtime folder that only the user can open,
// one message per connection, each event logged and handed to the document
// window that belongs to its sender.
#pragma once

#include "document/IncomingPatternEvent.h"

#include <QObject>

#include <string>

class QByteArray;
class QLocalServer;
class QLocalSocket;

class VLIncomingPatternEvents : public QObject {
public:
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

private:
    void acceptConnections();
    void readMessage(const QByteArray& message);

    QLocalServer* server_ = nullptr;
};
