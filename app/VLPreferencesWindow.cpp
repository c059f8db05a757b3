/*
 * Builds a window whose toolbar switches between panes of preference controls, and a small about
 * window. The constructor turns each entry of preferencePanes() into a toolbar action and a hidden
 * pane; makePane lays the pane out and makeControl makes one control per PreferenceItem. Values
 * run both ways through the shared user defaults: a change by the user is written under the item's
 * key, and showValue reads the key back into the control with signals blocked. The controls do not
 * watch the store, so code that changes it elsewhere must call reloadControls. Graph text has its
 * own controls, refreshed by updateFontControls.
 */
#include "app/VLPreferencesWindow.h"

#include "window/VLDocumentController.h"

#include "app/PreferenceItems.h"
#include "app/VLAppDelegate.h"
#include "app/VLScatteringFactorsPanelView.h"
#include "crystal/VLScatteringFactorsController.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "widgets/QtConversions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using velmora::PreferenceItem;
using Kind = velmora::PreferenceItem::Kind;

namespace {

constexpr int kPaneWidth = 720;
// The largest number of form rows a pane shows in one column: 12 rows stay in one, 13 are split
// over two.
constexpr int kColumnBreak = 12;

// Draws a 28 by 14 icon from the back to the front: the chequer of 7-pixel squares, the colour,
// then the frame. The order matters, since a translucent colour has to blend with the squares
// already painted.
QIcon swatch(const QColor& color) {
    QPixmap pixmap(28, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A chequer under the colour shows its opacity.
    painter.fillRect(0, 0, 28, 14, Qt::white);
    painter.fillRect(0, 0, 7, 7, Qt::lightGray);
    painter.fillRect(14, 0, 7, 7, Qt::lightGray);
    painter.fillRect(7, 7, 7, 7, Qt::lightGray);
    painter.fillRect(21, 7, 7, 7, Qt::lightGray);
    painter.fillRect(0, 0, 28, 14, color);
    painter.setPen(Qt::gray);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 27 by 13
    // frames the full 28 by 14.
    painter.drawRect(0, 0, 27, 13);
    return QIcon(pixmap);
}

// The colour is kept twice, as the icon for the eye and as the "colour" property, which the click
// handler in makeControl reads back as the current colour.
QToolButton* colourButton(const QColor& color) {
    auto* button = new QToolButton;
    button->setIcon(swatch(color));
    button->setIconSize(QSize(28, 14));
    button->setProperty("colour", color);
    return button;
}

// Changes icon and property together, so that the colour seen and the colour handed to the panel
// agree. A widget that is no tool button is left alone.
void setButtonColour(QWidget* widget, const QColor& color) {
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
        button->setIcon(swatch(color));
        button->setProperty("colour", color);
    }
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// A group box of form rows.
QGroupBox* groupBox(const QString& title) {
    // Callers cast the box's layout to QFormLayout without a check, so the layout made here has to
    // stay of that type.
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

} // namespace

// Gives the chosen font, or nothing on cancel. The ok flag decides, because on cancel the dialog
// returns the font it was opened with, which looks like a choice.
std::function<std::optional<QFont>(const QFont&, QWidget*)> VLPreferencesController::fontPanel =
    [](const QFont& current, QWidget* parent) -> std::optional<QFont> {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, current, parent, QObject::tr("Font of Graph Text"));
    if (!ok) return std::nullopt;
    return font;
};

// Gives the chosen colour with its opacity, or nothing on cancel, which the dialog reports as an
// invalid colour.
std::function<std::optional<QColor>(const QColor&, QWidget*)> VLPreferencesController::colorPanel =
    [](const QColor& current, QWidget* parent) -> std::optional<QColor> {
    const QColor color = QColorDialog::getColor(current, parent, QString(), QColorDialog::ShowAlphaChannel);
    if (!color.isValid()) return std::nullopt;
    return color;
};

// Makes all panes up front, so reloadControls reaches the controls of panes that were never shown.
// The last two calls need the finished panes: updateFontControls fills widgets that makePane
// creates, and showPane looks the first pane up in panes_.
VLPreferencesController::VLPreferencesController() {
    setObjectName("Preferences");
    // Closing the window hides it and keeps the object with its panes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    toolbar_ = addToolBar(tr("Preferences"));
    toolbar_->setObjectName("preferencesToolbar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar_->toggleViewAction()->setVisible(false);
    // A main window's context menu can list its toolbars for hiding. With it off, the toolbar that
    // carries the pane switches stays in view.
    setContextMenuPolicy(Qt::NoContextMenu);
    // An action group is exclusive by default: checking one item unchecks the one before, so
    // showPane has to check just the new one.
    auto* group = new QActionGroup(this);
    auto* content = new QWidget;
    content->setObjectName("preferencesContent");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(content);
    for (const velmora::PreferencePane& pane : velmora::preferencePanes()) {
        QAction* item = toolbar_->addAction(tr(pane.label));
        item->setObjectName(pane.identifier);
        item->setCheckable(true);
        group->addAction(item);
        // The lambda captures its own copy of the string and so does not depend on the loop's
        // table entry.
        const std::string identifier = pane.identifier;
        connect(item, &QAction::triggered, this, [this, identifier] { showPane(identifier); });
        items_[identifier] = item;
        QWidget* widget = makePane(identifier, pane.label);
        // The content widget owns the pane from here on. The pane enters the layout when showPane
        // puts it there, and stays a child of the content when it leaves the layout again.
        widget->setParent(content);
        widget->hide();
        panes_[identifier] = widget;
    }
    updateFontControls();
    // currentPane_ is still empty here, so showPane does not take this pane for the one already
    // showing.
    showPane("VLPreferencesGeneralToolbarItem");
}

VLPreferencesController::~VLPreferencesController() = default;

// ---- panes -----------------------------------------------------------------------------------------------

QWidget* VLPreferencesController::makePane(const std::string& identifier, const char* label) {
    // Builds one pane in one of three forms: the scattering-factor table, the reset page, or group
    // boxes made from the preference items. The first two return early and enter nothing in
    // controls_.
    auto* pane = new QWidget;
    pane->setObjectName(QString::fromStdString(identifier));
    pane->setFixedWidth(kPaneWidth);
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(20, 16, 20, 20);

    if (identifier == "VLPreferencesScatteringToolbarItem") {
        scatteringFactorsContainer_ = new QWidget;
        scatteringFactorsContainer_->setObjectName("scatteringFactorsContainerView");
        auto* inner = new QVBoxLayout(scatteringFactorsContainer_);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(tr("Every simulation takes its X-ray form factors, electron scattering "
                                   "amplitudes and neutron scattering lengths from this table. A reset of the "
                                   "preferences keeps the table as you edited it."));
        text->setWordWrap(true);
        inner->addWidget(text);
        // Without an application controller or a factors controller the pane shows just its text,
        // and scatteringFactorsPanel_ stays null; users of scatteringFactorsPanel() must allow for
        // that.
        if (VLAppController* app = VLAppController::appController())
            if (VLScatteringFactorsController* factors = app->scatteringFactorsController()) {
                // The panel works on this controller until its own destructor has run, so the
                // controller must outlive the panel.
                scatteringFactorsPanel_ = new VLScatteringFactorsPanelView(*factors);
                scatteringFactorsPanel_->setMinimumHeight(520);
                inner->addWidget(scatteringFactorsPanel_, 1);
            }
        outer->addWidget(scatteringFactorsContainer_, 1);
        return pane;
    }
    if (identifier == "VLPreferencesResetToolbarItem") {
        auto* text =
            new QLabel(tr("Replace all of your preferences with the program's factory settings. The atomic "
                          "scattering factors stay as you edited them."));
        text->setWordWrap(true);
        outer->addWidget(text);
        auto* button = new QPushButton(tr("Reset Preferences\u2026"));
        button->setObjectName("resetPreferences");
        connect(button, &QPushButton::clicked, this, [this] { requestResetPreferences(); });
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch();
        outer->addLayout(row);
        outer->addStretch();
        return pane;
    }

    // Group boxes in one column, or two when the pane is long.
    const std::vector<const PreferenceItem*> items = velmora::preferenceItemsOfPane(identifier);
    // The two vectors run in parallel: sizes[i] counts the form rows of boxes[i] and is used to
    // balance the columns. Whatever adds a box must add a size too.
    std::vector<QGroupBox*> boxes;
    std::vector<int> sizes;
    if (identifier == "VLPreferencesDisplayToolbarItem") {
        // The font of graph text heads the display pane.
        QGroupBox* box = groupBox(tr("Graph text of new documents"));
        auto* form = static_cast<QFormLayout*>(box->layout());
        auto* fontRow = new QHBoxLayout;
        fontNameField_ = new QLabel;
        fontNameField_->setObjectName("defaultFontDisplayName");
        auto* choose = new QPushButton(tr("Choose\u2026"));
        choose->setObjectName("chooseFont");
        connect(choose, &QPushButton::clicked, this, [this] { chooseFont(); });
        fontRow->addWidget(fontNameField_);
        fontRow->addWidget(choose);
        form->addRow(tr("Font"), fontRow);
        auto* colourRow = new QHBoxLayout;
        // Black is a placeholder; updateFontControls sets the stored colour at the end of the
        // constructor.
        QToolButton* colour = colourButton(Qt::black);
        colour->setObjectName("FontColor");
        fontColorButton_ = colour;
        connect(colour, &QToolButton::clicked, this, [this] { chooseFontColor(); });
        auto* reset = new QPushButton(tr("System Colour"));
        reset->setObjectName("resetFontColor");
        connect(reset, &QPushButton::clicked, this, [this] { resetFontColor(); });
        colourRow->addWidget(colour);
        colourRow->addWidget(reset);
        colourRow->addStretch();
        form->addRow(tr("Colour"), colourRow);
        boxes.push_back(box);
        // Counts the two rows added by hand, Font and Colour.
        sizes.push_back(2);
    }
    for (const PreferenceItem* item : items) {
        // An item with a group name opens a new box, and the items after it without one join that
        // box. If the first item has no group, it joins the font box in the display pane and opens
        // an untitled box elsewhere.
        if (item->group || boxes.empty()) {
            boxes.push_back(groupBox(item->group ? tr(item->group) : QString()));
            sizes.push_back(0);
        }
        QWidget* control = makeControl(*item);
        auto* form = static_cast<QFormLayout*>(boxes.back()->layout());
        // A check box carries its label as its own text, so the label column stays empty.
        if (item->kind == Kind::Bool)
            form->addRow(QString(), control);
        else
            form->addRow(tr(item->label), control);
        ++sizes.back();
    }
    int total = 0;
    for (int s : sizes) total += s;
    if (total <= kColumnBreak) {
        for (QGroupBox* box : boxes) outer->addWidget(box);
    } else {
        // Fill the first column up to about half of the rows.
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        int sum = 0;
        // Whole boxes are placed by the rows that came before them. Sizes 5, 4 and 6 make 15 rows
        // and a limit of 8: the boxes starting at 0 and 5 go left, the one starting at 9 goes
        // right. The sum never falls, so the order of the boxes is kept, down the left column and
        // then the right.
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            (sum < (total + 1) / 2 ? left : right)->addWidget(boxes[i]);
            sum += sizes[i];
        }
        // The stretches take up the spare height, so columns of unequal length both start at the
        // top.
        left->addStretch();
        right->addStretch();
        grid->addLayout(left, 0, 0);
        grid->addLayout(right, 0, 1);
        outer->addLayout(grid);
    }
    outer->addStretch();
    (void)label;
    return pane;
}

// Makes the control for the item's kind, connects it to write under the item's key, registers it
// and loads its value. The lambdas hold the key by value because they run long after this call.
QWidget* VLPreferencesController::makeControl(const PreferenceItem& item) {
    QWidget* control = nullptr;
    const std::string key = item.key;
    switch (item.kind) {
    case Kind::Bool: {
        auto* box = new QCheckBox(tr(item.label));
        connect(box, &QCheckBox::toggled, this, [key](bool on) { defaults().set(key, platform::Value(on)); });
        control = box;
        break;
    }
    case Kind::Integer:
    case Kind::Double: {
        auto* spin = new QDoubleSpinBox;
        // The decimals come before the range, since the spin box rounds its limits to them. With
        // Qt's default of 2 decimals, a minimum of 0.001 would turn into 0.
        spin->setDecimals(item.decimals);
        spin->setRange(item.minimum, item.maximum);
        // Without keyboard tracking valueChanged waits until typing is finished, so typing 150
        // does not store 1 and 15 on the way.
        spin->setKeyboardTracking(false);
        spin->setMinimumWidth(120);
        spin->setAlignment(Qt::AlignRight);
        // Integers share the spin box with doubles, whose value is a double; rounding it to the
        // nearest whole number avoids cutting 2.9999999 down to 2.
        const bool integer = item.kind == Kind::Integer;
        connect(spin, &QDoubleSpinBox::valueChanged, this, [key, integer](double v) {
            if (integer)
                defaults().set(key, platform::Value(static_cast<long long>(std::llround(v))));
            else
                defaults().set(key, platform::Value(v));
        });
        control = spin;
        break;
    }
    case Kind::Choice: {
        auto* combo = new QComboBox;
        for (const auto& [code, title] : item.choices) combo->addItem(tr(title), code);
        // The activated signal comes from a choice by the user and not from setCurrentIndex. What
        // is stored is the item's code, not its position: picking the first entry with code 3
        // stores 3, not 0.
        connect(combo, &QComboBox::activated, this, [key, combo](int index) {
            defaults().set(key, platform::Value(static_cast<long long>(combo->itemData(index).toInt())));
        });
        control = combo;
        break;
    }
    case Kind::Text: {
        auto* field = new QLineEdit;
        field->setMinimumWidth(200);
        connect(field, &QLineEdit::editingFinished, this,
                [key, field] { defaults().set(key, platform::Value(field->text().toStdString())); });
        control = field;
        break;
    }
    case Kind::Color: {
        QToolButton* button = colourButton(Qt::black);
        // Starts the panel from the colour the button holds. On cancel neither the store nor the
        // button changes.
        connect(button, &QToolButton::clicked, this, [this, key, button] {
            const QColor current = button->property("colour").value<QColor>();
            if (std::optional<QColor> chosen = colorPanel(current, this)) {
                defaults().setColor(key, velmora::fromQColor(*chosen));
                setButtonColour(button, *chosen);
            }
        });
        control = button;
        break;
    }
    }
    control->setObjectName(QString::fromStdString(key));
    // Keeps the item's address for reloadControls, so the item must live as long as this window. A
    // second control for the same key would replace the first here, and only the later one would
    // be reloaded.
    controls_[key] = {&item, control};
    showValue(item, control);
    return control;
}

// Reads the item's value and puts it into the control. The casts are unchecked and rely on
// makeControl having made the matching widget for the kind, so both switches have to change
// together.
void VLPreferencesController::showValue(const PreferenceItem& item, QWidget* control) const {
    const platform::Value value = velmora::preferenceValue(item);
    // Without the blocker, setting a control would run its handler and write the shown value back.
    // A stored 500 in a spin box limited to 100 shows as 100, and the store keeps 500.
    const QSignalBlocker blocker(control);
    switch (item.kind) {
    case Kind::Bool:
        static_cast<QCheckBox*>(control)->setChecked(value.toBool());
        break;
    case Kind::Integer:
        static_cast<QDoubleSpinBox*>(control)->setValue(static_cast<double>(value.toInt()));
        break;
    case Kind::Double:
        static_cast<QDoubleSpinBox*>(control)->setValue(value.toDouble());
        break;
    case Kind::Choice: {
        auto* combo = static_cast<QComboBox*>(control);
        // A code that is not among the choices gives index -1, which leaves the combo box with
        // nothing selected.
        combo->setCurrentIndex(combo->findData(static_cast<int>(value.toInt())));
        break;
    }
    case Kind::Text:
        static_cast<QLineEdit*>(control)->setText(
            QString::fromStdString(value.string() ? *value.string() : ""));
        break;
    case Kind::Color: {
        const std::optional<platform::Color> c = defaults().colorForKey(item.key);
        setButtonColour(control, c ? velmora::toQColor(*c) : QColor(Qt::black));
        break;
    }
    }
}

void VLPreferencesController::reloadControls() {
    // The font row is not entered in controls_ by makePane, hence the separate call after the
    // loop.
    for (const auto& [key, entry] : controls_) showValue(*entry.first, entry.second);
    updateFontControls();
}

void VLPreferencesController::showPane(const std::string& identifier) {
    auto found = panes_.find(identifier);
    if (found == panes_.end() || identifier == currentPane_) return;
    QWidget* content = centralWidget();
    // Position and heights are taken before the panes are swapped, because the swap can change the
    // layout they describe.
    const QRect frame = frameGeometry();
    const int oldContentHeight = content->height();
    if (auto old = panes_.find(currentPane_); old != panes_.end()) {
        content->layout()->removeWidget(old->second);
        old->second->hide();
    }
    QWidget* pane = found->second;
    content->layout()->addWidget(pane);
    pane->show();
    currentPane_ = identifier;
    // setChecked does not emit triggered, so this does not call showPane again. It matters when
    // the pane is changed by code and not by a click.
    if (QAction* item = toolbarItem(identifier)) {
        item->setChecked(true);
        setWindowTitle(item->text() + tr(" Preferences"));
    }
    // The window fits the pane's height and keeps its top edge.
    const int paneHeight = pane->sizeHint().height();
    // The height of the window beyond its content. A window 640 high with content of 600 has 40 of
    // it, so a pane of 300 gives 340. Before the window is shown its heights are not settled, and
    // the toolbar's size hint serves instead.
    const int chrome = height() - oldContentHeight;
    setFixedSize(kPaneWidth, (isVisible() ? chrome : toolbar_->sizeHint().height()) + paneHeight);
    // move() places the frame and not the client area, which is why frameGeometry was saved.
    if (isVisible()) move(frame.topLeft());
}

QWidget* VLPreferencesController::paneWidget(const std::string& identifier) const {
    auto found = panes_.find(identifier);
    return found == panes_.end() ? nullptr : found->second;
}

QAction* VLPreferencesController::toolbarItem(const std::string& identifier) const {
    auto found = items_.find(identifier);
    return found == items_.end() ? nullptr : found->second;
}

QWidget* VLPreferencesController::controlForKey(const std::string& key) const {
    auto found = controls_.find(key);
    return found == controls_.end() ? nullptr : found->second.second;
}

// ---- font of graph text
// --------------------------------------------------------------------------------------

QFont VLPreferencesController::defaultFont() {
    // Falls back to Helvetica when no family is stored. A size that is not positive is skipped, as
    // setPointSizeF needs one above zero, and the font keeps its default size.
    QFont font;
    velmora::setFontFamily(font, defaults().stringForKey("FontName").value_or("Helvetica"));
    const double size = defaults().doubleForKey("FontSize");
    if (size > 0.0) font.setPointSizeF(size);
    return font;
}

std::optional<QColor> VLPreferencesController::defaultFontColor() {
    const std::optional<platform::Color> c = defaults().colorForKey("FontColor");
    if (!c) return std::nullopt;
    return velmora::toQColor(*c);
}

void VLPreferencesController::updateFontControls() {
    // Makes the caption, such as "Helvetica 12 pt", and shows it in the font it names. The null
    // checks cover a window without a display pane, where the two widgets were never made.
    const QString name = QString::fromStdString(defaults().stringForKey("FontName").value_or("Helvetica"));
    defaultFontDisplayName_ = name + QStringLiteral(" %1 pt").arg(defaults().doubleForKey("FontSize"));
    if (fontNameField_) {
        fontNameField_->setText(defaultFontDisplayName_);
        fontNameField_->setFont(defaultFont());
    }
    if (fontColorButton_) setButtonColour(fontColorButton_, defaultFontColor().value_or(QColor(Qt::black)));
}

void VLPreferencesController::chooseFont() {
    if (std::optional<QFont> font = fontPanel(defaultFont(), this)) changeFont(*font);
}

void VLPreferencesController::changeFont(const QFont& font) {
    // Stores just size and family; the weight and slant of the chosen font are not kept.
    defaults().set("FontSize", platform::Value(font.pointSizeF()));
    defaults().set("FontName", platform::Value(font.family().toStdString()));
    updateFontControls();
}

void VLPreferencesController::chooseFontColor() {
    if (std::optional<QColor> color = colorPanel(defaultFontColor().value_or(QColor(Qt::black)), this))
        changeFontColor(*color);
}

void VLPreferencesController::changeFontColor(const QColor& color) {
    defaults().setColor("FontColor", velmora::fromQColor(color));
    updateFontControls();
}

void VLPreferencesController::resetFontColor() {
    // Stores the palette's text colour of this moment as a fixed value, which does not follow a
    // later change of the palette.
    changeFontColor(QApplication::palette().color(QPalette::WindowText));
}

// ---- reset
// -------------------------------------------------------------------------------------------------------

void VLPreferencesController::requestResetPreferences() {
    // The box is opened without blocking: this method returns at once and the reset happens in the
    // finished handler. The box deletes itself when closed.
    auto* box = new QMessageBox(this);
    box->setObjectName("resetPreferencesAlert");
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Are you sure you want to reset your preferences?"));
    box->setInformativeText(
        tr("This command will replace all of your preferences with the program's factory settings."));
    QPushButton* reset = box->addButton(tr("Reset"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(reset);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The handler compares the button clicked, since the result code of a box with buttons of its
    // own does not name one. Escape counts as Cancel.
    connect(box, &QMessageBox::finished, this, [this, box, reset] {
        if (box->clickedButton() != reset) return;
        // The recent documents and the documents to reopen are no preferences: they stay.
        std::vector<std::pair<std::string, platform::Value>> kept;
        for (const char* key :
             {VLDocumentController::kRecentDocumentsKey, VLDocumentController::kRestorableDocumentsKey})
            if (defaults().hasStoredValue(key)) kept.emplace_back(key, defaults().object(key));
        // The kept values are copied out before this call and written back after it, so they
        // survive whatever it clears.
        VLAppController::revertToFactorySettingsExcludeASF(true);
        for (const auto& [key, value] : kept) defaults().set(key, value);
        // Last, so that the controls show the values after both the reset and the restoring.
        reloadControls();
    });
    box->open();
}

// ---- first launch
// --------------------------------------------------------------------------------------------------

bool VLPreferencesController::isFirstLaunch() {
    // A missing value counts as not the first launch; setFirstLaunch has to have stored true
    // before.
    const platform::Value v = defaults().object("IsFirstLaunch");
    return !v.isNull() && v.toBool();
}

void VLPreferencesController::clearFirstLaunch() {
    defaults().set("IsFirstLaunch", platform::Value(false));
}

void VLPreferencesController::setFirstLaunch() {
    defaults().set("IsFirstLaunch", platform::Value(true));
}

// ---- about
// --------------------------------------------------------------------------------------------------------------

VLAboutController::VLAboutController() {
    setObjectName("AboutWindow");
    setWindowTitle(tr("About Velmora"));
    setWindowFlag(Qt::Dialog);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 24, 36, 24);
    layout->setSpacing(8);
    // Without an application delegate the icon row is left out. The image is scaled to fit 96 by
    // 96 and keeps its proportions: 200 by 100 becomes 96 by 48.
    if (VLAppDelegate* app = VLAppDelegate::shared()) {
        auto* icon = new QLabel;
        QPixmap image = app->crystalImage();
        if (!image.isNull()) {
            image = image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon->setPixmap(image);
        }
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    auto* name = new QLabel(QStringLiteral("Velmora"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    versionField_ = new QLabel(QStringLiteral("Version %1").arg(VLAppDelegate::programVersionString()));
    versionField_->setObjectName("versionField");
    versionField_->setAlignment(Qt::AlignCenter);
    versionField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(versionField_);
    auto* what =
        new QLabel(tr("A workbench for powder diffraction:\nsimulation, Rietveld refinement and phase "
                      "identification."));
    what->setAlignment(Qt::AlignCenter);
    layout->addWidget(what);
    auto* copyright = new QLabel(QStringLiteral("Copyright \u00a9 2025 the Velmora developers"));
    copyright->setAlignment(Qt::AlignCenter);
    QFont small = copyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    copyright->setFont(small);
    layout->addWidget(copyright);
    // Comes after all labels are in the layout, because the size hint depends on them. The width
    // is at least 360: a hint of 300 by 280 gives 360 by 280.
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}
