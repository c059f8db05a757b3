// The update check: asks the maker's web server over HTTPS which versions are
// published, 3 s after launch and when the user asks, and offers the web page
// of a newer one. Nothing is sent by the automatic check while the user has
// switched it off, and the request carries only the product, its version and
// the system's version. The file's reading and the comparison are the core's
// (core/UpdateFeed.h); this class does the transfer and the telling.
#pragma once

#include "core/UpdateFeed.h"
#include "platform/Value.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

class VLUpdateCheck {
public:
    // The address of the published-versions file (a user default) and the pages offered.
    static constexpr const char* kFeedURLKey = "UpdateCheckURL";
    static constexpr const char* kFactoryFeedURL = "https://velmora.org/support/updates/VersionData-VLM.xml";
    static constexpr const char* kUpdatesPageURL = "https://velmora.org/support/updates/";
    static constexpr const char* kProductPageURL = "https://velmora.org/velmora/";
    static constexpr const char* kPlatform = "Linux";
    static constexpr int kRetryDelaySeconds = 60;
    static constexpr int kMaxRetries = 3;
    static constexpr int kTransferTimeoutMilliseconds = 30000;
    static platform::Dictionary factoryDefaults();

    VLUpdateCheck();
    ~VLUpdateCheck();
    VLUpdateCheck(const VLUpdateCheck&) = delete;
    VLUpdateCheck& operator=(const VLUpdateCheck&) = delete;

    // The launch's check, 3 s from now; the retries start from 0.
    void scheduleUpdateCheck();
    void scheduleUpdateCheckAfterDelay(double seconds);
    // Starts one check; the caller does not wait. An automatic check sends
    // nothing while "AutoUpdateCheck" is off. Answers whether a request went out.
    bool checkForUpdateAutomatically(bool automatic);
    // Tells the user what the versions mean (manual checks also when up to date).
    void validateVersionStrings(const std::vector<std::string>& versions, bool automatic);

    static QString productName();
    // product:L:version:(Linux:system version); no locale, no language.
    static QString userAgentString();
    QNetworkRequest urlRequestForUserAgent(const QString& userAgent) const;
    int retryCount() const { return retryCount_; }
    // Whether a transfer is under way.
    bool isChecking() const { return reply_ != nullptr; }

    // ---- replaceable for tests ----------------------------------------------------------------------
    // When not empty, the only certificate authorities the transfer trusts.
    QList<QSslCertificate> trustedCertificates;
    // How long the transfer may stay silent before the check fails.
    int transferTimeoutMilliseconds = kTransferTimeoutMilliseconds;
    // Opens a web page (the desktop's browser).
    std::function<void(const QString& url)> openURL;
    // Runs the function after the delay (a one-shot timer on the main thread).
    std::function<void(double seconds, std::function<void()>)> schedule;

private:
    void finished(QNetworkReply* reply, bool automatic);
    void failed(const QString& description, bool automatic);

    std::unique_ptr<QObject> timers_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply* reply_ = nullptr;
    int retryCount_ = 0;
};
