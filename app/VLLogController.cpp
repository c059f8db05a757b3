#include "app/VLLogController.h"

#include "crystal/FormattedError.h"
#include "platform/Dispatch.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

namespace {

// The monospaced system font at the size of the interface's text (the
// desktop's general font is already the small size of other systems).
platform::TextAttributes logFont() {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    platform::TextAttributes a;
    a.fontName = fixed.family().toStdString();
    a.fontSize = std::max(8.0, QApplication::font().pointSizeF());
    return a;
}

} // namespace

VLLogController::VLLogController() {
    textAttributes_ = logFont();
    errorTextAttributes_ = textAttributes_;
    errorTextAttributes_.color = platform::Color{0.86, 0.08, 0.06, 1.0};
    buffer_.emplace();
}

VLLogController::~VLLogController() {
    delete window_.data();
}

QMainWindow* VLLogController::window() {
    if (window_) return window_;
    auto* window = new QMainWindow;
    window->setObjectName("LogWindow");
    window->setWindowTitle(QObject::tr("Log"));
    auto* view = new QPlainTextEdit(window);
    view->setObjectName("textView");
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setCursorWidth(0); // a record, not an editor: no caret
    view->setFont(velmora::charFormat(textAttributes_).font());
    // Inset of the text from the view's edges; no undo history for a record.
    view->document()->setDocumentMargin(8);
    view->document()->setUndoRedoEnabled(false);
    window->setCentralWidget(view);
    window->resize(760, 460);
    window_ = window;
    textView_ = view;
    windowDidLoad();
    return window_;
}

bool VLLogController::isWindowLoaded() const {
    return !window_.isNull();
}

QPlainTextEdit* VLLogController::textView() const {
    return textView_;
}

void VLLogController::showWindow() {
    QMainWindow* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void VLLogController::closeWindow() {
    if (window_) window_->close();
}

void VLLogController::windowDidLoad() {
    if (textView_) textView_->viewport()->update();
    if (!textView_) {
        std::fprintf(stderr, "Error: no text view\n");
        return;
    }
    hasTextView_ = true;
    if (buffer_ && !buffer_->empty()) {
        platform::AttributedString pending = std::move(*buffer_);
        buffer_.reset();
        appendAttributedString(pending);
        textView_->viewport()->update();
    } else {
        buffer_.reset();
    }
}

void VLLogController::writeToLog(const std::string& text) {
    appendAttributedString(platform::AttributedString(text + "\n", textAttributes_));
}

void VLLogController::writeErrorToLog(const std::string& text) {
    appendAttributedString(platform::AttributedString(text + "\n", errorTextAttributes_));
}

void VLLogController::writeTagsToLog(const std::string& text) {
    auto rendered =
        FormattedError::mutableAttributedStringFromTagContent(text + "\n", textAttributes_, textAttributes_.color);
    appendAttributedString(rendered ? *rendered : platform::AttributedString(text + "\n", textAttributes_));
}

void VLLogController::appendString(const std::string& text) {
    appendAttributedString(platform::AttributedString(text, textAttributes_));
}

void VLLogController::appendAttributedString(const platform::AttributedString& text) {
    ++lineCount_;
    if (hasTextView_) {
        // Layout never holds up a burst of writes: the view follows a turn later.
        QPointer<VLLogController> self(this);
        platform::MainQueue::async([self, text] {
            if (self) self->appendToTextView(text);
        });
    } else if (buffer_) {
        buffer_->append(text);
    }
}

void VLLogController::appendToTextView(const platform::AttributedString& text) {
    if (!textView_) return;
    QTextCursor cursor(textView_->document());
    cursor.movePosition(QTextCursor::End);
    velmora::insertAttributedString(cursor, text);
    // The end of the text in sight, without moving the reader's selection.
    QScrollBar* bar = textView_->verticalScrollBar();
    bar->setValue(bar->maximum());
    pruneLog();
}

void VLLogController::pruneLog() {
    if (lineCount_ <= maximumEntries_ || !textView_) return;
    QTextDocument* doc = textView_->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (std::uint64_t excess = lineCount_ - maximumEntries_; excess > 0; --excess) {
        // Everything up to and including the first newline.
        QTextBlock second = doc->firstBlock().next();
        if (!second.isValid()) {
            cursor.endEditBlock();
            return;
        }
        cursor.setPosition(0);
        cursor.setPosition(second.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    lineCount_ = maximumEntries_;
}

void VLLogController::clearOutput() {
    if (textView_) textView_->clear();
    lineCount_ = 0;
}
