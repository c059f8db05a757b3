// An HTTPS server on 127.0.0.1 for the tests of what the application fetches,
// with a certificate that openssl makes for the test alone; it answers every
// request with one status, content type and body, and keeps the requests.
// Its faults: a body cut after half its declared length, headers and then
// silence, a redirect to another address.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

#include <vector>

class QTcpSocket;

namespace velmora::test {

class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(QByteArray contentType);

    bool isListening() const { return server_.isListening() && !certificate.isNull(); }
    // "https://127.0.0.1:<port>"
    QString address() const;

    int status = 200;
    QByteArray body;
    enum class Fault { None, CutHalfway, StallAfterHeaders, Redirect };
    Fault fault = Fault::None;
    // Where a redirect sends the client.
    QByteArray location;
    QSslCertificate certificate;
    // Each request whole (request line and headers).
    std::vector<QByteArray> requests;

private:
    void serve(QTcpSocket* socket);

    QByteArray contentType_;
    QTemporaryDir dir_;
    QSslServer server_;
};

} // namespace velmora::test
