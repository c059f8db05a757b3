// The button of a collapsible group in an inspector column: a chevron and the
// group's title. Clicking it opens or closes the group's content box; a pane
// hides a whole group that does not apply and shows it again later, at the
// bottom (or the top) of the column. Every toggle, clicked or called, posts
// "ListDisclosureButtonClicked" on the default notification centre with the
// button (a `const TWListDisclosureButton*`) as its object.
//
// The group's four states (shown and open, shown and closed, hidden with its
// content remembered open or closed) are kept in `velmora::DisclosureGroupState`;
// the column's layout packs the groups, so no frame arithmetic is needed.
#pragma once

#include "widgets/disclosure/DisclosureGroupState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QSize>

class TWListDisclosureBox;
class TWListDisclosureColumn;

inline constexpr const char* kListDisclosureButtonClicked = "ListDisclosureButtonClicked";

// Where the button draws its chevron and title.
struct TWListDisclosureButtonCell {
    static constexpr double kImageInset = 10.0;
    static constexpr double kTitleInset = 14.0;
    static constexpr double kImageViewGap = 4.0;
    static constexpr double kChevronSize = 9.0;

    // The chevron's rectangle in a button of that frame.
    static QRectF imageRect(const QRectF& frame);
    // The x where the title starts; `imageViewWidth` < 0 when there is no image view.
    static double titleX(const QRectF& frame, double imageViewWidth);
    // The base size with room for the insets.
    static QSize cellSize(const QSize& base);
};

class TWListDisclosureButton : public QAbstractButton {
public:
    explicit TWListDisclosureButton(const QString& title = QString(), QWidget* parent = nullptr);
    ~TWListDisclosureButton() override;

    // Opens the group when closed, closes it when open; posts the notification.
    void toggleContent();
    void showContent();
    void hideContent();
    // The whole group (button, companions and content). These hide QWidget's
    // own show() and hide() on purpose: a group is shown and hidden as one.
    void show();
    void hide();
    void showAtTop();
    // The content box without the button, and back.
    void showContentOnly();
    void hideContentOnly();
    void toggleImage();

    QString title() const { return text(); }
    // The content box is in the column (what toggling goes by).
    bool contentVisible() const { return state_.contentVisible; }
    bool isContentVisible() const { return state_.isContentVisible; }
    bool contentWasVisibleWhenButtonVisible() const { return state_.contentWasVisibleWhenButtonVisible; }
    // The group is hidden with `hide` (its button is not shown).
    bool isGroupHidden() const { return state_.buttonHidden; }
    const velmora::DisclosureGroupState& state() const { return state_; }

    // The chevron's image: "TWDisclosureChevronRight" closed, "TWDisclosureChevronDown" open.
    QString imageName() const;
    QString alternateImageName() const;

    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    // 1 when bordered, else 0.
    double frameWidth() const { return bordered_ ? 1.0 : 0.0; }

    TWListDisclosureBox* contentBox() const;
    void setContentBox(TWListDisclosureBox* box);
    double contentBoxHeight() const;
    void setContentBoxHeight(double height);
    // A button beside the group's button and an image before its title; both
    // move, hide and show with the group.
    QAbstractButton* auxButton() const { return auxButton_; }
    void setAuxButton(QAbstractButton* button);
    QWidget* imageView() const { return imageView_; }
    void setImageView(QWidget* view);
    TWListDisclosureColumn* column() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TWListDisclosureColumn;
    void apply(
        velmora::DisclosureGroupState::Placement placement = velmora::DisclosureGroupState::Placement::Stay);
    void placeImageView();

    velmora::DisclosureGroupState state_;
    bool bordered_ = false;
    QPointer<TWListDisclosureBox> contentBox_;
    QPointer<QAbstractButton> auxButton_;
    QPointer<QWidget> imageView_;
    QPointer<TWListDisclosureColumn> column_;
};
