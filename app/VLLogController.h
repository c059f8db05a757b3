// The log window: the application's running record of what it did, with
// error lines in red and tagged lines in their styles. The controller exists
// from start-up; text written before its window is loaded waits in a buffer
// and appears when the window first loads.
#pragma once

#include "platform/AttributedString.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

class QMainWindow;
class QPlainTextEdit;

class VLLogController : public QObject {
public:
    // Entries kept in the text view; older lines go first.
    static constexpr std::uint64_t kMaximumEntries = 1000000;

    // Loads no window yet: writes are buffered.
    VLLogController();
    ~VLLogController() override;
    VLLogController(const VLLogController&) = delete;
    VLLogController& operator=(const VLLogController&) = delete;

    // The window "LogWindow", made and loaded on first use.
    QMainWindow* window();
    bool isWindowLoaded() const;
    void showWindow();
    void closeWindow();

    // One entry each: the text and a newline in the normal style, the error
    // style (red), or rendered from the tagged-text markup.
    void writeToLog(const std::string& text);
    void writeErrorToLog(const std::string& text);
    void writeTagsToLog(const std::string& text);
    // The text in the normal style, no newline added.
    void appendString(const std::string& text);
    // The one append path: buffered before the window loads, afterwards
    // added to the text view one main-queue turn later, followed by a scroll
    // to the end and a pruning check.
    void appendAttributedString(const platform::AttributedString& text);

    // Removes one line from the top for every entry over the limit.
    void pruneLog();
    // Empties the text view and starts counting entries again.
    void clearOutput();

    QPlainTextEdit* textView() const;
    bool hasTextView() const { return hasTextView_; }
    std::uint64_t lineCount() const { return lineCount_; }
    const platform::TextAttributes& textAttributes() const { return textAttributes_; }
    const platform::TextAttributes& errorTextAttributes() const { return errorTextAttributes_; }
    // Text still waiting for the window (none once flushed).
    const std::optional<platform::AttributedString>& bufferedText() const { return buffer_; }

    // The entry limit; tests lower it.
    void setMaximumEntries(std::uint64_t limit) { maximumEntries_ = limit; }

private:
    void windowDidLoad();
    void appendToTextView(const platform::AttributedString& text);

    platform::TextAttributes textAttributes_;
    platform::TextAttributes errorTextAttributes_;
    std::optional<platform::AttributedString> buffer_;
    bool hasTextView_ = false;
    std::uint64_t lineCount_ = 0;
    std::uint64_t maximumEntries_ = kMaximumEntries;
    QPointer<QPlainTextEdit> textView_;
    QPointer<QMainWindow> window_;
};
