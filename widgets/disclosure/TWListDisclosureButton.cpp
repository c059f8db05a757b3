#include "widgets/disclosure/TWListDisclosureButton.h"

#include "platform/NotificationCenter.h"
#include "widgets/disclosure/TWListDisclosureBox.h"
#include "widgets/disclosure/TWListDisclosureColumn.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using velmora::DisclosureGroupState;

namespace {

constexpr int kButtonHeight = 24;
// The base rectangle of the title starts this far past the chevron.
constexpr double kTitleBase = TWListDisclosureButtonCell::kChevronSize + 3.0;

} // namespace

QRectF TWListDisclosureButtonCell::imageRect(const QRectF& frame) {
    const double s = kChevronSize;
    return QRectF(frame.x() + kImageInset, frame.y() + (frame.height() - s) / 2.0, s, s);
}

double TWListDisclosureButtonCell::titleX(const QRectF& frame, double imageViewWidth) {
    double x = frame.x() + kTitleBase + kTitleInset;
    if (imageViewWidth >= 0.0) x += imageViewWidth + kImageViewGap;
    return x;
}

QSize TWListDisclosureButtonCell::cellSize(const QSize& base) {
    return QSize(base.width() + static_cast<int>(kTitleInset), base.height());
}

TWListDisclosureButton::TWListDisclosureButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { toggleContent(); });
}

TWListDisclosureButton::~TWListDisclosureButton() = default;

void TWListDisclosureButton::toggleContent() {
    state_.toggleContent();
    apply();
    platform::NotificationCenter::defaultCenter().post(kListDisclosureButtonClicked,
                                                       static_cast<const TWListDisclosureButton*>(this));
}

void TWListDisclosureButton::showContent() {
    if (state_.showContent()) apply();
}

void TWListDisclosureButton::hideContent() {
    if (state_.hideContent()) apply();
}

void TWListDisclosureButton::show() {
    const auto where = state_.show();
    if (where != DisclosureGroupState::Placement::Stay) apply(where);
}

void TWListDisclosureButton::hide() {
    if (state_.hide()) apply();
}

void TWListDisclosureButton::showAtTop() {
    const auto where = state_.showAtTop();
    if (where != DisclosureGroupState::Placement::Stay) apply(where);
}

void TWListDisclosureButton::showContentOnly() {
    if (state_.showContentOnly()) apply();
}

void TWListDisclosureButton::hideContentOnly() {
    if (state_.hideContentOnly()) apply();
}

void TWListDisclosureButton::toggleImage() {
    state_.toggleImage();
    update();
}

QString TWListDisclosureButton::imageName() const {
    return state_.imageSwapped ? QStringLiteral("TWDisclosureChevronDown")
                               : QStringLiteral("TWDisclosureChevronRight");
}

QString TWListDisclosureButton::alternateImageName() const {
    return state_.imageSwapped ? QStringLiteral("TWDisclosureChevronRight")
                               : QStringLiteral("TWDisclosureChevronDown");
}

void TWListDisclosureButton::setBordered(bool bordered) {
    bordered_ = bordered;
    update();
}

TWListDisclosureColumn* TWListDisclosureButton::column() const {
    return column_;
}

TWListDisclosureBox* TWListDisclosureButton::contentBox() const {
    return contentBox_;
}

void TWListDisclosureButton::setContentBox(TWListDisclosureBox* box) {
    if (contentBox_ == box) return;
    if (contentBox_ && column_) contentBox_->setVisible(false);
    contentBox_ = box;
    if (box && column_) column_->attachBox(this, box);
    apply();
}

double TWListDisclosureButton::contentBoxHeight() const {
    if (!contentBox_) return 0.0;
    return contentBox_->isVisibleTo(contentBox_->parentWidget()) ? contentBox_->height()
                                                                 : contentBox_->sizeHint().height();
}

void TWListDisclosureButton::setContentBoxHeight(double height) {
    if (!contentBox_) return;
    contentBox_->setFixedHeight(static_cast<int>(std::lround(height)));
}

void TWListDisclosureButton::setAuxButton(QAbstractButton* button) {
    auxButton_ = button;
    if (button && column_) column_->attachBox(this, contentBox_);
    apply();
}

void TWListDisclosureButton::setImageView(QWidget* view) {
    imageView_ = view;
    if (view) {
        view->setParent(this);
        placeImageView();
    }
    updateGeometry();
    update();
}

void TWListDisclosureButton::placeImageView() {
    if (!imageView_) return;
    const QSize s = imageView_->sizeHint().isValid() ? imageView_->sizeHint() : imageView_->size();
    const double x =
        TWListDisclosureButtonCell::titleX(QRectF(rect()), -1.0) - TWListDisclosureButtonCell::kTitleInset;
    imageView_->setGeometry(static_cast<int>(x), (height() - s.height()) / 2, s.width(), s.height());
    if (!state_.buttonHidden) imageView_->setVisible(true);
}

void TWListDisclosureButton::apply(DisclosureGroupState::Placement placement) {
    if (contentBox_ && contentBox_->parentWidget()) contentBox_->setVisible(state_.contentVisible);
    if (auxButton_ && auxButton_->parentWidget()) auxButton_->setVisible(!state_.buttonHidden);
    if (column_) {
        using Where = TWListDisclosureColumn::Where;
        const Where where = placement == DisclosureGroupState::Placement::Bottom ? Where::Bottom
                            : placement == DisclosureGroupState::Placement::Top  ? Where::Top
                                                                                 : Where::Stay;
        column_->placeGroup(this, where);
    } else if (parentWidget()) {
        QWidget::setVisible(!state_.buttonHidden);
    }
    update();
}

QSize TWListDisclosureButton::sizeHint() const {
    const QFontMetrics metrics(font());
    double width = TWListDisclosureButtonCell::titleX(QRectF(0, 0, 0, 0),
                                                      imageView_ ? imageView_->sizeHint().width() : -1.0) +
                   metrics.horizontalAdvance(text()) + TWListDisclosureButtonCell::kImageInset;
    return TWListDisclosureButtonCell::cellSize(
        QSize(static_cast<int>(std::ceil(width)), std::max(kButtonHeight, metrics.height() + 8)));
}

QSize TWListDisclosureButton::minimumSizeHint() const {
    return QSize(80, sizeHint().height());
}

void TWListDisclosureButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeImageView();
}

void TWListDisclosureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(rect());
    const QColor separator = TWListDisclosureBox::separatorColor(palette());
    if (bordered_) {
        painter.setPen(QPen(separator, frameWidth()));
        painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (isDown()) painter.fillRect(frame, QColor(separator.red(), separator.green(), separator.blue(), 60));

    // The chevron: pointing right when closed, down when open.
    const QRectF image = TWListDisclosureButtonCell::imageRect(frame);
    QPainterPath chevron;
    if (state_.imageSwapped) {
        chevron.moveTo(image.left(), image.top() + image.height() * 0.25);
        chevron.lineTo(image.center().x(), image.top() + image.height() * 0.75);
        chevron.lineTo(image.right(), image.top() + image.height() * 0.25);
    } else {
        chevron.moveTo(image.left() + image.width() * 0.25, image.top());
        chevron.lineTo(image.left() + image.width() * 0.75, image.center().y());
        chevron.lineTo(image.left() + image.width() * 0.25, image.bottom());
    }
    QColor ink = palette().color(QPalette::WindowText);
    if (!isEnabled()) ink = palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);

    // The title in the palette's text colour, bold as a group heading.
    const double x = TWListDisclosureButtonCell::titleX(frame, imageView_ ? imageView_->width() : -1.0);
    QFont heading = font();
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(ink);
    painter.drawText(QRectF(x, frame.y(), std::max(0.0, frame.right() - x), frame.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
        painter.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), 3.0, 3.0);
    }

    // A closed group shows a separator along its button; an open one its box's.
    if (!state_.isContentVisible) {
        const double inset = TWListDisclosureBox::kSeparatorInset;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(separator, 1.0));
        const int y = height() - 1;
        painter.drawLine(QPointF(frame.x() + inset, y), QPointF(frame.right() + 1.0 - inset, y));
    }
}
