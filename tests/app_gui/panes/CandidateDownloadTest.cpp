// The candidate download against an HTTPS server on the loopback address with
// a certificate made for the test: a good file, a missing one, one over the
// size cap, cut, stalled, not CIF, from an untrusted server or redirected,
// codes that are not plain 7-digit numbers, a folder that cannot be written,
// and a candidate of the phases pane loaded into the document.
#include "app_gui/GuiTestSupport.h"
#include "app_gui/LoopbackHttpsServer.h"

#include "panes/phases/VLCandidateDownload.h"
#include "panes/phases/VLPhasesController.h"
#include "phaseid/VLDatabaseFitObject.h"
#include "platform/Files.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

const QByteArray kRockSalt = velmora::test::kRockSaltCif;

class CandidateDownload : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening()) << "openssl could not make the test's certificate";
        download.serverAddress = server.address();
        download.trustedCertificates = {server.certificate};
        download.downloadFolder = folder.filePath("Downloads");
    }
    // Runs one download to its end.
    std::optional<VLCandidateDownload::Result> run(const std::string& code) {
        std::optional<VLCandidateDownload::Result> result;
        if (!download.start(code, [&](const VLCandidateDownload::Result& r) { result = r; })) return std::nullopt;
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result;
    }

    // A window on a small measured scan (selected), its phases pane
    // downloading from this server into this folder, its alerts kept in `alerts`.
    VLPhasesController* phasesPaneOnScan(std::shared_ptr<VLDocument>& document) {
        const std::string dir = platform::temporaryDirectory() + "/candidate-download-test";
        platform::makeDirectories(dir);
        const std::string scan = dir + "/scan.xy";
        if (!platform::writeFileAtomically(scan, "10 1\n20 5\n30 2\n40 1\n")) return nullptr;
        document = velmora::test::openDocumentInWindow(scan, 900, 600);
        if (!document) return nullptr;
        VLWindowController* window = document->windowController();
        window->selectPatterns({document->contents().front()});
        VLPhasesController* phases = window->phasesController();
        if (!phases) return nullptr;
        VLCandidateDownload* d = phases->download();
        d->serverAddress = server.address();
        d->trustedCertificates = {server.certificate};
        d->downloadFolder = folder.filePath("Downloads");
        phases->alert = [this](const std::string& m, const std::string& i) { alerts.push_back(m + " " + i); };
        return phases;
    }

    velmora::test::LoopbackHttpsServer server{"chemical/x-cif"};
    QTemporaryDir folder;
    VLCandidateDownload download;
    std::vector<std::string> alerts;
};

TEST_F(CandidateDownload, GoodFileIsWrittenUnderTheCodeInOurFolder) {
    server.body = kRockSalt;
    const auto r = run("1000041");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok) << r->info;
    EXPECT_EQ(r->path, folder.filePath("Downloads/1000041.cif").toStdString());
    QFile file(QString::fromStdString(r->path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kRockSalt);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_TRUE(server.requests[0].startsWith("GET /cod/1000041.cif HTTP/1.1\r\n"));
}

TEST_F(CandidateDownload, RefusedAnswersAreReportedAndWriteNothing) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        qint64 cap;
        const char* info;
    };
    const Case cases[] = {
        {"missing", 404, "<html>Not Found</html>", VLCandidateDownload::kDefaultMaxBytes,
         "The server answered with status 404."},
        {"server error", 500, "oops", VLCandidateDownload::kDefaultMaxBytes, "The server answered with status 500."},
        {"oversized", 200, QByteArray(5000, 'x'), 1024, "The file is larger than 1024 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.status = c.status;
        server.body = c.body;
        download.maxBytes = c.cap;
        const auto r = run("1000041");
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->message, "Error downloading file!");
        EXPECT_EQ(r->info, c.info);
        EXPECT_FALSE(QFile::exists(folder.filePath("Downloads/1000041.cif")));
    }
}

// A transfer is taken only whole, as CIF, from a server whose certificate
// is trusted; each fault of the server ends in a report and leaves no file.
TEST_F(CandidateDownload, TransfersThatAreNotWholeCIFFilesAreRefused) {
    using Fault = velmora::test::LoopbackHttpsServer::Fault;
    const QByteArray longCif = kRockSalt + QByteArray(4000, '#').replace(0, 1, "\n");
    struct Case {
        const char* what;
        Fault fault;
        QByteArray body;
        bool trusted;
        std::string info; // empty: the file is taken
    };
    const Case cases[] = {
        {"cut after half its length", Fault::CutHalfway, longCif, true, "cut"},
        {"silent after its headers", Fault::StallAfterHeaders, longCif, true,
         "The server did not answer in time."},
        {"an error page with status 200", Fault::None, "<!DOCTYPE html><html><body>Busy</body></html>", true,
         "The server did not send a CIF file."},
        {"a server whose certificate is not trusted", Fault::None, kRockSalt, false, "certificate"},
        {"a CIF that begins with its version comment", Fault::None,
         "#\\#CIF_2.0\n# from a test\n" + kRockSalt, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.fault = c.fault;
        server.body = c.body;
        download.timeoutMilliseconds = 1500;
        download.trustedCertificates =
            c.trusted ? QList<QSslCertificate>{server.certificate} : QList<QSslCertificate>{};
        QFile::remove(folder.filePath("Downloads/1000041.cif"));
        const auto r = run("1000041");
        ASSERT_TRUE(r);
        if (c.info.empty()) {
            EXPECT_TRUE(r->ok) << r->info;
            continue;
        }
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->message, "Error downloading file!");
        EXPECT_NE(QString::fromStdString(r->info).toLower().indexOf(QString::fromStdString(c.info).toLower()),
                  -1)
            << r->info;
        EXPECT_FALSE(QFile::exists(folder.filePath("Downloads/1000041.cif")));
    }
}

// A redirect is followed over HTTPS only.
TEST_F(CandidateDownload, RedirectsAreFollowedOnlyOverHTTPS) {
    velmora::test::LoopbackHttpsServer target{"chemical/x-cif"};
    ASSERT_TRUE(target.isListening());
    target.body = kRockSalt;
    download.trustedCertificates = {server.certificate, target.certificate};
    server.fault = velmora::test::LoopbackHttpsServer::Fault::Redirect;
    server.location = (target.address() + "/cod/1000041.cif").toUtf8();
    auto r = run("1000041");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->info;
    EXPECT_EQ(target.requests.size(), 1u);

    QFile::remove(folder.filePath("Downloads/1000041.cif"));
    server.location = "http://127.0.0.1:9/cod/1000041.cif";
    r = run("1000041");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(QFile::exists(folder.filePath("Downloads/1000041.cif")));
}

TEST_F(CandidateDownload, OnlyPlainSevenDigitCodesOverHTTPSAreRequested) {
    for (const char* code : {"", "123456", "12345678", "100004a", "../1234", "1000041?", "1000041#x", "1000/41",
                             " 1000041", "１００００４１"}) {
        EXPECT_FALSE(download.start(code, [](const VLCandidateDownload::Result&) { ADD_FAILURE(); })) << code;
        EXPECT_FALSE(VLCandidateDownload::urlForCODCode(download.serverAddress, code)) << code;
    }
    for (const char* server : {"http://127.0.0.1:1", "ftp://example.org", "file:///tmp", "not a url"})
        EXPECT_FALSE(VLCandidateDownload::urlForCODCode(server, "1000041")) << server;
    EXPECT_EQ(VLCandidateDownload::urlForCODCode("https://www.crystallography.net/", "1000041")->toString(),
              "https://www.crystallography.net/cod/1000041.cif");
    pumpEvents();
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(CandidateDownload, AFailedWriteIsReported) {
    // The folder would lie under a regular file: it cannot be made.
    const QString blocker = folder.filePath("file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    download.downloadFolder = blocker + "/Downloads";
    server.body = kRockSalt;
    const auto r = run("1000041");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->message, "Error downloading file!");
    EXPECT_EQ(r->info.rfind("The downloaded file could not be saved", 0), 0u) << r->info;
}

TEST_F(CandidateDownload, CandidateWithOnlyACodeIsDownloadedIntoTheDocument) {
    std::shared_ptr<VLDocument> document;
    VLPhasesController* phases = phasesPaneOnScan(document);
    ASSERT_TRUE(phases);
    VLWindowController* window = document->windowController();
    const auto measured = document->contents().front();

    auto entry = std::make_shared<VLDatabaseObject>();
    entry->title = "Rock salt";
    entry->CODCode = "1000041";
    phases->setCandidatePhases({VLDatabaseFitObject(entry, 0.9)});
    phases->selectCandidate(0);
    server.body = kRockSalt;
    phases->loadPhaseIDCandidate();
    ASSERT_TRUE(pumpUntil([&] { return document->contents().size() == 2 || !alerts.empty(); }));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_TRUE(document->contents().back()->isCrystal());
    // The measured pattern is selected again, and the downloaded file is gone.
    EXPECT_EQ(window->selectedObservedPattern(), measured);
    EXPECT_FALSE(QFile::exists(folder.filePath("Downloads/1000041.cif")));

    // A failed download leaves the document as it was, with the alert.
    server.status = 404;
    phases->setCandidatePhases({VLDatabaseFitObject(entry, 0.9)});
    phases->selectCandidate(0);
    phases->loadPhaseIDCandidate();
    ASSERT_TRUE(pumpUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front(), "Error downloading file! The server answered with status 404.");
    EXPECT_EQ(document->contents().size(), 2u);
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
}

// Load Candidate never fails silently: a candidate with neither a stored
// file nor a code, a code that is not 7 digits, and a second click while a
// download runs each get a message; the pane's title shows the download.
TEST_F(CandidateDownload, LoadingACandidateThatCannotBeLoadedSaysWhy) {
    std::shared_ptr<VLDocument> document;
    VLPhasesController* phases = phasesPaneOnScan(document);
    ASSERT_TRUE(phases);
    VLCandidateDownload* d = phases->download();
    auto load = [&](std::optional<std::string> code) {
        auto entry = std::make_shared<VLDatabaseObject>();
        entry->title = "Rock <i>salt</i>";
        entry->CODCode = std::move(code);
        phases->setCandidatePhases({VLDatabaseFitObject(entry, 0.9)});
        phases->selectCandidate(0);
        alerts.clear();
        phases->loadPhaseIDCandidate();
    };

    load(std::nullopt);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front(),
              "The structure of \u201cRock salt\u201d cannot be loaded. Its database entry keeps "
              "neither the path of its structure file nor a COD entry code.");
    load("12345");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front(),
              "The structure cannot be downloaded. The COD entry code \u201c12345\u201d is not a "
              "number of 7 digits.");
    EXPECT_TRUE(server.requests.empty());

    // A transfer that hangs: the second click is told, and nothing more is requested.
    server.fault = velmora::test::LoopbackHttpsServer::Fault::StallAfterHeaders;
    server.body = kRockSalt;
    load("1000041");
    EXPECT_TRUE(alerts.empty());
    ASSERT_TRUE(d->isRunning());
    auto* title = phases->findChild<QLabel*>("phasesTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().contains("downloading entry 1000041")) << title->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !server.requests.empty(); }));
    alerts.clear();
    phases->loadPhaseIDCandidate();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front(),
              "A structure is being downloaded. Load another candidate when the download of entry "
              "1000041 has ended.");
    pumpEvents();
    EXPECT_EQ(server.requests.size(), 1u);
    // The stalled transfer ends after this test: its alert reaches nothing here.
    phases->alert = {};
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
}

} // namespace
