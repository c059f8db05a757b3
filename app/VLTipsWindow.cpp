#include "app/VLTipsWindow.h"

#include "crystal/FormattedError.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

// ---- breadcrumbs
// --------------------------------------------------------------------------------------------

TWCoachingCardsBreadcrumbsView::TWCoachingCardsBreadcrumbsView() {
    setObjectName("breadcrumbsView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    for (int tag = 1; tag <= kButtonCount; ++tag) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("breadcrumb%1").arg(tag));
        button->setProperty("tag", tag);
        button->setCheckable(true);
        button->setFixedSize(12, 12);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QObject::tr("Tip %1").arg(tag));
        // Small dots: filled when on.
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 6px; "
                           "background: palette(base); }"
                           "QPushButton:checked { background: palette(highlight); "
                           "border-color: palette(highlight); }"));
        layout->addWidget(button);
        buttons_.push_back(button);
    }
    layout->addStretch();
}

void TWCoachingCardsBreadcrumbsView::enterEvent(QEnterEvent* event) {
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void TWCoachingCardsBreadcrumbsView::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

// ---- cards
// --------------------------------------------------------------------------------------------------------

TWCoachingCardsController::TWCoachingCardsController() {
    setObjectName("CoachingCardsWindow");
    setWindowTitle(tr("Tips"));
    setWindowFlag(Qt::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 16);
    layout->setSpacing(10);
    titleField_ = new QLabel;
    titleField_->setObjectName("titleField");
    QFont heading = titleField_->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    heading.setBold(true);
    titleField_->setFont(heading);
    layout->addWidget(titleField_);
    descriptionField_ = new QTextEdit;
    descriptionField_->setObjectName("descriptionField");
    descriptionField_->setReadOnly(true);
    descriptionField_->setFrameShape(QFrame::NoFrame);
    descriptionField_->setFocusPolicy(Qt::NoFocus);
    descriptionField_->viewport()->setAutoFillBackground(false);
    descriptionField_->setTextInteractionFlags(Qt::NoTextInteraction);
    descriptionField_->setMinimumSize(440, 190);
    layout->addWidget(descriptionField_, 1);
    auto* actionRow = new QHBoxLayout;
    actionButton_ = new QPushButton;
    actionButton_->setObjectName("actionButton");
    actionRow->addWidget(actionButton_);
    actionRow->addStretch();
    layout->addLayout(actionRow);
    breadcrumbsView_ = new TWCoachingCardsBreadcrumbsView;
    layout->addWidget(breadcrumbsView_);
    auto* buttons = new QHBoxLayout;
    prevButton_ = new QPushButton(tr("Previous"));
    prevButton_->setObjectName("prevButton");
    nextButton_ = new QPushButton(tr("Next"));
    nextButton_->setObjectName("nextButton");
    nextButton_->setDefault(true);
    buttons->addWidget(prevButton_);
    buttons->addStretch();
    buttons->addWidget(nextButton_);
    layout->addLayout(buttons);
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextCard(); });
    connect(prevButton_, &QPushButton::clicked, this, [this] { previousCard(); });
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        const auto i = static_cast<std::size_t>(curIndex_);
        if (i < actionSelectors_.size() && actionSelectors_[i]) actionSelectors_[i]();
    });
    for (QPushButton* crumb : breadcrumbsView_->buttons())
        connect(crumb, &QPushButton::clicked, this,
                [this, crumb] { goToCardWithTag(crumb->property("tag").toInt()); });
}

void TWCoachingCardsController::addCoachingCard(const std::string& description,
                                                const std::string& buttonTitle,
                                                std::function<void()> action) {
    descriptionStrings_.push_back(description);
    actionStrings_.push_back(buttonTitle);
    actionSelectors_.push_back(std::move(action));
}

void TWCoachingCardsController::showFirstCard() {
    curIndex_ = 0;
    loadCardWithIndex(0);
}

void TWCoachingCardsController::nextCard() {
    loadCardWithIndex(curIndex_ + 1);
}

void TWCoachingCardsController::previousCard() {
    loadCardWithIndex(curIndex_ - 1);
}

void TWCoachingCardsController::goToCardWithTag(int tag) {
    loadCardWithIndex(static_cast<long long>(tag) - 1);
}

void TWCoachingCardsController::loadCardWithIndex(long long index) {
    const auto n = static_cast<long long>(descriptionStrings_.size());
    if (n == 0) return;
    const long long i = index < 0 ? n - 1 : (index < n ? index : 0);
    curIndex_ = i;
    updateBreadcrumbs();
    nextButton_->setText(i + 1 == n ? tr("Finish") : tr("Next"));
    prevButton_->setVisible(i != 0);
    titleField_->setText(QStringLiteral("Tip %1 of %2").arg(i + 1).arg(n));

    descriptionField_->clear();
    platform::TextAttributes font;
    font.fontSize = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    if (auto text = FormattedError::mutableAttributedStringFromTagContent(
            descriptionStrings_[static_cast<std::size_t>(i)], font, std::nullopt)) {
        QTextCursor cursor(descriptionField_->document());
        velmora::insertAttributedString(cursor, *text);
    }

    const std::string& title = actionStrings_[static_cast<std::size_t>(i)];
    const bool hasAction = !title.empty() && actionSelectors_[static_cast<std::size_t>(i)] != nullptr;
    actionButton_->setText(velmora::toQString(title));
    actionButton_->setVisible(hasAction);

    // Finish on the last card: the window closes on the first card.
    if (index >= n) close();
}

void TWCoachingCardsController::updateBreadcrumbs() {
    const auto n = static_cast<int>(descriptionStrings_.size());
    for (QPushButton* crumb : breadcrumbsView_->buttons()) {
        const int tag = crumb->property("tag").toInt();
        crumb->setHidden(tag > n);
        crumb->setChecked(tag == curIndex_ + 1);
    }
}

void TWCoachingCardsController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && willClose) willClose();
}
