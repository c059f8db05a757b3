// The notes' rich-text view: after every edit of the user it tells its pane.
#pragma once

#include <QTextEdit>

#include <functional>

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
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool loading_ = false;
    std::function<void()> changed_;
};
