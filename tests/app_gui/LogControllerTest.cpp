#include "app/VLLogController.h"
#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The log's text once the queued appends have run.
std::string shownText(VLLogController& log) {
    platform::MainQueue::drain();
    return log.textView()->toPlainText().toStdString();
}

// The format of the first fragment of the view that holds the piece.
std::optional<QTextCharFormat> formatOf(VLLogController& log, const QString& piece) {
    platform::MainQueue::drain();
    for (QTextBlock b = log.textView()->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(piece)) return it.fragment().charFormat();
    return std::nullopt;
}

// A log whose window is loaded, with the given entry limit.
std::unique_ptr<VLLogController> loadedLog(std::uint64_t limit = VLLogController::kMaximumEntries) {
    auto log = std::make_unique<VLLogController>();
    log->setMaximumEntries(limit);
    log->window();
    return log;
}

} // namespace

TEST(LogController, LinesWrittenBeforeTheWindowLoadsAppearInOrderWhenItDoes) {
    VLLogController log;
    log.writeToLog("Loaded 214 atomic scattering factors");
    log.writeErrorToLog("*** Error: matrix resizing failed ***");
    log.writeToLog("Welcome");
    EXPECT_FALSE(log.hasTextView());
    EXPECT_EQ(log.textView(), nullptr);
    ASSERT_TRUE(log.bufferedText());
    EXPECT_EQ(log.bufferedText()->string(),
              "Loaded 214 atomic scattering factors\n*** Error: matrix resizing failed ***\nWelcome\n");
    EXPECT_EQ(log.lineCount(), 3u);

    QMainWindow* window = log.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "LogWindow");
    EXPECT_TRUE(log.hasTextView());
    EXPECT_FALSE(log.bufferedText()); // dropped once flushed
    EXPECT_EQ(shownText(log),
              "Loaded 214 atomic scattering factors\n*** Error: matrix resizing failed ***\nWelcome\n");
    EXPECT_EQ(log.lineCount(), 4u); // the flushed buffer is one more entry
    // The buffered error line kept its colour.
    auto error = formatOf(log, "matrix resizing");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->foreground().color(), QColor::fromRgbF(0.86f, 0.08f, 0.06f));
    log.writeToLog("after");
    EXPECT_EQ(shownText(log).substr(shownText(log).size() - 6), "after\n");
}

TEST(LogController, EveryWriteEndsWithExactlyOneNewline) {
    auto log = loadedLog();
    log->writeToLog("first");
    log->writeToLog("");
    log->appendString("no newline, ");
    log->appendString("then more");
    log->writeErrorToLog("");
    log->writeTagsToLog("");
    EXPECT_EQ(shownText(*log), "first\n\nno newline, then more\n\n");
    EXPECT_EQ(log->lineCount(), 6u);
}

TEST(LogController, ErrorLinesAreRedInTheSameFontAndTaggedLinesKeepTheirStyles) {
    auto log = loadedLog();
    log->writeToLog("Refinement started");
    log->writeErrorToLog("Error: no phases to refine");
    log->writeTagsToLog("Phase <b>NaCl</b> has <red>negative</red> occupancy");

    auto normal = formatOf(*log, "Refinement started");
    auto error = formatOf(*log, "no phases");
    ASSERT_TRUE(normal && error);
    EXPECT_EQ(error->font().family(), normal->font().family());
    EXPECT_EQ(error->font().pointSizeF(), normal->font().pointSizeF());
    EXPECT_TRUE(error->foreground().color().red() > 180 && error->foreground().color().green() < 60);
    // The normal style follows the palette's text colour.
    EXPECT_EQ(normal->foreground().style(), Qt::NoBrush);
    EXPECT_EQ(normal->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    auto bold = formatOf(*log, "NaCl");
    auto red = formatOf(*log, "negative");
    auto plain = formatOf(*log, " occupancy");
    ASSERT_TRUE(bold && red && plain);
    EXPECT_TRUE(bold->font().bold());
    EXPECT_FALSE(plain->font().bold());
    EXPECT_GT(red->foreground().color().red(), 150);
    EXPECT_EQ(shownText(*log),
              "Refinement started\nError: no phases to refine\nPhase NaCl has negative occupancy\n");
}

TEST(LogController, OneWriteOverTheLimitRemovesExactlyTheFirstLine) {
    auto log = loadedLog(3);
    log->writeToLog("1");
    log->writeToLog("2");
    log->writeToLog("3");
    EXPECT_EQ(shownText(*log), "1\n2\n3\n");
    log->writeToLog("4");
    EXPECT_EQ(shownText(*log), "2\n3\n4\n");
    EXPECT_EQ(log->lineCount(), 3u);
    // A write of several lines is one entry: one line goes.
    log->writeToLog("5a\n5b");
    EXPECT_EQ(shownText(*log), "3\n4\n5a\n5b\n");
    EXPECT_EQ(log->lineCount(), 3u);
    // A burst: the oldest go first, one line per excess entry, so the text
    // keeps one line more than entries while the two-line entry is in it.
    for (int i = 6; i <= 8; ++i) log->writeToLog(std::to_string(i));
    EXPECT_EQ(shownText(*log), "5b\n6\n7\n8\n");
}

TEST(LogController, ClearingStartsTheCountAgain) {
    auto log = loadedLog(3);
    for (int i = 1; i <= 4; ++i) log->writeToLog(std::to_string(i));
    EXPECT_EQ(shownText(*log), "2\n3\n4\n");
    log->clearOutput();
    EXPECT_EQ(log->lineCount(), 0u);
    EXPECT_EQ(shownText(*log), "");
    for (int i = 5; i <= 7; ++i) log->writeToLog(std::to_string(i));
    EXPECT_EQ(shownText(*log), "5\n6\n7\n"); // nothing pruned until the limit again
    log->writeToLog("8");
    EXPECT_EQ(shownText(*log), "6\n7\n8\n");
}

TEST(LogController, PruningStopsWhenNoNewlineIsLeft) {
    auto log = loadedLog(1);
    log->appendString("a");
    log->appendString("b");
    log->appendString("c");
    EXPECT_EQ(shownText(*log), "abc");
    EXPECT_EQ(log->lineCount(), 3u); // left as it was: nothing could go
    // One line goes; then none is left, and the count stays where it was.
    log->writeToLog("");
    EXPECT_EQ(shownText(*log), "");
    EXPECT_EQ(log->lineCount(), 4u);
}

TEST(LogController, ClosingTheWindowKeepsItsText) {
    auto log = loadedLog();
    log->showWindow();
    log->writeToLog("kept");
    log->closeWindow();
    log->writeToLog("still written");
    EXPECT_EQ(shownText(*log), "kept\nstill written\n");
    EXPECT_TRUE(log->isWindowLoaded());
}
