// Writes the help documents (What's New, the User's Guide and the Tutorial)
// as PDF files from their Markdown sources in docs/help, with Qt's own text
// layout: A4 pages, numbered, in the DejaVu fonts, pictures from the
// sources' folder.
//
//   velmora-help-documents docs/help resources/Help
//
// Built on request (target velmora-help-documents); run by hand when a
// source changes, and the PDF files are committed with it. The test
// help_documents checks that every heading of a source is in its PDF.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {

struct HelpDocument {
    const char* source; // in the sources' folder
    const char* title;  // the PDF's title and file name
};

const HelpDocument kDocuments[] = {
    {"whats-new.md", "Velmora What's New"},
    {"users-guide.md", "Velmora User's Guide"},
    {"tutorial.md", "Velmora Tutorial"},
};

// Headings, tables and code in the style of the guide.
const char* kStyleSheet = "h1 { font-size: 20pt; color: #1d3f6e; }"
                          "h2 { font-size: 14pt; color: #1d3f6e; }"
                          "h3 { font-size: 11.5pt; }"
                          "code { font-family: 'DejaVu Sans Mono'; }"
                          "td, th { padding: 3px; }";

bool writeDocument(const QString& sourceFolder, const QString& outputFolder, const HelpDocument& d) {
    QFile source(sourceFolder + "/" + d.source);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot be read\n", qPrintable(source.fileName()));
        return false;
    }
    QTextDocument text;
    text.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    text.setDefaultStyleSheet(QString::fromLatin1(kStyleSheet));
    // Pictures are found next to the source.
    text.setBaseUrl(QUrl::fromLocalFile(QFileInfo(source).absolutePath() + "/"));
    text.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);

    const QString out = outputFolder + "/" + QString::fromUtf8(d.title) + ".pdf";
    QPdfWriter pdf(out);
    pdf.setTitle(QString::fromUtf8(d.title));
    pdf.setCreator(QStringLiteral("Velmora"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 18),
                                  QPageLayout::Millimeter));
    // Without a page size of its own the document is laid out on the
    // writer's pages and numbered at their foot.
    text.print(&pdf);
    std::printf("%s\n", qPrintable(out));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-help-documents SOURCE-FOLDER OUTPUT-FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int failures = 0;
    for (const HelpDocument& d : kDocuments)
        if (!writeDocument(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), d)) ++failures;
    return failures == 0 ? 0 : 1;
}
