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
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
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

// Screenshots are wider than a page: each picture is drawn at the page's
// text width (or its own width, if smaller), keeping its proportions.
void fitPicturesToPage(QTextDocument& text, qreal pageWidth, const QString& folder) {
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid()) continue;
            const QImage picture(folder + image.name());
            const QSize size = picture.size();
            if (picture.isNull()) continue;
            // Given to the document itself: printing works on a copy that
            // would look for the file without the sources' folder.
            text.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
            const qreal width = std::min<qreal>(pageWidth, size.width());
            image.setWidth(width);
            image.setHeight(width * size.height() / size.width());
            QTextCursor cursor(&text);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
}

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
    const QString folder = QFileInfo(source).absolutePath() + "/";
    text.setBaseUrl(QUrl::fromLocalFile(folder));
    text.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);

    const QString out = outputFolder + "/" + QString::fromUtf8(d.title) + ".pdf";
    QPdfWriter pdf(out);
    pdf.setTitle(QString::fromUtf8(d.title));
    pdf.setCreator(QStringLiteral("Velmora"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 18),
                                  QPageLayout::Millimeter));
    const QRectF page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    // Printing lays the text out inside a further 2 cm margin; pictures are
    // measured in pixels of 96 per inch.
    const qreal inch = 96.0, margin = 2.0 / 2.54 * inch;
    fitPicturesToPage(text, page.width() * inch / pdf.resolution() - 2 * margin, folder);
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
