#include "app_gui/LoopbackHttpsServer.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace velmora::test {

LoopbackHttpsServer::LoopbackHttpsServer(QByteArray contentType) : contentType_(std::move(contentType)) {
    const QString key = dir_.filePath("key.pem");
    const QString cert = dir_.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
    QFile keyFile(key), certFile(cert);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return;
    certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificate);
    ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(ssl);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpsServer::address() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort());
}

void LoopbackHttpsServer::serve(QTcpSocket* socket) {
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        if (!request->contains("\r\n\r\n")) return;
        requests.push_back(*request);
        if (fault == Fault::Redirect) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + location +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " +
                                  contentType_ + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n";
        switch (fault) {
        case Fault::StallAfterHeaders:
            socket->write(answer); // and then nothing, the connection held open
            return;
        case Fault::CutHalfway:
            socket->write(answer + body.left(body.size() / 2));
            socket->disconnectFromHost();
            return;
        default:
            socket->write(answer + body);
            socket->disconnectFromHost();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace velmora::test
