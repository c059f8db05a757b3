// The notes' rich-text view: after every edit of the user it posts
// "Notes Changed" on the default notification centre with itself as object.
#pragma once

#include <QTextEdit>

inline constexpr const char* kNotesChanged = "Notes Changed";

class VLNotesView : public QTextEdit {
public:
    explicit VLNotesView(QWidget* parent = nullptr);
    // Replaces the text without the notice (loading the document's notes).
    template <class F>
    void loadWithoutNotice(F&& load) {
        loading_ = true;
        load();
        loading_ = false;
    }
    void didChangeText();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool loading_ = false;
};
