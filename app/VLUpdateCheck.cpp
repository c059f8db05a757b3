#include "app/VLUpdateCheck.h"

#include "app/VLAppDelegate.h"
#include "platform/UserDefaults.h"
#include "widgets/ChoiceSheet.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace {

// Seconds from 1970 to 1 January 2001, the epoch of the stored check time.
constexpr qint64 kSecondsTo2001 = 978307200;

// The feed's scheme and server with another path.
QString pageOnFeedServer(const QString& feed, const char* path) {
    QUrl url(feed);
    url.setPath(QString::fromLatin1(path));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

QString feedAddress() {
    return QString::fromStdString(platform::UserDefaults::standard()
                                      .stringForKey(VLUpdateCheck::kFeedURLKey)
                                      .value_or(VLUpdateCheck::kFactoryFeedURL));
}

} // namespace

platform::Dictionary VLUpdateCheck::factoryDefaults() {
    return {{kFeedURLKey, platform::Value(kFactoryFeedURL)}};
}

VLUpdateCheck::VLUpdateCheck() : timers_(std::make_unique<QObject>()) {
    openURL = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
}

VLUpdateCheck::~VLUpdateCheck() {
    if (reply_) {
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
    }
}

void VLUpdateCheck::scheduleUpdateCheck() {
    retryCount_ = 0;
    scheduleUpdateCheckAfterDelay(3.0);
}

void VLUpdateCheck::scheduleUpdateCheckAfterDelay(double seconds) {
    auto check = [this] { checkForUpdateAutomatically(true); };
    if (schedule) {
        schedule(seconds, check);
        return;
    }
    // The timer goes with this object.
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), timers_.get(), check);
}

QString VLUpdateCheck::productName() {
    return QStringLiteral("Velmora");
}

QString VLUpdateCheck::userAgentString() {
    return productName() + ":L:" + VLAppDelegate::programVersionString() + ":(" + kPlatform + ":" +
           VLAppDelegate::systemVersionString() + ")";
}

QNetworkRequest VLUpdateCheck::urlRequestForUserAgent(const QString& userAgent) const {
    QNetworkRequest request{QUrl(feedAddress())};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setRawHeader("Pragma", "no-cache");
    // Any language: without it the transfer would name the user's.
    request.setRawHeader("Accept-Language", "*");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Never from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    if (!trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

bool VLUpdateCheck::checkForUpdateAutomatically(bool automatic) {
    // Switched off: the automatic check sends nothing at all.
    if (automatic && !platform::UserDefaults::standard().boolForKey("AutoUpdateCheck")) return false;
    const QUrl url(feedAddress());
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        if (!automatic)
            VLAppController::showAlertWithMessageText(
                "Error checking for update!", "The address of the update check must begin with https://.");
        return false;
    }
    if (reply_) {
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    // A fresh client for each check: no cookies, caches or credentials are kept.
    if (manager_) manager_.release()->deleteLater();
    manager_ = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager_->get(urlRequestForUserAgent(userAgentString()));
    reply_ = reply;
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge](qint64 received, qint64 total) {
                         if (received > static_cast<qint64>(velmora::kMaxUpdateFeedSize) ||
                             total > static_cast<qint64>(velmora::kMaxUpdateFeedSize)) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, automatic, tooLarge] {
        reply_ = nullptr;
        reply->deleteLater();
        if (*tooLarge) {
            failed(QStringLiteral("The server's answer is too large."), automatic);
            return;
        }
        finished(reply, automatic);
    });
    return true;
}

void VLUpdateCheck::finished(QNetworkReply* reply, bool automatic) {
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer's time-out cancels it.
        failed(QStringLiteral("The server did not answer in time."), automatic);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failed(reply->errorString(), automatic);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        failed(QStringLiteral("The server answered with status %1.").arg(status), automatic);
        return;
    }
    const QByteArray body = reply->read(static_cast<qint64>(velmora::kMaxUpdateFeedSize) + 1);
    if (body.size() > static_cast<qsizetype>(velmora::kMaxUpdateFeedSize)) {
        failed(QStringLiteral("The server's answer is too large."), automatic);
        return;
    }
    // An answer without the product's entry or its list ends the check without a word.
    const std::optional<std::vector<std::string>> versions = velmora::publishedVersionsFromFeed(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
        productName().toStdString(), kPlatform);
    if (!versions || versions->empty()) return;
    validateVersionStrings(*versions, automatic);
    platform::UserDefaults::standard().set(
        "UpdateCheckLastCheck",
        platform::Value(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kSecondsTo2001));
}

void VLUpdateCheck::failed(const QString& description, bool automatic) {
    if (automatic) {
        if (retryCount_++ < kMaxRetries) scheduleUpdateCheckAfterDelay(kRetryDelaySeconds);
        return;
    }
    VLAppController::showAlertWithMessageText("Error checking for update!", description.toStdString());
}

void VLUpdateCheck::validateVersionStrings(const std::vector<std::string>& versions, bool automatic) {
    if (automatic && !platform::UserDefaults::standard().boolForKey("AutoUpdateCheck")) return;
    const velmora::UpdateVerdict verdict =
        velmora::compareVersions(versions, VLAppDelegate::programVersionString().toStdString());
    const QString product = productName();
    const QString feed = feedAddress();
    const QString visit = QStringLiteral("Visit Website");
    const QString cancel = QStringLiteral("Cancel");
    switch (verdict.kind) {
    case velmora::UpdateVerdict::Kind::Update: {
        const QString page = pageOnFeedServer(feed, "/support/updates/");
        velmora::showChoiceSheet(
            QStringLiteral("A newer version (%1) of %2 is available!")
                .arg(QString::fromStdString(verdict.version), product),
            QStringLiteral("Would you like to go to the website now to download the update?"), visit, cancel,
            [this, page] { openURL(page); });
        break;
    }
    case velmora::UpdateVerdict::Kind::MajorRelease: {
        const QString page = pageOnFeedServer(feed, "/velmora/");
        velmora::showChoiceSheet(
            QStringLiteral("%1 %2 is now available (you have version %3).")
                .arg(product)
                .arg(verdict.newMajor)
                .arg(verdict.currentMajor),
            QStringLiteral("Would you like to visit our website and learn more about this major release?"),
            visit, cancel, [this, page] { openURL(page); });
        break;
    }
    case velmora::UpdateVerdict::Kind::UpToDate:
        if (!automatic)
            VLAppController::showAlertWithMessageText("This program is up-to-date.", std::string());
        break;
    }
}
