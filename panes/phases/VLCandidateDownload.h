// The download of a phase candidate's structure file from the open
// crystallography database by its entry code: over HTTPS only, for a code
// that is a plain 7-digit number (anything else is never requested), taken
// only whole (no network error or time-out, a 2xx status, every byte the
// server declared, below a size cap) and only when it is CIF text, and
// written to a download folder of ours as "<code>.cif". The outcome, a
// failed write included, comes back on the main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;
class QNetworkReply;

class VLCandidateDownload : public QObject {
public:
    static constexpr const char* kDefaultServer = "https://www.crystallography.net";
    static constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;
    static constexpr int kTimeoutMilliseconds = 30000;

    struct Result {
        bool ok = false;
        std::string path;    // the file written when ok
        std::string message; // the alert's text otherwise
        std::string info;    // and its informative text
    };
    using Completion = std::function<void(const Result&)>;

    explicit VLCandidateDownload(QObject* parent = nullptr);
    ~VLCandidateDownload() override;

    // "<server>/cod/<code>.cif"; none unless the server is an https address
    // and the code a plain 7-digit number.
    static std::optional<QUrl> urlForCODCode(const QString& server, std::string_view code);
    // The folder of downloads under the user's cache folder.
    static QString defaultDownloadFolder();

    // Starts the transfer and answers true; false, with nothing requested and
    // no completion, when no URL can be made of the code.
    bool start(const std::string& code, Completion completion);
    bool isRunning() const { return reply_ != nullptr; }

    QString serverAddress = QString::fromLatin1(kDefaultServer);
    QString downloadFolder = defaultDownloadFolder();
    qint64 maxBytes = kDefaultMaxBytes;
    // When not empty, the only certificate authorities the transfer trusts.
    QList<QSslCertificate> trustedCertificates;
    // How long the transfer may stay silent before it fails.
    int timeoutMilliseconds = kTimeoutMilliseconds;

    // CIF text: after blanks and comments, a data block header ("data_").
    static bool looksLikeCIF(const QByteArray& text);

private:
    void finish(const std::string& code, const Completion& completion);

    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    bool tooLarge_ = false;
};
