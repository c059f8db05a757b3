#include "panes/display/VLDisplayController.h"

#include "panes/display/DisplayHost.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "widgets/KeyModifiers.h"
#include "widgets/PaneWheel.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/TWColorButton.h"
#include "widgets/disclosure/TWListDisclosureBox.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "widgets/disclosure/TWListDisclosureColumn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using velmora::DisplayColor;
using velmora::DisplaySection;

namespace {

constexpr DisplaySection kSections[] = {DisplaySection::Display,      DisplaySection::Film,
                                        DisplaySection::Plot,         DisplaySection::GraphOptions,
                                        DisplaySection::PeakOverlay,  DisplaySection::PositionAndScale,
                                        DisplaySection::Labels,       DisplaySection::BackgroundOverlay};

QFormLayout* formIn(TWListDisclosureButton* group) {
    auto* form = new QFormLayout(group->contentBox());
    form->setContentsMargins(14, 4, 12, 10);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

// The styles of a family; a family this system lacks offers the four plain ones.
QStringList stylesOf(const QString& family) {
    const QStringList styles = QFontDatabase::styles(family);
    return styles.isEmpty() ? QStringList{"Regular", "Bold", "Italic", "Bold Italic"} : styles;
}

bool styleIsBold(const QString& family, const QString& style) {
    return QFontDatabase::styles(family).isEmpty() ? style.contains(QLatin1String("Bold")) : QFontDatabase::bold(family, style);
}

bool styleIsItalic(const QString& family, const QString& style) {
    return QFontDatabase::styles(family).isEmpty() ? style.contains(QLatin1String("Italic"))
                                                   : QFontDatabase::italic(family, style);
}

// What the pane's edits change: the settings and the selected patterns' looks.
constexpr std::uint32_t kDisplayEdit = velmora::Change::Settings | velmora::Change::Patterns;

// A button as wide as its title: the pane's rows fit the inspector's width.
QToolButton* smallButton(const QString& title, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

VLDisplayController::VLDisplayController(DisplayHost& window, QWidget* parent)
    : QWidget(parent), window_(window),
      editor_([this] { return window_ ? window_->selectedPatterns() : VLPattern::PatternList(); },
              [this] { return window_ ? window_->plotSpecs() : nullptr; },
              [this] {
                  if (window_) window_->documentEdited(kDisplayEdit);
              }) {
    setObjectName("displayPane");
    build();
    initFontMenu();
    updateFontDisplay();
    showRelevantPanes();
    updateControls();
    observeSelection();
}

VLDisplayController::~VLDisplayController() {
    if (popover_) popover_->setTargetObject(nullptr);
}

std::shared_ptr<VLPlotSpecs> VLDisplayController::plotSpecs() const {
    return window_ ? window_->plotSpecs() : nullptr;
}

platform::Color VLDisplayController::systemTextColor() const {
    return velmora::fromQColor(palette().color(QPalette::WindowText));
}

QCheckBox* VLDisplayController::specsCheckBox(const QString& title, bool (VLPlotSpecs::*get)() const,
                                              void (VLPlotSpecs::*set)(bool)) {
    auto* box = new QCheckBox(title, this);
    box->setObjectName(title);
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
        if (updating_ || !window_) return;
        velmora::DocumentEditor::Command command(window_->editor());
        if (auto specs = plotSpecs()) (specs.get()->*set)(on);
        window_->documentEdited(kDisplayEdit);
    });
    specsRefreshers_.emplace_back(box, [this, box, get] {
        if (auto specs = plotSpecs()) box->setChecked((specs.get()->*get)());
    });
    return box;
}

QWidget* VLDisplayController::colorRow(DisplayColor target, const QString& label, bool withReset) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* button = new TWColorButton(row);
    button->setObjectName(QString::fromLatin1(velmora::displayColorKey(target)));
    button->setToolTip(label);
    button->setFixedSize(44, 22);
    connect(button, &QAbstractButton::clicked, this, [this, target, button] { showColorPopover(target, button); });
    colorButtons_[target] = button;
    h->addWidget(button);
    if (withReset) {
        auto* reset = smallButton(tr("Reset"), row);
        reset->setObjectName(QString::fromLatin1(velmora::displayColorKey(target)) + QStringLiteral("Reset"));
        connect(reset, &QAbstractButton::clicked, this, [this, target] {
            switch (target) {
            case DisplayColor::Text:
                // Back to the palette's text colour: no colour of its own.
                fontColor_.reset();
                fontChanged();
                break;
            case DisplayColor::Curve: editor_.setColor(DisplayColor::Curve, systemTextColor()); break;
            case DisplayColor::Label: editor_.resetLabelColor(); break;
            default: break;
            }
            updateControls();
        });
        h->addWidget(reset);
    }
    h->addStretch(1);
    return row;
}

void VLDisplayController::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new TWListDisclosureColumn;
    column_->setObjectName("displayColumn");
    scroll_->setWidget(column_);
    velmora::letWheelScrollPane(scroll_);
    layout->addWidget(scroll_);
    for (DisplaySection s : kSections) sections_[s] = column_->addGroup(tr(velmora::displaySectionTitle(s)));

    // Display: the graph's text, legend, title, grid and background.
    QFormLayout* form = formIn(sections_[DisplaySection::Display]);
    fontNamePopup_ = new QComboBox(this);
    fontNamePopup_->setObjectName("fontNamePopup");
    fontNamePopup_->setMinimumContentsLength(12);
    fontNamePopup_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontStylePopup_ = new QComboBox(this);
    fontStylePopup_->setObjectName("fontStylePopup");
    fontSize_ = new QDoubleSpinBox(this);
    fontSize_->setObjectName("fontSize");
    fontSize_->setRange(4.0, 144.0);
    fontSize_->setDecimals(1);
    fontSize_->setSuffix(tr(" pt"));
    connect(fontNamePopup_, &QComboBox::activated, this, [this] {
        // A new family: its styles, the first one chosen.
        const QSignalBlocker block(fontStylePopup_);
        fontStylePopup_->clear();
        fontStylePopup_->addItems(stylesOf(fontNamePopup_->currentText()));
        fontChanged();
    });
    connect(fontStylePopup_, &QComboBox::activated, this, [this] { fontChanged(); });
    connect(fontSize_, &QDoubleSpinBox::editingFinished, this, [this] { fontChanged(); });
    form->addRow(tr("Font"), fontNamePopup_);
    form->addRow(tr("Style"), fontStylePopup_);
    form->addRow(tr("Size"), fontSize_);
    form->addRow(tr("Text colour"), colorRow(DisplayColor::Text, tr("Text colour"), true));
    form->addRow(QString(), specsCheckBox(tr("Legend"), &VLPlotSpecs::showLegend, &VLPlotSpecs::setShowLegend));
    form->addRow(QString(), specsCheckBox(tr("Plot title"), &VLPlotSpecs::showPlotTitle, &VLPlotSpecs::setShowPlotTitle));
    form->addRow(QString(), specsCheckBox(tr("Grid"), &VLPlotSpecs::showGrid, &VLPlotSpecs::setShowGrid));
    form->addRow(tr("Grid colour"), colorRow(DisplayColor::Grid, tr("Grid colour"), false));
    form->addRow(QString(), specsCheckBox(tr("Graph background"), &VLPlotSpecs::showGraphBackground,
                                          &VLPlotSpecs::setShowGraphBackground));
    form->addRow(tr("Background"), colorRow(DisplayColor::GraphBackground, tr("Graph background colour"), false));

    // Film: its colours and gamma.
    form = formIn(sections_[DisplaySection::Film]);
    filmType_ = new QComboBox(this);
    filmType_->setObjectName("filmType");
    for (const auto& [code, title] : std::vector<std::pair<int, const char*>>{
             {1, "Greyscale"}, {3, "Fire"}, {4, "Ice"}, {5, "Rainbow"}, {6, "Pattern colour"}})
        filmType_->addItem(tr(title), code);
    connect(filmType_, &QComboBox::activated, this, [this] {
        if (auto specs = plotSpecs()) specs->setFilmType(filmType_->currentData().toInt());
        if (window_) window_->documentEdited(kDisplayEdit);
    });
    filmGamma_ = new QDoubleSpinBox(this);
    filmGamma_->setObjectName("filmGamma");
    filmGamma_->setRange(0.1, 5.0);
    filmGamma_->setSingleStep(0.1);
    connect(filmGamma_, &QDoubleSpinBox::valueChanged, this, [this](double g) {
        if (updating_) return;
        if (auto specs = plotSpecs()) specs->setFilmGamma(g);
        if (window_) window_->documentEdited(kDisplayEdit);
    });
    form->addRow(tr("Colours"), filmType_);
    form->addRow(tr("Gamma"), filmGamma_);

    // Plot: the curves.
    form = formIn(sections_[DisplaySection::Plot]);
    form->addRow(tr("Curve colour"), colorRow(DisplayColor::Curve, tr("Curve colour"), true));
    form->addRow(QString(), specsCheckBox(tr("Logarithmic y axis"), &VLPlotSpecs::logarithmicYAxis,
                                          &VLPlotSpecs::setLogarithmicYAxis));

    // Graph options: the graph's tools.
    form = formIn(sections_[DisplaySection::GraphOptions]);
    form->addRow(QString(), specsCheckBox(tr("Cursor"), &VLPlotSpecs::showCursor, &VLPlotSpecs::setShowCursor));
    form->addRow(QString(), specsCheckBox(tr("Ruler"), &VLPlotSpecs::showRuler, &VLPlotSpecs::setShowRuler));
    form->addRow(QString(), specsCheckBox(tr("Peak tips"), &VLPlotSpecs::showPeakTips, &VLPlotSpecs::setShowPeakTips));
    form->addRow(QString(), specsCheckBox(tr("Loupe"), &VLPlotSpecs::showLoupe, &VLPlotSpecs::setShowLoupe));

    form = formIn(sections_[DisplaySection::PeakOverlay]);
    form->addRow(tr("Overlay colour"), colorRow(DisplayColor::PeakOverlay, tr("Peak overlay colour"), false));

    // Position and scale of the selected patterns.
    form = formIn(sections_[DisplaySection::PositionAndScale]);
    auto offsetRow = [this](QDoubleSpinBox*& spin, const char* name, bool x) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        spin = new QDoubleSpinBox(row);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(-1e9, 1e9);
        spin->setDecimals(4);
        // Room for everyday offsets; the whole range would ask for more than the pane has.
        spin->setMinimumWidth(96);
        QDoubleSpinBox* s = spin;
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, s, x] {
            if (updating_) return;
            if (x)
                editor_.setXOffset(s->value());
            else
                editor_.setYOffset(s->value());
        });
        auto* reset = smallButton(tr("Reset"), row);
        reset->setObjectName(QString::fromLatin1(name) + QStringLiteral("Reset"));
        connect(reset, &QAbstractButton::clicked, this, [this, x] {
            if (x)
                editor_.resetXOffset();
            else
                editor_.resetYOffset();
            updateControls();
        });
        h->addWidget(spin, 1);
        h->addWidget(reset);
        return row;
    };
    form->addRow(tr("x offset"), offsetRow(xOffset_, "xOffset", true));
    form->addRow(tr("y offset"), offsetRow(yOffset_, "yOffset", false));
    autoYScale_ = new QCheckBox(tr("Automatic y scale"), this);
    autoYScale_->setObjectName("autoSetYScale");
    connect(autoYScale_, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_ || !window_) return;
        HostPointer<DisplayHost> w = window_;
        editor_.setAutoSetYScale(
            on,
            [w](VLPattern& p) {
                if (w) w->autoSetYScaleForObservedPattern(p);
            },
            [w] { return w ? w->yMaxForAutoscaleY() : 0.0; });
    });
    form->addRow(QString(), autoYScale_);

    form = formIn(sections_[DisplaySection::Labels]);
    form->addRow(tr("Label colour"), colorRow(DisplayColor::Label, tr("Label colour"), true));
    // The whole row: the long title fits the inspector's width.
    form->addRow(specsCheckBox(tr("Hide overlapping labels"), &VLPlotSpecs::hideOverlappingLabels,
                               &VLPlotSpecs::setHideOverlappingLabels));

    form = formIn(sections_[DisplaySection::BackgroundOverlay]);
    form->addRow(tr("Background colour"),
                 colorRow(DisplayColor::BackgroundOverlay, tr("Background overlay colour"), false));

    // The display section starts open.
    sections_[DisplaySection::Display]->showContent();
}

void VLDisplayController::observeSelection() {
    if (!window_) return;
    // A change of the selection of any kind (mixtures too) re-applies the rules.
    observations_.push_back(window_->observeSelection(
        {"selectedCrystalPattern", "selectedObservedPattern", "selectedMixturePattern", "selectedPattern"},
        this, [this](const platform::PropertyChange& change) {
            if (change.prior) return;
            showRelevantPanes();
            updateControls();
        }));
    // Whatever changed the document (a menu, another pane, Undo), the pane shows it.
    observations_.push_back(window_->editor().subscribe([this](const velmora::DocumentChange& change) {
        // The graph's own state too: its cursor, ruler, loupe and peak-tip switches show here.
        if (!change.touches(velmora::Change::Settings | velmora::Change::Patterns | velmora::Change::Graph |
                            velmora::Change::Selection | velmora::Change::Restored))
            return;
        showRelevantPanes(); // film or graph mode
        updateFontDisplay();
        updateControls();
    }));
}

TWListDisclosureButton* VLDisplayController::sectionButton(DisplaySection section) const {
    const auto it = sections_.find(section);
    return it == sections_.end() ? nullptr : it->second;
}

QList<TWListDisclosureButton*> VLDisplayController::visibleDisclosureButtons() const {
    return column_->visibleDisclosureButtons();
}

TWColorButton* VLDisplayController::colorButton(DisplayColor target) const {
    const auto it = colorButtons_.find(target);
    return it == colorButtons_.end() ? nullptr : it->second;
}

void VLDisplayController::showRelevantPanes() {
    const auto specs = plotSpecs();
    const bool film = specs && specs->filmMode();
    const auto selection = window_ ? window_->selectedPatterns() : VLPattern::PatternList();
    for (DisplaySection s : kSections) sections_[s]->hide();
    for (DisplaySection s : velmora::relevantDisplaySections(selection, film)) sections_[s]->show();
}

void VLDisplayController::initFontMenu() {
    QStringList families = QFontDatabase::families();
    if (families.isEmpty()) {
        showFontsError(QStringLiteral("There was a problem building a list of fonts for your system - please check "
                                      "your active fonts for possible corruption."));
        return;
    }
    std::sort(families.begin(), families.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    fontNamePopup_->clear();
    fontNamePopup_->addItems(families);
    // The open list shows each family in its own face.
    for (int i = 0; i < families.size(); ++i) {
        QFont f(families[i]);
        f.setPointSizeF(12.0);
        fontNamePopup_->setItemData(i, f, Qt::FontRole);
    }
}

void VLDisplayController::showFontsError(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Fonts Error"), QStringLiteral("Fonts Error"), QMessageBox::Ok, this);
    box.setInformativeText(message);
    box.exec();
}

void VLDisplayController::updateFontDisplay() {
    const auto specs = plotSpecs();
    if (!specs) {
        qWarning("The display pane has no plot settings to show");
        return;
    }
    updating_ = true;
    const platform::TextAttributes a = specs->textAttributes();
    fontColor_ = a.color;
    const QString family = a.fontName.empty() ? QApplication::font().family() : velmora::toQString(a.fontName);
    int index = fontNamePopup_->findText(family, Qt::MatchFixedString);
    if (index < 0) {
        // A family this system lacks keeps its name in the list.
        fontNamePopup_->addItem(family);
        index = fontNamePopup_->count() - 1;
    }
    fontNamePopup_->setCurrentIndex(index);
    fontStylePopup_->clear();
    const QStringList styles = stylesOf(family);
    fontStylePopup_->addItems(styles);
    int style = -1;
    for (int i = 0; i < styles.size(); ++i) {
        if (styleIsBold(family, styles[i]) == a.bold && styleIsItalic(family, styles[i]) == a.italic) {
            style = i;
            break;
        }
    }
    fontStylePopup_->setCurrentIndex(style);
    fontSize_->setValue(a.fontSize > 0 ? a.fontSize : 12.0);
    updating_ = false;
    if (auto* b = colorButton(DisplayColor::Text)) b->setColor(velmora::toQColor(fontColor_.value_or(systemTextColor())));
}

platform::TextAttributes VLDisplayController::displayedTextAttributes() const {
    platform::TextAttributes a;
    if (const auto specs = plotSpecs()) a = specs->textAttributes();
    const QString family = fontNamePopup_->currentText();
    a.fontName = family == QApplication::font().family() ? std::string() : velmora::toStdString(family);
    const QString style = fontStylePopup_->currentText();
    // A style that no member of the family has: the family's plain face.
    const bool known = stylesOf(family).contains(style);
    a.bold = known && styleIsBold(family, style);
    a.italic = known && styleIsItalic(family, style);
    a.fontSize = fontSize_->value();
    a.color = fontColor_;
    return a;
}

void VLDisplayController::fontChanged() {
    if (updating_) return;
    if (auto specs = plotSpecs()) specs->setTextAttributes(displayedTextAttributes());
    if (window_) window_->documentEdited(kDisplayEdit);
    updateFontDisplay();
}

void VLDisplayController::handleFontChanged() {
    updateFontDisplay();
}

void VLDisplayController::showColorPopover(DisplayColor target, QWidget* sender) {
    const std::string key = velmora::displayColorKey(target);
    if (isOptionKeyDown()) {
        if (const auto c = TWColorPopoverController::chooseColor(colorForKey(key).value_or(Qt::black), this))
            setColorForKey(key, c->toRgb());
        return;
    }
    if (!popover_) popover_ = new TWColorPopoverController(this);
    popover_->setTargetObject(this);
    popover_->setTargetColorKey(key);
    popover_->setTargetOpacityKey(velmora::displayOpacityKey(target));
    popover_->showRelativeTo(sender);
}

std::optional<QColor> VLDisplayController::colorForKey(const std::string& key) const {
    DisplayColor target;
    if (!velmora::displayColorForKey(key, &target)) return std::nullopt;
    if (target == DisplayColor::Text) return velmora::toQColor(fontColor_.value_or(systemTextColor()));
    return velmora::toQColor(editor_.color(target, systemTextColor()));
}

void VLDisplayController::setColorForKey(const std::string& key, const QColor& color) {
    DisplayColor target;
    if (!velmora::displayColorForKey(key, &target)) return;
    const platform::Color c = velmora::fromQColor(color.toRgb());
    if (target == DisplayColor::Text) {
        fontColor_ = c;
        fontChanged();
    } else {
        editor_.setColor(target, c);
    }
    updateControls();
}

std::optional<double> VLDisplayController::numberForKey(const std::string& key) const {
    DisplayColor target;
    if (!velmora::displayColorForOpacityKey(key, &target)) return std::nullopt;
    const bool hasPattern = target == DisplayColor::PeakOverlay
                                ? editor_.firstSelectedCrystalPattern() != nullptr
                                : editor_.firstSelectedObservedPattern() != nullptr;
    if (!hasPattern) return std::nullopt;
    return editor_.color(target, systemTextColor()).alpha;
}

void VLDisplayController::setNumberForKey(const std::string& key, double value) {
    DisplayColor target;
    if (!velmora::displayColorForOpacityKey(key, &target) || !numberForKey(key)) return;
    editor_.setOpacity(target, value);
    updateControls();
}

void VLDisplayController::updateControls() {
    updating_ = true;
    for (auto& [box, refresh] : specsRefreshers_) refresh();
    if (const auto specs = plotSpecs()) {
        filmType_->setCurrentIndex(std::max(0, filmType_->findData(specs->filmType())));
        filmGamma_->setValue(specs->filmGamma());
    }
    for (auto& [target, button] : colorButtons_) {
        if (target == DisplayColor::Text) continue;
        button->setColor(velmora::toQColor(editor_.color(target, systemTextColor())));
    }
    if (auto* b = colorButton(DisplayColor::Text)) b->setColor(velmora::toQColor(fontColor_.value_or(systemTextColor())));
    const auto first = editor_.firstSelectedPattern();
    xOffset_->setEnabled(first != nullptr);
    yOffset_->setEnabled(first != nullptr);
    xOffset_->setValue(first ? first->xOffset() : 0.0);
    yOffset_->setValue(first ? first->yOffset() : 0.0);
    const auto observed = editor_.firstSelectedObservedPattern();
    autoYScale_->setEnabled(observed != nullptr);
    autoYScale_->setChecked(observed && observed->autoSetYScale());
    updating_ = false;
}

void VLDisplayController::changeEvent(QEvent* event) {
    // The text colour of its own absent, the swatch shows the palette's.
    if (event->type() == QEvent::PaletteChange) updateControls();
    QWidget::changeEvent(event);
}
