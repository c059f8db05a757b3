/*
 * Lets the user pick a colour or an opacity and writes it into a target object through string
 * keys. Swatches and the colour dialog both end in `applyColor`, while the slider writes its
 * number directly; either way the notification is posted after the write, so observers read the
 * new value. The target is held by a plain pointer that is not owned here, so the client has to
 * keep it alive or reset it. The target and keys should be set before `showRelativeTo`, because
 * showing loads the slider from them. Whether the popover is attached is read from its window
 * type.
 */
#include "widgets/controls/TWColorPopoverController.h"

#include "platform/NotificationCenter.h"
#include "widgets/controls/TWColorButton.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Tags run from 1 in table order, so the entry for tag t is at index t - 1. The order also fixes
// the grid: White, at index 21, starts the fourth row, which holds six swatches.
constexpr TWPresetColor kPresets[kPresetColorCount] = {
    {1, 255, 0, 0, "Red"},
    {2, 255, 128, 0, "Orange"},
    {3, 255, 255, 0, "Yellow"},
    {4, 0, 255, 0, "Green"},
    {5, 0, 255, 255, "Cyan"},
    {6, 0, 0, 255, "Blue"},
    {7, 255, 0, 255, "Magenta"},
    {8, 243, 151, 124, "Pastel Red"},
    {9, 251, 197, 142, "Pastel Orange"},
    {10, 255, 245, 159, "Pastel Yellow"},
    {11, 135, 200, 158, "Pastel Green"},
    {12, 116, 208, 244, "Pastel Cyan"},
    {13, 131, 149, 200, "Pastel Blue"},
    {14, 241, 156, 193, "Pastel Magenta"},
    {15, 128, 0, 0, "Dark Red"},
    {16, 128, 64, 0, "Brown"},
    {17, 192, 128, 64, "Light Brown"},
    {18, 0, 98, 0, "Dark Green"},
    {19, 0, 128, 128, "Dark Cyan"},
    {20, 0, 0, 128, "Dark Blue"},
    {21, 128, 0, 128, "Dark Magenta"},
    {22, 255, 255, 255, "White"},
    {23, 221, 221, 221, "Very-Light Grey"},
    {24, 191, 191, 191, "Light Grey"},
    {25, 128, 128, 128, "Medium Grey"},
    {26, 64, 64, 64, "Dark Grey"},
    {27, 0, 0, 0, "Black"},
};

std::optional<QColor> runColorDialog(const QColor& initial, QWidget* parent) {
    const QColor c = QColorDialog::getColor(initial, parent, QString(), QColorDialog::ShowAlphaChannel);
    // Cancelling the dialog yields an invalid colour, which becomes "no choice" here.
    if (!c.isValid()) return std::nullopt;
    return c;
}

// The current dialog function sits in a static shared by all popovers and `chooseColor`, so a
// replacement affects them together.
TWColorPopoverController::ColorDialog& colorDialog() {
    static TWColorPopoverController::ColorDialog dialog = &runColorDialog;
    return dialog;
}

} // namespace

const TWPresetColor* presetColors() {
    return kPresets;
}

std::optional<QColor> TWColorPopoverController::chooseColor(const QColor& initial, QWidget* parent) {
    return colorDialog()(initial, parent);
}

void TWColorPopoverController::setColorDialog(ColorDialog dialog) {
    // Null puts the built-in dialog back, so the stored pointer can be called without a check.
    colorDialog() = dialog ? dialog : &runColorDialog;
}

TWColorPopoverController::TWColorPopoverController(QWidget* parent) : QWidget(parent, Qt::Popup) {
    setObjectName("colorPopover");
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    // Seven columns: the pure colours, the pastels, the dark ones, then the greys.
    for (int i = 0; i < kPresetColorCount; ++i) {
        const TWPresetColor& p = kPresets[i];
        auto* button = new TWPresetColorButton(this);
        // `presetButton` finds the swatch by this name, so the two patterns must stay the same.
        button->setObjectName(QStringLiteral("preset%1").arg(p.tag));
        button->setProperty("tag", p.tag);
        button->setColor(QColor(p.red, p.green, p.blue));
        button->setToolTip(QString::fromLatin1(p.toolTip));
        button->setFixedSize(22, 22);
        connect(button, &QAbstractButton::clicked, this, [this, button] { colorChangedWithPreset(button); });
        grid->addWidget(button, i / 7, i % 7);
    }
    auto* custom = new QPushButton(tr("Choose Colour..."), this);
    custom->setObjectName("customColorButton");
    custom->setProperty("tag", kCustomColorTag);
    custom->setToolTip(QStringLiteral("Choose Colour..."));
    connect(custom, &QAbstractButton::clicked, this, [this] { doCustomColor(); });
    layout->addLayout(grid);
    layout->addWidget(custom);
    auto* opacityRow = new QHBoxLayout;
    opacityRow->addWidget(new QLabel(tr("Opacity"), this));
    opacitySlider_ = new QSlider(Qt::Horizontal, this);
    opacitySlider_->setObjectName("opacitySlider");
    opacitySlider_->setRange(0, 100);
    connect(opacitySlider_, &QSlider::valueChanged, this, [this] { opacityChangedWithSlider(); });
    opacityRow->addWidget(opacitySlider_, 1);
    layout->addLayout(opacityRow);
    // Single shot with a short delay: the slider restarts it on each change, so a drag does not
    // close the popover at its first step.
    opacityCloseTimer_.setSingleShot(true);
    opacityCloseTimer_.setInterval(100);
    connect(&opacityCloseTimer_, &QTimer::timeout, this, [this] { close(); });
}

TWColorPopoverController::~TWColorPopoverController() = default;

TWPresetColorButton* TWColorPopoverController::presetButton(int tag) const {
    return findChild<TWPresetColorButton*>(QStringLiteral("preset%1").arg(tag));
}

bool TWColorPopoverController::isAttached() const {
    return windowType() == Qt::Popup;
}

bool TWColorPopoverController::detach() {
    if (!detachable_ || !isAttached()) return false;
    // Position and visibility are read first, because `setWindowFlags` hides the widget and may
    // move it; both are restored afterwards.
    const QPoint at = pos();
    const bool shown = isVisible();
    // A small window of its own with a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Colours"));
    move(at);
    if (shown) show();
    return true;
}

void TWColorPopoverController::mousePressEvent(QMouseEvent* event) {
    // Recorded only while attached, so a press on a window already torn off starts no drag here.
    if (event->button() == Qt::LeftButton && isAttached() && detachable_) {
        pressedAt_ = event->globalPosition().toPoint();
        grabOffset_ = pressedAt_.value() - pos();
    }
    QWidget::mousePressEvent(event);
}

void TWColorPopoverController::mouseMoveEvent(QMouseEvent* event) {
    if (pressedAt_) {
        const QPoint now = event->globalPosition().toPoint();
        // Small movements do not tear off. With the popover at (100, 100) and the press at (130,
        // 110), the grab offset is (30, 10); a pointer at (150, 115) has moved 25, and if that
        // reaches the drag distance the window goes to (120, 105).
        if (isAttached() && (now - *pressedAt_).manhattanLength() >= QApplication::startDragDistance())
            detach();
        if (!isAttached()) move(now - grabOffset_);
    }
    QWidget::mouseMoveEvent(event);
}

void TWColorPopoverController::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void TWColorPopoverController::showRelativeTo(QWidget* anchor) {
    if (!isAttached()) {
        // A torn-off window becomes a popup again, so it is placed and shown afresh below.
        hide();
        setWindowFlags(Qt::Popup);
    }
    // Placement uses the width and height, so the size has to be settled first.
    adjustSize();
    QPoint at;
    if (anchor) {
        const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        at = QPoint(a.center().x() - width() / 2, a.bottom() + 4);
        if (const QScreen* screen = anchor->screen()) {
            const QRect available = screen->availableGeometry();
            // For an anchor with top 1000 and height 22, the popover would start at y = 1025. If
            // it is 200 high and the screen ends at 1079, it moves above, to y = 796.
            if (at.y() + height() > available.bottom()) at.setY(a.top() - height() - 4);
            // The inner maximum keeps the upper bound from falling below the lower one when the
            // popover is wider than the screen, since `std::clamp` requires ordered bounds.
            at.setX(std::clamp(at.x(), available.left(),
                               std::max(available.left(), available.right() - width())));
        }
    }
    move(at);
    // Shown already (for another target), it takes this target's opacity now.
    if (isVisible()) showTargetOpacity();
    show();
}

void TWColorPopoverController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showTargetOpacity();
}

void TWColorPopoverController::showTargetOpacity() {
    if (opacitySlider_ && target_ && !opacityKey_.empty()) {
        if (const auto v = target_->numberForKey(opacityKey_)) {
            // Without the blocker, `setValue` would run `opacityChangedWithSlider`: a stored 0.456
            // shows as 46 and would be written back as 0.46, with a notification and the close
            // timer started.
            const QSignalBlocker block(opacitySlider_);
            opacitySlider_->setValue(static_cast<int>(std::lround(*v * 100.0)));
        }
    }
    // Enabled where the target has an opacity.
    opacitySlider_->setEnabled(target_ && !opacityKey_.empty() &&
                               target_->numberForKey(opacityKey_).has_value());
}

void TWColorPopoverController::colorChangedWithPreset(TWPresetColorButton* sender) {
    if (!sender) return;
    applyColor(sender->savedColor());
}

void TWColorPopoverController::doCustomColor() {
    const QColor initial = target_ && !colorKey_.empty() ? target_->colorForKey(colorKey_).value_or(Qt::black)
                                                         : QColor(Qt::black);
    // The popover gives way to the dialog, which then writes the choice.
    QPointer<TWColorPopoverController> self(this);
    // The dialog runs its own event loop, during which this popover may be destroyed; the guarded
    // pointer is checked before any member is used.
    const auto chosen = colorDialog()(initial, parentWidget());
    if (self && chosen) applyColor(*chosen);
}

void TWColorPopoverController::applyColor(const QColor& color) {
    if (!color.isValid() || colorKey_.empty() || !target_) return;
    QColor rgb = color.toRgb();
    // The target's stored opacity replaces the alpha that came with the colour: Red with an
    // opacity of 0.5 is written half transparent. Without a stored opacity the colour's own alpha
    // stays, including one chosen in the dialog.
    if (!opacityKey_.empty())
        if (const auto alpha = target_->numberForKey(opacityKey_)) rgb.setAlphaF(static_cast<float>(*alpha));
    target_->setColorForKey(colorKey_, rgb);
    platform::NotificationCenter::defaultCenter().post(kColorChangedInColorPopover, target_);
    close();
}

void TWColorPopoverController::opacityChangedWithSlider() {
    if (colorKey_.empty() || !opacitySlider_ || opacityKey_.empty() || !target_) return;
    // Slider steps are hundredths, so 40 is written as 0.4. The colour itself is not rewritten
    // here, though an empty colour key also blocks the change.
    target_->setNumberForKey(opacityKey_, opacitySlider_->value() / 100.0);
    platform::NotificationCenter::defaultCenter().post(kColorChangedInColorPopover, target_);
    opacityCloseTimer_.start();
}
