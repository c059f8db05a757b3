#include "panes/phases/VLCandidateDownload.h"

#include "phaseid/VLDatabaseObject.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>

namespace {

std::string tooLargeText(qint64 cap) {
    const qint64 mb = 1024 * 1024;
    return "The file is larger than " +
           (cap >= mb && cap % mb == 0 ? std::to_string(cap / mb) + " MB." : std::to_string(cap) + " bytes.");
}

} // namespace

VLCandidateDownload::VLCandidateDownload(QObject* parent) : QObject(parent) {
    manager_ = new QNetworkAccessManager(this);
    // Nothing kept between transfers: no cache, no cookies.
    manager_->setCookieJar(nullptr);
}

VLCandidateDownload::~VLCandidateDownload() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

std::optional<QUrl> VLCandidateDownload::urlForCODCode(const QString& server, std::string_view code) {
    if (!VLDatabaseObject::isValidCODCode(code)) return std::nullopt;
    QUrl url(server);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    QString path = url.path();
    while (path.endsWith('/')) path.chop(1);
    url.setPath(path + "/cod/" + QString::fromLatin1(code.data(), static_cast<int>(code.size())) + ".cif");
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString VLCandidateDownload::defaultDownloadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/Downloads";
}

bool VLCandidateDownload::start(const std::string& code, Completion completion) {
    const auto url = urlForCODCode(serverAddress, code);
    if (!url || reply_) return false;
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect may not leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMilliseconds);
    if (!trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    tooLarge_ = false;
    // No connection or TLS session is kept from an earlier transfer: each is checked afresh.
    manager_->clearConnectionCache();
    reply_ = manager_->get(request);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, code, completion] { finish(code, completion); });
    return true;
}

void VLCandidateDownload::finish(const std::string& code, const Completion& completion) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    if (!reply) return;
    reply->deleteLater();
    Result r;
    r.message = "Error downloading file!";
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (tooLarge_) {
        r.info = tooLargeText(maxBytes);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // The transfer's time-out is the only thing that cancels it.
        r.info = "The server did not answer in time.";
    } else if (status != 0 && (status < 200 || status > 299)) {
        r.info = "The server answered with status " + std::to_string(status) + ".";
    } else {
        const QByteArray body = reply->readAll();
        if (body.size() > maxBytes) {
            r.info = tooLargeText(maxBytes);
        } else if (status != 0 && declared.isValid() && declared.toLongLong() != body.size()) {
            r.info = "The transfer was cut short: " + std::to_string(body.size()) + " of " +
                     std::to_string(declared.toLongLong()) + " bytes arrived.";
        } else if (reply->error() != QNetworkReply::NoError) {
            // A transfer broken off is no file, whatever its status said.
            r.info = reply->errorString().toStdString();
        } else if (!looksLikeCIF(body)) {
            r.info = "The server did not send a CIF file.";
        } else {
            // Our folder and a name built here from the checked code.
            const QString path = QDir(downloadFolder).filePath(QString::fromStdString(code) + ".cif");
            QSaveFile file(path);
            if (!QDir().mkpath(downloadFolder) || !file.open(QIODevice::WriteOnly) || file.write(body) != body.size() ||
                !file.commit()) {
                r.info = "The downloaded file could not be saved: " +
                         (file.errorString().isEmpty() ? std::string("no access to ") + downloadFolder.toStdString()
                                                       : file.errorString().toStdString());
            } else {
                r.ok = true;
                r.path = path.toStdString();
                r.message.clear();
            }
        }
    }
    if (completion) completion(r);
}

bool VLCandidateDownload::looksLikeCIF(const QByteArray& text) {
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            // A comment (the CIF version line too) runs to the end of its line.
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else {
            return text.mid(i, 5).toLower() == "data_";
        }
    }
    return false;
}
