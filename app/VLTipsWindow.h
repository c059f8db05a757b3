// The tips window: a short series of cards shown one at a time, each a text
// in tagged markup with an optional action button, Previous and Next (Finish
// on the last card), and a strip of breadcrumb buttons that shows where one
// is and jumps to any card. The controller knows nothing of the cards'
// contents; the application's cards and their actions are VLTips.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTextEdit;

// The strip of breadcrumbs: a pointing hand over it.
class TWCoachingCardsBreadcrumbsView : public QWidget {
public:
    static constexpr int kButtonCount = 12;
    TWCoachingCardsBreadcrumbsView();
    // The buttons, tagged 1, 2, 3 … in card order.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<QPushButton*> buttons_;
};

class TWCoachingCardsController : public QWidget {
public:
    TWCoachingCardsController();

    // Appends one card: tagged text, the action button's title (empty: no
    // button) and its action (none: no button).
    void addCoachingCard(const std::string& description, const std::string& buttonTitle,
                         std::function<void()> action);
    std::size_t cardCount() const { return descriptionStrings_.size(); }
    long long curIndex() const { return curIndex_; }

    void showFirstCard();
    void nextCard();
    void previousCard();
    // A breadcrumb's tag: its card.
    void goToCardWithTag(int tag);
    // Shows card i: N − 1 for a negative index, 0 at N or beyond (the series
    // wraps); past the last card (Finish) the window closes on the first card.
    void loadCardWithIndex(long long index);

    QLabel* titleField() const { return titleField_; }
    QTextEdit* descriptionField() const { return descriptionField_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* prevButton() const { return prevButton_; }
    QPushButton* actionButton() const { return actionButton_; }
    TWCoachingCardsBreadcrumbsView* breadcrumbsView() const { return breadcrumbsView_; }

    // Called as the window closes.
    std::function<void()> willClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateBreadcrumbs();

    long long curIndex_ = 0;
    std::vector<std::string> descriptionStrings_;
    std::vector<std::string> actionStrings_;
    std::vector<std::function<void()>> actionSelectors_;
    QLabel* titleField_ = nullptr;
    QTextEdit* descriptionField_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* prevButton_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    TWCoachingCardsBreadcrumbsView* breadcrumbsView_ = nullptr;
};
