#include "views/graph/VLPeakTipWindow.h"

#include "crystal/FormattedError.h"
#include "views/graph/PeakTipLayout.h"
#include "views/graph/TaggedTextPainter.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTitleGap = 5.0;
constexpr double kLabelEnd = 48.0;
constexpr double kValueStart = 52.0;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

platform::Size sizeOf(const platform::AttributedString& s) {
    return s.length() ? velmora::measureAttributedText(s) : platform::Size{0.0, 0.0};
}

} // namespace

VLPeakTipWindow::VLPeakTipWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("peakTipWindow");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(kCloseDelayMilliseconds);
    connect(&closeTimer_, &QTimer::timeout, this, [this] { hidePeakTip(); });
    disclosureButton_ = new QToolButton(this);
    disclosureButton_->setObjectName("peakTipDisclosure");
    disclosureButton_->setAutoRaise(true);
    disclosureButton_->setArrowType(Qt::RightArrow);
    disclosureButton_->setFixedSize(13, 13);
    disclosureButton_->setFocusPolicy(Qt::NoFocus);
    connect(disclosureButton_, &QToolButton::clicked, this, [this] {
        closeTimer_.stop();
        toggleExpanded();
    });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10.0);
    shadow->setOffset(0.0, 2.0);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    hide();
}

void VLPeakTipWindow::showPeakTipAtPoint(QPointF p, const platform::AttributedString& title,
                                         const std::string& description,
                                         const std::optional<platform::Color>& color) {
    closeTimer_.stop();
    setTipVisible(true);
    location_ = p;
    arrowType_ = 4;
    title_ = title;
    if (descriptionSource_ != description) {
        descriptionSource_ = description;
        lines_.clear();
        platform::TextAttributes font;
        font.fontSize = 11.0;
        for (const std::string& line : split(description, '\n')) {
            const std::vector<std::string> parts = split(line, '\t');
            Line l;
            if (parts.size() > 1)
                l.label = FormattedError::mutableAttributedStringFromTagContent(parts[1], font, std::nullopt)
                              .value_or(platform::AttributedString());
            if (parts.size() > 2)
                l.value = FormattedError::mutableAttributedStringFromTagContent(parts[2], font, std::nullopt)
                              .value_or(platform::AttributedString());
            lines_.push_back(std::move(l));
        }
    }
    // The balloon follows the current palette, never the pattern's colour.
    if (color || !fillColor_.isValid()) {
        const QPalette palette = QApplication::palette();
        fillColor_ = palette.color(QPalette::Base);
        frameColor_ = palette.color(QPalette::Mid);
        textColor_ = palette.color(QPalette::Text);
    }
    setGeometry(calculateFrame());
    layoutButton();
    raise();
    update();
}

void VLPeakTipWindow::hidePeakTipAfterDelay() {
    if (closeTimer_.isActive()) {
        closeTimer_.stop();
        hidePeakTip();
        return;
    }
    closeTimer_.start();
}

void VLPeakTipWindow::hidePeakTip() {
    closeTimer_.stop();
    if (tipVisible_ && !mouseInside_) setTipVisible(false);
}

void VLPeakTipWindow::setTipVisible(bool visible) {
    tipVisible_ = visible;
    setVisible(visible);
    update();
}

void VLPeakTipWindow::toggleExpanded() {
    expanded_ = !expanded_;
    arrowType_ = 4;
    setGeometry(calculateFrame());
    layoutButton();
    update();
}

// ---- sizes --------------------------------------------------------------------------------------

platform::Size VLPeakTipWindow::titleLineSize() const {
    const platform::Size t = sizeOf(title_);
    return {disclosureButton_->width() + kTitleGap + t.width + 2.0,
            std::max(t.height, double(disclosureButton_->height()))};
}

// Labels end at 48 points (further when one is wider), values start 4 points after.
static double labelEnd(const std::vector<VLPeakTipWindow::Line>& lines) {
    double end = kLabelEnd;
    for (const auto& l : lines) end = std::max(end, sizeOf(l.label).width);
    return end;
}

platform::Size VLPeakTipWindow::descriptionLineSize() const {
    const double valueStart = labelEnd(lines_) + (kValueStart - kLabelEnd);
    double width = 0.0, height = 0.0;
    for (const Line& l : lines_) {
        const platform::Size label = sizeOf(l.label), value = sizeOf(l.value);
        width = std::max(width, valueStart + value.width);
        height += std::max({label.height, value.height, 13.0});
    }
    return {width + 4.0, height + 2.0};
}

platform::Size VLPeakTipWindow::contentSize() const {
    return velmora::peakTipContentSize(titleLineSize(), descriptionLineSize(), expanded_);
}

QRect VLPeakTipWindow::calculateFrame() {
    // The window's content below its menu bar (zero without a window).
    const QWidget* parent = parentWidget();
    QRect content = parent ? parent->rect() : QRect();
    if (const auto* main = dynamic_cast<const QMainWindow*>(parent); main && main->centralWidget())
        content = main->centralWidget()->geometry();
    if (ceiling_ && *ceiling_ > content.top()) content.setTop(int(std::ceil(*ceiling_)));
    const double H = parent ? parent->height() : 0.0;
    const platform::Rect screen{{double(content.left()), H - double(content.top() + content.height())},
                                {double(content.width()), double(content.height())}};
    const velmora::PeakTipFrame f =
        velmora::peakTipFrame({location_.x(), H - location_.y()}, contentSize(), screen);
    arrowType_ = f.arrowType;
    const double top = H - (f.frame.origin.y + f.frame.size.height);
    return QRectF(f.frame.origin.x, top, f.frame.size.width, f.frame.size.height).toAlignedRect();
}

void VLPeakTipWindow::layoutButton() {
    const platform::Size content = contentSize();
    const platform::Rect c = velmora::peakTipContentRect({double(width()), double(height())}, content, arrowType_);
    const double top = c.origin.y + c.size.height; // y upward
    const double titleHeight = titleLineSize().height;
    const double buttonTop = top - (disclosureButton_->height() + titleHeight) / 2.0 + disclosureButton_->height();
    disclosureButton_->move(qRound(c.origin.x), qRound(height() - buttonTop));
    disclosureButton_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
    disclosureButton_->setVisible(tipVisible_);
}

// ---- drawing and the mouse ------------------------------------------------------------------------------------

void VLPeakTipWindow::paintEvent(QPaintEvent*) {
    if (!tipVisible_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0.0, height());
    p.scale(1.0, -1.0); // y upward, as the layout
    const platform::Rect c = velmora::peakTipContentRect({double(width()), double(height())}, contentSize(), arrowType_);
    const platform::Rect b = velmora::peakTipBodyRect(c);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), velmora::kPeakTipCornerRadius,
                           velmora::kPeakTipCornerRadius);
    if (velmora::arrowEdge(arrowType_) != velmora::ArrowEdge::None) {
        const velmora::PeakTipArrow a = velmora::peakTipArrow(b, arrowType_);
        const double L = velmora::kPeakTipArrowLength;
        const bool vertical = a.base.x == a.tip.x;
        const QPointF b1 = vertical ? QPointF(a.base.x - L, a.base.y) : QPointF(a.base.x, a.base.y - L);
        const QPointF b2 = vertical ? QPointF(a.base.x + L, a.base.y) : QPointF(a.base.x, a.base.y + L);
        QPainterPath arrow;
        arrow.moveTo(a.tip.x, a.tip.y);
        arrow.lineTo(b1);
        arrow.lineTo(b2);
        arrow.closeSubpath();
        outline = outline.united(arrow);
    }
    p.setBrush(fillColor_);
    p.setPen(QPen(frameColor_, 0.5));
    p.drawPath(outline);

    const platform::Color text = velmora::fromQColor(textColor_);
    const double top = c.origin.y + c.size.height;
    const platform::Size titleSize = sizeOf(title_);
    const double titleLine = titleLineSize().height;
    velmora::drawAttributedText(p, title_,
                                {c.origin.x + disclosureButton_->width() + kTitleGap,
                                 top - titleLine + (titleLine - titleSize.height) / 2.0},
                                text);
    if (!expanded_) return;
    const platform::Size d = descriptionLineSize();
    const double left = c.origin.x + (c.size.width - d.width) / 2.0 + 2.0;
    double y = c.origin.y + d.height - 1.0;
    const double end = labelEnd(lines_);
    for (const Line& l : lines_) {
        const platform::Size label = sizeOf(l.label), value = sizeOf(l.value);
        const double h = std::max({label.height, value.height, 13.0});
        y -= h;
        velmora::drawAttributedText(p, l.label, {left + end - label.width, y}, text);
        velmora::drawAttributedText(p, l.value, {left + end + (kValueStart - kLabelEnd), y}, text);
    }
}

void VLPeakTipWindow::mousePressEvent(QMouseEvent* event) {
    closeTimer_.stop();
    toggleExpanded();
    event->accept();
}

void VLPeakTipWindow::enterEvent(QEnterEvent*) {
    if (tipVisible_) mouseInside_ = true;
}

void VLPeakTipWindow::leaveEvent(QEvent*) {
    mouseInside_ = false;
    if (tipVisible_) hidePeakTipAfterDelay();
}

QString VLPeakTipWindow::titleText() const {
    return velmora::toQString(title_.string());
}

QString VLPeakTipWindow::descriptionText() const {
    QStringList out;
    for (const Line& l : lines_)
        out << velmora::toQString(l.label.string()) + '\t' + velmora::toQString(l.value.string());
    return out.join('\n');
}
