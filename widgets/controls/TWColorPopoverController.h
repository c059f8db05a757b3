// The colour popover: 27 preset swatches, a button for the colour dialog and
// an opacity slider. A client names a target and the keys of a colour (and
// of an opacity) in it and shows the popover at a button; a choice is
// written into the target under that key, "ColorChangedInColorPopover" is
// posted with the target as object, and the popover closes (after an opacity
// change, 0.1 s after the slider last moved). The opacity slider is enabled
// where the target has an opacity. Dragged by its background, the popover
// tears off into a small window of its own with a close button, which stays
// open when the user clicks elsewhere; shown again at a button, it is
// attached again.
#pragma once

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

class QSlider;
class TWPresetColorButton;

inline constexpr const char* kColorChangedInColorPopover = "ColorChangedInColorPopover";

// What the popover edits: colours and numbers by key.
class TWColorTarget {
public:
    virtual ~TWColorTarget() = default;
    virtual std::optional<QColor> colorForKey(const std::string& key) const = 0;
    virtual void setColorForKey(const std::string& key, const QColor& color) = 0;
    virtual std::optional<double> numberForKey(const std::string&) const { return std::nullopt; }
    virtual void setNumberForKey(const std::string&, double) {}
};

// A preset of the popover: its tag (1 to 27), colour and tool tip.
struct TWPresetColor {
    int tag;
    int red, green, blue;
    const char* toolTip;
};
const TWPresetColor* presetColors(); // 27 entries
inline constexpr int kPresetColorCount = 27;
inline constexpr int kCustomColorTag = 28;

class TWColorPopoverController : public QWidget {
public:
    explicit TWColorPopoverController(QWidget* parent = nullptr);
    ~TWColorPopoverController() override;

    TWColorTarget* targetObject() const { return target_; }
    void setTargetObject(TWColorTarget* target) { target_ = target; }
    const std::string& targetColorKey() const { return colorKey_; }
    void setTargetColorKey(std::string key) { colorKey_ = std::move(key); }
    const std::string& targetOpacityKey() const { return opacityKey_; }
    void setTargetOpacityKey(std::string key) { opacityKey_ = std::move(key); }
    QSlider* opacitySlider() const { return opacitySlider_; }

    // Opens below the anchor (above when there is no room below), attached.
    void showRelativeTo(QWidget* anchor);

    // ---- detaching -------------------------------------------------------------------------------------
    bool isDetachable() const { return detachable_; }
    void setDetachable(bool on) { detachable_ = on; }
    // Attached: a popup that closes on a click elsewhere.
    bool isAttached() const;
    // Tears the popover off into its own window where it stands; false when
    // not detachable or already detached.
    bool detach();
    // The swatch of that tag (1 to 27), or null.
    TWPresetColorButton* presetButton(int tag) const;

    void colorChangedWithPreset(TWPresetColorButton* sender);
    void doCustomColor();
    void applyColor(const QColor& color);
    void opacityChangedWithSlider();
    bool isOpacityCloseTimerActive() const { return opacityCloseTimer_.isActive(); }

    // The colour dialog; tests replace it (none: cancelled).
    using ColorDialog = std::optional<QColor> (*)(const QColor& initial, QWidget* parent);
    static void setColorDialog(ColorDialog dialog);
    // Runs the colour dialog (or its replacement).
    static std::optional<QColor> chooseColor(const QColor& initial, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The slider shows the target's opacity, enabled where it has one.
    void showTargetOpacity();

    TWColorTarget* target_ = nullptr;
    std::string colorKey_;
    std::string opacityKey_;
    QSlider* opacitySlider_ = nullptr;
    QTimer opacityCloseTimer_;
    bool detachable_ = true;
    // A press on the background that may become a tear-off drag (global position).
    std::optional<QPoint> pressedAt_;
    QPoint grabOffset_;
};
