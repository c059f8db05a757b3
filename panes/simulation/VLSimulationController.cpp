#include "panes/simulation/VLSimulationController.h"

#include "core/Constants.h"
#include "core/PlotCodes.h"
#include "core/SpacegroupTables.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "document/PatternTree.h"
#include "document/SettingSheetValues.h"
#include "panes/simulation/SimulationHost.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "widgets/PaneWheel.h"
#include "widgets/binding/VLBindings.h"
#include "widgets/binding/VLSiteCoordinateField.h"
#include "widgets/controls/TaggedTextDelegate.h"
#include "widgets/disclosure/TWListDisclosureBox.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "widgets/disclosure/TWListDisclosureColumn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

using velmora::CellGroup;
using velmora::CellParameters;

namespace {

constexpr const char* kAngstrom = " \u00c5";
constexpr const char* kDegree = "\u00b0";
constexpr int kNarrowestField = 64;

// `field` is a plain number field unless given.
QDoubleSpinBox* numberField(const char* name, int decimals, double step, const QString& suffix = {},
                            QDoubleSpinBox* field = nullptr) {
    if (!field) field = new QDoubleSpinBox;
    field->setObjectName(name);
    field->setDecimals(decimals);
    // A range of few digits keeps the fields narrow; checks refuse what the model cannot take.
    field->setRange(-velmora::kLargestFieldValue, velmora::kLargestFieldValue);
    // Blank while there is no object to show (the value sits at the minimum).
    field->setSpecialValueText(QStringLiteral(" "));
    field->setSingleStep(step);
    field->setKeyboardTracking(false);
    field->setAccelerated(true);
    // The field shrinks with the pane rather than sizing itself by its range.
    field->setMinimumWidth(kNarrowestField);
    if (!suffix.isEmpty()) field->setSuffix(suffix);
    return field;
}

// A form that fits the inspector's width: a field that has no room beside
// its label goes under it.
QFormLayout* paneForm(QWidget* parent = nullptr) {
    auto* form = new QFormLayout(parent);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QPushButton* smallButton(const QString& title, const char* name) {
    auto* b = new QPushButton(title);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

template <class T>
std::function<T*()> ownerOf(std::function<std::shared_ptr<T>()> current) {
    return [current] { return current().get(); };
}

} // namespace

VLSimulationController::VLSimulationController(SimulationHost& window, QObject* parent)
    : QObject(parent), window_(window) {
    bindings_ = new VLBindings(this);
    bindings_->setEditNoted([this] { noteEdit(); });
    // A field's edit, its recomputation and its note are one command.
    bindings_->setEditRunner([this](const std::function<void()>& edit) {
        ownEdit_ = true;
        {
            velmora::DocumentEditor::Command command(window_.editor());
            edit();
        }
        ownEdit_ = false;
    });
    replotTimer_.setSingleShot(true);
    replotTimer_.setInterval(kFullPassDelayMilliseconds);
    connect(&replotTimer_, &QTimer::timeout, this, [this] {
        if (replotTimerRunsDiffraction_)
            fullRecalculateDiffraction();
        else
            fullRecalculateProfile();
    });
    buildView();

    auto& center = platform::NotificationCenter::defaultCenter();
    observations_.push_back(
        window_.editor().subscribe([this](const velmora::DocumentChange& change) { showChange(change); }));
    observations_.push_back(center.addObserver(VLSite::kSiteChangedNotification, nullptr,
                                               [this](const platform::Notification& n) {
                                                   if (n.object == selectedSite().get()) fillOccupantTable();
                                               }));
    updatePeakWidthFromPlotSpecs();
    selectionChanged();
}

VLSimulationController::~VLSimulationController() {
    replotTimer_.stop();
    observations_.clear();
}

std::shared_ptr<VLPlotSpecs> VLSimulationController::plotSpecs() const {
    return window_.plotSpecs();
}

std::shared_ptr<VLCrystal> VLSimulationController::currentCrystal() const {
    auto pattern = curCrystalPattern();
    return pattern ? pattern->crystal() : nullptr;
}

VLPattern::PatternList VLSimulationController::selection() const {
    velmora::DocumentModel* document = window_.documentModel();
    return document ? velmora::PatternTree(*document).selectedPatterns() : VLPattern::PatternList{};
}

void VLSimulationController::noteEdit() {
    if (!window_.documentModel()) return;
    const bool wasOwn = ownEdit_;
    ownEdit_ = true;
    window_.documentEdited(velmora::Change::Settings | velmora::Change::Crystal | velmora::Change::Patterns);
    ownEdit_ = wasOwn;
}

void VLSimulationController::showChange(const velmora::DocumentChange& change) {
    namespace Change = velmora::Change;
    if (ownEdit_) return;
    if (change.touches(Change::Restored)) {
        rebindAfterRestore();
        handleSimulationTypeChanged();
        return;
    }
    // Another pattern chosen: the pane shows it as newly selected.
    if (change.touches(Change::Selection)) selectionChanged();
    if (change.edit && change.touches(Change::Crystal) && change.subject &&
        change.subject == currentCrystal().get())
        handleCrystalChanged(change.subject);
    if (change.touches(Change::Settings)) handleSimulationTypeChanged();
    if (change.touches(Change::Crystal | Change::Patterns | Change::List)) {
        bindings_->refresh();
        fillMixtureTable();
    }
}

// ---- view --------------------------------------------------------------------------------------------

QWidget* VLSimulationController::addSection(Section s, const QString& title, const char* name, bool open) {
    TWListDisclosureButton* button = column_->addGroup(title);
    button->setObjectName(QString(name) + "Button");
    QWidget* content = button->contentBox();
    content->setObjectName(name);
    if (open) button->showContent();
    sections_[s] = {button, content};
    return content;
}

bool VLSimulationController::isSectionShown(Section s) const {
    return !sections_[s].button->isGroupHidden();
}

bool VLSimulationController::isSectionOpen(Section s) const {
    return isSectionShown(s) && sections_[s].button->contentVisible();
}

void VLSimulationController::toggleSection(Section s) {
    sections_[s].button->toggleContent();
}

std::vector<TWListDisclosureButton*> VLSimulationController::visibleDisclosureButtons() const {
    const QList<TWListDisclosureButton*> shown = column_->visibleDisclosureButtons();
    return {shown.begin(), shown.end()};
}

int VLSimulationController::instrumentSection() const {
    for (Section s : {InstrumentCW, InstrumentEDX, InstrumentTOF, InstrumentTEM})
        if (isSectionShown(s)) return s;
    return -1;
}

void VLSimulationController::buildView() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("simulationPane");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The sections fit the inspector's width; only the height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new TWListDisclosureColumn;
    buildInstrumentSections();
    buildSampleSections();
    buildCellSection();
    buildSiteSection();
    buildMeasuredSections();
    scroll->setWidget(column_);
    velmora::letWheelScrollPane(scroll);
    view_ = scroll;
    bindings_->refresh();
}

void VLSimulationController::buildInstrumentSections() {
    auto specs = [this] { return plotSpecs(); };
    auto owner = ownerOf<VLPlotSpecs>(specs);
    using velmora::checkWavelength;
    auto wavelengthCheck = [](double v) { return checkWavelength(v); };
    // A new wavelength moves the peaks and changes the Lorentz-polarisation factor and the
    // reflexions in reach: the patterns are recalculated, as the Wavelength sheet does.
    auto recalculate = [this] { wavelengthChanged(); };
    auto reprofile = [this] { window_.reprofileAndReplot(); };

    // Peak shape, eta and width rows, shared by the four instruments.
    auto addProfileRows = [&](QFormLayout* form, int index, const char* suffix) {
        auto* shape = new QComboBox;
        shape->setObjectName(QString("profileType") + suffix);
        shape->addItem(tr("Gaussian"), VLProfileType::Gaussian);
        shape->addItem(tr("Lorentzian"), VLProfileType::Lorentzian);
        shape->addItem(tr("Pseudo-Voigt"), VLProfileType::PseudoVoigt);
        shape->addItem(tr("Delta"), VLProfileType::Delta);
        bindings_->bindChoice(shape, boundProperty(owner, "profileType", &VLPlotSpecs::profileType, &VLPlotSpecs::setProfileType),
                              {nullptr, {}, [this] { peakProfileChanged(); }});
        form->addRow(tr("Peak shape:"), shape);
        auto* eta = numberField((QString("eta") + suffix).toUtf8().constData(), 3, 0.05);
        eta->setRange(0.0, 1.0);
        eta->setSpecialValueText({});
        bindings_->bindNumber(eta, boundProperty(owner, "eta", &VLPlotSpecs::eta, &VLPlotSpecs::setEta),
                              {nullptr, {}, reprofile});
        // η counts only for the pseudo-Voigt shape.
        bindings_->bindEnabled(
            eta, boundProperty(owner, "profileType", &VLPlotSpecs::profileType, &VLPlotSpecs::setProfileType),
            velmora::findValueTransformer("VLProfileTypeIsPseudoVoigt"));
        form->addRow(tr("Eta:"), eta);
        auto* width = numberField((QString("peakWidth") + suffix).toUtf8().constData(), 4, 0.001);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString("peakWidthSlider") + suffix);
        slider->setRange(0, 1000);
        peakWidthFields_[index] = width;
        peakWidthSliders_[index] = slider;
        connect(width, &QDoubleSpinBox::valueChanged, this, [this, width](double v) {
            if (auto problem = velmora::checkPeakWidth(v)) {
                const QSignalBlocker b(width);
                width->setValue(peakWidth_);
                VLBindings::alert()(problem->message, problem->info);
                return;
            }
            peakWidthChanged(v);
            noteEdit();
        });
        connect(slider, &QSlider::valueChanged, this, [this, slider](int step) {
            // A square-root scale gives the narrow widths room.
            const double t = static_cast<double>(step) / slider->maximum();
            peakWidthChanged(minPeakWidth_ + (maxPeakWidth_ - minPeakWidth_) * t * t);
            noteEdit();
        });
        form->addRow(tr("Width (FWHM):"), width);
        form->addRow(QString(), slider);
    };

    // Constant wavelength.
    {
        auto* form = paneForm(addSection(InstrumentCW, tr("Constant Wavelength"), "instrumentCW", true));
        auto* radiation = new QComboBox;
        radiation->setObjectName("radiationType");
        radiation->addItem(tr("X-rays"), VLSimulationType::ConstantWavelengthXRay);
        radiation->addItem(tr("Neutrons"), VLSimulationType::ConstantWavelengthNeutron);
        bindings_->bindChoice(radiation,
                              {[this]() -> platform::PropertyObservable* { return plotSpecs().get(); },
                               "simulationType",
                               [](platform::PropertyObservable& o) {
                                   return static_cast<double>(static_cast<VLPlotSpecs&>(o).simulationType());
                               },
                               // The window's command changes the type (axis, notification).
                               [this](platform::PropertyObservable&, double v) {
                                   window_.setSimulationType(static_cast<int>(v));
                               }});
        form->addRow(tr("Radiation:"), radiation);
        auto* lambda = numberField("lambda", 5, 0.0001, kAngstrom);
        bindings_->bindNumber(lambda, boundProperty(owner, "lambda", &VLPlotSpecs::lambda, &VLPlotSpecs::setLambda),
                              {nullptr, wavelengthCheck, recalculate});
        auto* presets = new QToolButton;
        presets->setObjectName("anodePresets");
        presets->setText(tr("Anode"));
        presets->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(presets);
        for (const char* anode : velmora::anodeNames()) {
            QAction* item = menu->addAction(QString::fromLatin1(anode));
            item->setObjectName(QString("anode") + anode);
            connect(item, &QAction::triggered, this, [this, item] { applyRadiationPreset(item->text()); noteEdit(); });
        }
        presets->setMenu(menu);
        // Room for the whole wavelength: without it the row goes under its label.
        lambda->setMinimumWidth(2 * kNarrowestField);
        auto* lambdaRow = new QHBoxLayout;
        lambdaRow->addWidget(lambda, 1);
        lambdaRow->addWidget(presets);
        form->addRow(tr("Wavelength K\u03b11:"), lambdaRow);
        auto* mono = new QCheckBox(tr("Monochromatic (K\u03b11 only)"));
        mono->setObjectName("monochromatic");
        bindings_->bindFlag(mono, boundProperty(owner, "monochromatic", &VLPlotSpecs::monochromatic, &VLPlotSpecs::setMonochromatic),
                            {nullptr, {}, recalculate});
        form->addRow(QString(), mono);
        auto* lambda2 = numberField("lambda2", 5, 0.0001, kAngstrom);
        bindings_->bindNumber(lambda2, boundProperty(owner, "lambda2", &VLPlotSpecs::lambda2, &VLPlotSpecs::setLambda2),
                              {nullptr, wavelengthCheck, recalculate});
        form->addRow(tr("Wavelength K\u03b12:"), lambda2);
        auto* ratio = numberField("lambdaRatio", 3, 0.1);
        bindings_->bindNumber(ratio, boundProperty(owner, "lambdaRatio", &VLPlotSpecs::lambdaRatio, &VLPlotSpecs::setLambdaRatio),
                              {nullptr, [](double v) -> std::optional<velmora::InputProblem> {
                                   if (v > 0.0 && std::isfinite(v)) return std::nullopt;
                                   return velmora::InputProblem{"Invalid intensity ratio!", "Please enter a ratio greater than 0."};
                               }, recalculate});
        form->addRow(tr("Ratio K\u03b11/K\u03b12:"), ratio);
        // The second line counts only when the switch is off.
        for (QWidget* second : {static_cast<QWidget*>(lambda2), static_cast<QWidget*>(ratio)})
            bindings_->bindEnabled(second,
                                   boundProperty(owner, "monochromatic", &VLPlotSpecs::monochromatic,
                                                 &VLPlotSpecs::setMonochromatic),
                                   velmora::findValueTransformer("TWValueIsZero"));
        addProfileRows(form, 0, "CW");
    }
    // The detector's θ of the energy-dispersive and time-of-flight instruments, in radians.
    const auto detectorAngle = [](double v) -> std::optional<velmora::InputProblem> {
        if (v > 0.0 && v < velmora::kPi / 2.0) return std::nullopt;
        return velmora::InputProblem{"Invalid detector angle!", "Please enter a two-theta angle between 0 and 180 degrees."};
    };
    // Energy-dispersive X-rays: the detector's 2θ (stored as θ in radians).
    {
        auto* form = paneForm(addSection(InstrumentEDX, tr("Energy-Dispersive X-rays"), "instrumentEDX"));
        auto* theta = numberField("thetaEDX", 3, 0.1, kDegree);
        bindings_->bindNumber(theta, boundProperty(owner, "thetaEDX", &VLPlotSpecs::thetaEDX, &VLPlotSpecs::setThetaEDX),
                              {velmora::findValueTransformer("VLThetaRadiansToTwoThetaDegrees"),
                               detectorAngle,
                               [this] { instrumentChanged(); }});
        form->addRow(tr("Detector 2\u03b8:"), theta);
        addProfileRows(form, 1, "EDX");
    }
    // Time of flight.
    {
        auto* form = paneForm(addSection(InstrumentTOF, tr("Time of Flight"), "instrumentTOF"));
        auto* theta = numberField("thetaTOF", 3, 0.1, kDegree);
        bindings_->bindNumber(theta, boundProperty(owner, "thetaTOF", &VLPlotSpecs::thetaTOF, &VLPlotSpecs::setThetaTOF),
                              {velmora::findValueTransformer("VLThetaRadiansToTwoThetaDegrees"),
                               detectorAngle,
                               [this] { instrumentChanged(); }});
        form->addRow(tr("Detector 2\u03b8:"), theta);
        auto* distance = numberField("distanceTOF", 3, 0.5, " m");
        bindings_->bindNumber(distance, boundProperty(owner, "distanceTOF", &VLPlotSpecs::distanceTOF, &VLPlotSpecs::setDistanceTOF),
                              {nullptr, [](double v) -> std::optional<velmora::InputProblem> {
                                   if (v > 0.0 && std::isfinite(v)) return std::nullopt;
                                   return velmora::InputProblem{"Invalid flight path!", "Please enter a distance greater than 0."};
                               }, [this] { instrumentChanged(); }});
        form->addRow(tr("Flight path:"), distance);
        auto* resolution = numberField("resolutionTOF", 5, 0.0001);
        auto resolutionProperty = boundProperty(owner, "resolutionTOF", &VLPlotSpecs::resolutionTOF,
                                                &VLPlotSpecs::setResolutionTOF);
        bindings_->bindNumber(
            resolution, resolutionProperty,
            {nullptr, [](double v) { return velmora::checkPeakWidth(v); }, reprofile});
        form->addRow(tr("Resolution \u0394t/t:"), resolution);
        // The slider covers 0.00001 to 0.01 on a square-root scale.
        auto* resolutionSlider = new QSlider(Qt::Horizontal);
        resolutionSlider->setObjectName("resolutionTOFSlider");
        bindings_->bindSlider(resolutionSlider, 0.0, 1.0, resolutionProperty,
                              {velmora::findValueTransformer("VLResolutionSliderTransformer"), {}, reprofile});
        form->addRow(QString(), resolutionSlider);
        addProfileRows(form, 2, "TOF");
    }
    // Electrons.
    {
        auto* form = paneForm(addSection(InstrumentTEM, tr("Electron Diffraction"), "instrumentTEM"));
        auto* lambda = numberField("lambdaTEM", 6, 0.0001, kAngstrom);
        bindings_->bindNumber(lambda, boundProperty(owner, "lambdaTEM", &VLPlotSpecs::lambdaTEM, &VLPlotSpecs::setLambdaTEM),
                              {nullptr, wavelengthCheck, recalculate});
        form->addRow(tr("Wavelength:"), lambda);
        addProfileRows(form, 3, "TEM");
    }
}

void VLSimulationController::buildSampleSections() {
    auto crystalOwner = ownerOf<VLCrystal>([this] { return currentCrystal(); });
    {
        auto* form = paneForm(addSection(Sample, tr("Sample"), "sample"));
        auto* size = numberField("particleSize", 0, 10.0, kAngstrom);
        size->setRange(5.0, 10000.0);
        size->setSpecialValueText({});
        auto* sizeSlider = new QSlider(Qt::Horizontal);
        sizeSlider->setObjectName("particleSizeSlider");
        auto sizeProperty = boundProperty(crystalOwner, "particleSize", &VLCrystal::particleSize, &VLCrystal::setParticleSize);
        bindings_->bindNumber(size, sizeProperty, {nullptr, {}, [this] { sampleChanged(); }});
        bindings_->bindSlider(sizeSlider, 0.0, 1.0, sizeProperty,
                              {velmora::findValueTransformer("ParticleSizeSliderTransformer"), {}, [this] { sampleChanged(); }});
        form->addRow(tr("Crystallite size:"), size);
        form->addRow(QString(), sizeSlider);
        auto* strain = numberField("strain", 4, 0.001);
        strain->setRange(0.0, 0.1);
        strain->setSpecialValueText({});
        auto* strainSlider = new QSlider(Qt::Horizontal);
        strainSlider->setObjectName("strainSlider");
        auto strainProperty = boundProperty(crystalOwner, "strain", &VLCrystal::strain, &VLCrystal::setStrain);
        bindings_->bindNumber(strain, strainProperty, {nullptr, {}, [this] { sampleChanged(); }});
        bindings_->bindSlider(strainSlider, 0.0, 1.0, strainProperty,
                              {velmora::findValueTransformer("StrainSliderTransformer"), {}, [this] { sampleChanged(); }});
        form->addRow(tr("Strain:"), strain);
        form->addRow(QString(), strainSlider);
    }
    {
        auto* form = paneForm(addSection(Orientation, tr("Preferred Orientation"), "orientation"));
        auto* use = new QCheckBox(tr("March\u2013Dollase texture"));
        use->setObjectName("usePreferredOrientation");
        bindings_->bindFlag(use, boundProperty(crystalOwner, "usePreferredOrientation", &VLCrystal::usePreferredOrientation,
                                               &VLCrystal::setUsePreferredOrientation),
                            {nullptr, {}, [this] { preferredOrientationChanged(); }});
        form->addRow(QString(), use);
        auto* hkl = new QHBoxLayout;
        const char* names[3] = {"orientationH", "orientationK", "orientationL"};
        double (VLCrystal::*getters[3])() const = {&VLCrystal::preferredOrientationHValue, &VLCrystal::preferredOrientationKValue,
                                                   &VLCrystal::preferredOrientationLValue};
        void (VLCrystal::*setters[3])(double) = {&VLCrystal::setPreferredOrientationHValue, &VLCrystal::setPreferredOrientationKValue,
                                                 &VLCrystal::setPreferredOrientationLValue};
        for (int i = 0; i < 3; ++i) {
            auto* f = numberField(names[i], 0, 1.0);
            f->setRange(-99, 99);
            f->setSpecialValueText({});
            bindings_->bindNumber(f, boundProperty(crystalOwner, "preferredOrientationVector", getters[i], setters[i]),
                                  {nullptr, {}, [this] { preferredOrientationChanged(); }});
            hkl->addWidget(f);
        }
        form->addRow(tr("Direction h k l:"), hkl);
        auto* amount = numberField("preferredOrientationAmount", 3, 0.05);
        amount->setRange(0.01, 10.0);
        amount->setSpecialValueText({});
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName("preferredOrientationSlider");
        auto amountProperty = boundProperty(crystalOwner, "preferredOrientationAmount", &VLCrystal::preferredOrientationAmount,
                                            &VLCrystal::setPreferredOrientationAmount);
        bindings_->bindNumber(amount, amountProperty, {nullptr, {}, [this] { preferredOrientationSliderChanged(); }});
        bindings_->bindSlider(slider, 0.01, 2.0, amountProperty, {nullptr, {}, [this] { preferredOrientationSliderChanged(); }});
        // The field holds the amount: the March–Dollase r is 1 − amount.
        amount->setToolTip(tr("The texture's amount; the March\u2013Dollase r is 1 \u2212 amount"));
        form->addRow(tr("Amount (1 \u2212 r):"), amount);
        form->addRow(QString(), slider);
    }
}

void VLSimulationController::buildCellSection() {
    auto* content = addSection(UnitCell, tr("Unit Cell"), "unitCell", true);
    auto* form = paneForm(content);
    auto crystalOwner = ownerOf<VLCrystal>([this] { return currentCrystal(); });
    crystalSystemLabel_ = new QLabel;
    crystalSystemLabel_->setObjectName("crystalSystem");
    form->addRow(tr("System:"), crystalSystemLabel_);
    auto* preserve = new QCheckBox(tr("Keep the lattice's symmetry"));
    preserve->setObjectName("preserveUnitCellSymmetry");
    preserve->setChecked(true);
    connect(preserve, &QCheckBox::toggled, this, [this](bool on) {
        preserveUnitCellSymmetry_ = on;
        preserveUnitCellSymmetryChanged();
    });
    form->addRow(QString(), preserve);
    struct Row {
        const char* key;
        const char* label;
        double (VLCrystal::*get)() const;
        void (VLCrystal::*set)(double);
        bool angle;
    };
    const Row rows[6] = {
        {"a", "a:", &VLCrystal::a, &VLCrystal::setA, false},
        {"b", "b:", &VLCrystal::b, &VLCrystal::setB, false},
        {"c", "c:", &VLCrystal::c, &VLCrystal::setC, false},
        {"alpha", "\u03b1:", &VLCrystal::alpha, &VLCrystal::setAlpha, true},
        {"beta", "\u03b2:", &VLCrystal::beta, &VLCrystal::setBeta, true},
        {"gamma", "\u03b3:", &VLCrystal::gamma, &VLCrystal::setGamma, true},
    };
    for (int i = 0; i < 6; ++i) {
        const Row& r = rows[i];
        auto* field = numberField(r.key, r.angle ? 3 : 5, r.angle ? 0.1 : 0.001, r.angle ? QString(kDegree) : QString(kAngstrom));
        std::function<void()> action;
        if (i == velmora::GroupA)
            action = [this] { unitCellAChanged(); };
        else if (i == velmora::GroupAlpha)
            action = [this] { unitCellAlphaChanged(); };
        else
            action = [this] { unitCellChanged(); };
        bindings_->bindNumber(field, boundProperty(crystalOwner, r.key, r.get, r.set),
                              {nullptr,
                               r.angle ? std::function<std::optional<velmora::InputProblem>(double)>(
                                             [](double v) { return velmora::checkCellAngle(v); })
                                       : [](double v) { return velmora::checkCellLength(v); },
                               action});
        auto* label = new QLabel(QString::fromUtf8(r.label));
        cellGroups_[i] = {field, label};
        form->addRow(label, field);
    }
    auto* volume = numberField("volume", 3, 1.0, QString::fromUtf8(" \u00c5\u00b3"));
    volume->setRange(-1e7, 1e7); // large framework cells
    bindings_->bindNumber(volume, boundProperty(crystalOwner, "volume", &VLCrystal::volume, &VLCrystal::setVolume),
                          {nullptr, [](double v) { return velmora::checkCellVolume(v); }, [this] { volumeChanged(); }});
    form->addRow(tr("Volume:"), volume);
    auto* restore = smallButton(tr("Restore"), "restoreUnitCell");
    restore->setToolTip(tr("The cell as it was when the pattern was selected"));
    connect(restore, &QPushButton::clicked, this, [this] { restoreUnitCell(); noteEdit(); });
    form->addRow(QString(), restore);
}

void VLSimulationController::buildSiteSection() {
    auto* content = addSection(SiteOccupancy, tr("Sites"), "siteOccupancy", true);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = paneForm();
    siteChoice_ = new QComboBox;
    siteChoice_->setObjectName("siteChoice");
    // Long site labels do not widen the pane.
    siteChoice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    siteChoice_->setMinimumContentsLength(6);
    connect(siteChoice_, &QComboBox::activated, this, [this](int index) { setSelectedSiteWithIndex(index); });
    form->addRow(tr("Site:"), siteChoice_);
    auto siteOwner = [this]() -> platform::PropertyObservable* { return selectedSite().get(); };
    auto* position = new QHBoxLayout;
    const char* names[3] = {"siteX", "siteY", "siteZ"};
    for (int i = 0; i < 3; ++i) {
        // Fractions may be typed: 1/3 is a third.
        auto* f = numberField(names[i], 10, 0.01, {}, new VLSiteCoordinateField);
        bindings_->bindNumber(f,
                              {siteOwner, std::string(1, "xyz"[i]),
                               [i](platform::PropertyObservable& o) {
                                   auto& s = static_cast<VLSite&>(o);
                                   return i == 0 ? s.x : i == 1 ? s.y : s.z;
                               },
                               [i](platform::PropertyObservable& o, double v) {
                                   auto& s = static_cast<VLSite&>(o);
                                   if (i == 0) s.setX(v);
                                   else if (i == 1) s.setY(v);
                                   else s.setZ(v);
                               }},
                              {nullptr, {}, [this] { siteChanged(); }});
        position->addWidget(f);
    }
    form->addRow(tr("Position x y z:"), position);
    auto* uIso = numberField("siteUIso", 5, 0.001, QString::fromUtf8(" \u00c5\u00b2"));
    bindings_->bindNumber(uIso,
                          {siteOwner, "thermalEllipsoid",
                           [](platform::PropertyObservable& o) {
                               const auto& e = static_cast<VLSite&>(o).thermalEllipsoid();
                               return e ? e->uIso() : 0.0;
                           },
                           [](platform::PropertyObservable& o, double v) {
                               auto& site = static_cast<VLSite&>(o);
                               const auto& e = site.thermalEllipsoid();
                               // An anisotropic tensor is edited in the crystal sheet.
                               if (e && e->isAnisotropic()) return;
                               site.setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(v));
                           }},
                          {nullptr, [](double v) -> std::optional<velmora::InputProblem> {
                               if (v >= 0.0 && std::isfinite(v)) return std::nullopt;
                               return velmora::InputProblem{"Invalid displacement!", "Please enter a Uiso of 0 or more."};
                           }, [this] { siteChanged(); }});
    form->addRow(tr("Displacement Uiso:"), uIso);
    layout->addLayout(form);

    occupantTable_ = new QTableWidget(0, 2);
    occupantTable_->setObjectName("occupantTable");
    occupantTable_->setHorizontalHeaderLabels({tr("Element"), tr("Occupancy")});
    // Both columns share the pane's width: none runs out of sight.
    occupantTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    occupantTable_->verticalHeader()->hide();
    occupantTable_->setMinimumHeight(90);
    occupantTable_->setMaximumHeight(130);
    connect(occupantTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        auto site = selectedSite();
        if (fillingTables_ || !site) return;
        const auto& occupants = site->occupants();
        if (item->row() < 0 || static_cast<std::size_t>(item->row()) >= occupants.size()) return;
        const auto& occupant = occupants[static_cast<std::size_t>(item->row())];
        if (item->column() == 0) {
            const std::string symbol = item->text().trimmed().toStdString();
            if (!symbol.empty()) occupant->setSymbol(symbol);
        } else {
            bool ok = false;
            const double v = item->text().toDouble(&ok);
            if (ok && v >= 0.0 && v <= 1.0) occupant->setOccupancy(v);
            else VLBindings::alert()("Invalid occupancy!", "Please enter an occupancy from 0 to 1.");
        }
        fillOccupantTable();
        siteChanged();
        noteEdit();
    });
    layout->addWidget(occupantTable_);
    auto* buttons = new QHBoxLayout;
    auto* add = smallButton(tr("Add"), "addSiteOccupant");
    auto* equal = smallButton(tr("Equalize"), "equalizeOccupancies");
    auto* zero = smallButton(tr("Zero"), "zeroOccupancies");
    connect(add, &QPushButton::clicked, this, [this] { addSiteOccupant(); noteEdit(); });
    connect(equal, &QPushButton::clicked, this, [this] { equalizeOccupancies(); noteEdit(); });
    connect(zero, &QPushButton::clicked, this, [this] { zeroOccupancies(); noteEdit(); });
    buttons->addWidget(add);
    buttons->addWidget(equal);
    buttons->addWidget(zero);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void VLSimulationController::buildMeasuredSections() {
    {
        auto* content = addSection(Mixture, tr("Mixture"), "mixture");
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        mixtureTable_ = new QTableWidget(0, 2);
        mixtureTable_->setObjectName("mixtureTable");
        mixtureTable_->setHorizontalHeaderLabels({tr("Phase"), tr("Fraction")});
        mixtureTable_->setItemDelegateForColumn(0, new TaggedTextDelegate(mixtureTable_));
        mixtureTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        mixtureTable_->verticalHeader()->hide();
        mixtureTable_->setMaximumHeight(130);
        connect(mixtureTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            if (fillingTables_ || item->column() != 1) return;
            auto mixture = std::dynamic_pointer_cast<VLMixturePattern>(window_.selectedMixturePattern());
            if (!mixture) return;
            const auto children = mixture->children();
            if (item->row() < 0 || static_cast<std::size_t>(item->row()) >= children.size()) return;
            bool ok = false;
            const double v = item->text().toDouble(&ok);
            if (ok && v >= 0.0 && std::isfinite(v))
                children[static_cast<std::size_t>(item->row())]->setMixtureFraction(v);
            else
                VLBindings::alert()("Invalid fraction!", "Please enter a fraction of 0 or more.");
            fillMixtureTable();
            noteEdit();
        });
        layout->addWidget(mixtureTable_);
        auto* buttons = new QHBoxLayout;
        auto* equal = smallButton(tr("Equalize"), "equalizeMixture");
        auto* zero = smallButton(tr("Zero"), "zeroMixture");
        connect(equal, &QPushButton::clicked, this, [this] { equalizeMixture(); noteEdit(); });
        connect(zero, &QPushButton::clicked, this, [this] { zeroMixture(); noteEdit(); });
        buttons->addWidget(equal);
        buttons->addWidget(zero);
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }
    auto observedOwner = ownerOf<VLObservedPattern>([this] { return curObservedPattern(); });
    {
        auto* form = paneForm(addSection(Smoothing, tr("Smoothing"), "smoothing"));
        auto* smooth = new QCheckBox(tr("Smooth data"));
        smooth->setObjectName("smoothData");
        bindings_->bindFlag(smooth, boundProperty(observedOwner, "smoothData", &VLObservedPattern::smoothData, &VLObservedPattern::setSmoothData),
                            {nullptr, {}, [this] { smoothingChanged(); }});
        form->addRow(QString(), smooth);
        auto* radius = numberField("smoothingRadius", 0, 1.0, tr(" points"));
        radius->setRange(1, 100);
        radius->setSpecialValueText({});
        bindings_->bindNumber(radius, boundProperty(observedOwner, "smoothingRadius", &VLObservedPattern::smoothingRadius,
                                                    &VLObservedPattern::setSmoothingRadius),
                              {nullptr, {}, [this] { smoothingChanged(); }});
        form->addRow(tr("Radius:"), radius);
        auto* strip = new QCheckBox(tr("Subtract background"));
        strip->setObjectName("stripBackground");
        bindings_->bindFlag(strip, boundProperty(observedOwner, "stripBackground", &VLObservedPattern::stripBackground,
                                                 &VLObservedPattern::setStripBackground),
                            {nullptr, {}, [this] { toggleStripBackground(); }});
        form->addRow(QString(), strip);
    }
    {
        auto* content = addSection(Background, tr("Background"), "background");
        auto* grid = new QGridLayout(content);
        const std::pair<const char*, void (VLSimulationController::*)()> actions[] = {
            {"Automatic", &VLSimulationController::autoCalculateBackground},
            {"New", &VLSimulationController::addBackground},
            {"Reset", &VLSimulationController::resetBackground},
            {"Add Node", &VLSimulationController::addBackgroundNode},
            {"Remove Node", &VLSimulationController::removeBackgroundNode},
            {"Remove", &VLSimulationController::removeBackground},
        };
        const char* names[] = {"autoCalculateBackground", "addBackground", "resetBackground",
                               "addBackgroundNode", "removeBackgroundNode", "removeBackground"};
        int i = 0;
        for (const auto& [title, action] : actions) {
            auto* b = smallButton(tr(title), names[i]);
            connect(b, &QPushButton::clicked, this, [this, action = action] { (this->*action)(); noteEdit(); });
            grid->addWidget(b, i / 2, i % 2);
            ++i;
        }
    }
}

// ---- selection and notifications --------------------------------------------------------------------

std::optional<velmora::IndexPath> VLSimulationController::placeOf(const VLPattern* pattern) const {
    velmora::DocumentModel* document = window_.documentModel();
    if (!document || !pattern) return std::nullopt;
    return velmora::PatternTree(*document).indexPathOf(pattern);
}

void VLSimulationController::rebindAfterRestore() {
    // Undo and Redo put new objects in place of the patterns: the pane binds to
    // them. When the crystal shown is still the one at the same place, the pane
    // keeps what is its own: the site it shows, the cell Restore goes back to,
    // and where it is scrolled.
    auto crystal = std::dynamic_pointer_cast<VLCrystalPattern>(window_.selectedCrystalPattern());
    if (!crystal || !crystalPlace_ || placeOf(crystal.get()) != crystalPlace_) {
        selectionChanged();
        fillOccupantTable();
        return;
    }
    auto* scroll = qobject_cast<QScrollArea*>(view_);
    const int scrolled = scroll ? scroll->verticalScrollBar()->value() : 0;
    const int site = siteChoice_->currentIndex();
    curCrystalPattern_ = crystal;
    curObservedPattern_ = std::dynamic_pointer_cast<VLObservedPattern>(window_.selectedObservedPattern());
    if (auto c = currentCrystal())
        crystalSystemLabel_->setText(QString::fromStdString(c->crystalSystemString() + "  " + c->spaceGroupSymbol()));
    fillSiteChoices();
    setSelectedSiteWithIndex(site);
    fillMixtureTable();
    bindings_->refresh();
    showRelevantPanes();
    if (scroll) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scrolled);
    }
}

void VLSimulationController::selectionChanged() {
    curCrystalPattern_ = std::dynamic_pointer_cast<VLCrystalPattern>(window_.selectedCrystalPattern());
    curObservedPattern_ = std::dynamic_pointer_cast<VLObservedPattern>(window_.selectedObservedPattern());
    crystalPlace_ = placeOf(curCrystalPattern_.lock().get());
    saveCellParameters();
    if (auto crystal = currentCrystal()) {
        if (preserveUnitCellSymmetry_ && !crystal->hasSymmetryCompliantUnitCell()) {
            preserveUnitCellSymmetry_ = false;
            if (auto* box = view_->findChild<QCheckBox*>("preserveUnitCellSymmetry")) {
                const QSignalBlocker b(box);
                box->setChecked(false);
            }
        }
        preserveUnitCellSymmetryChanged();
        setSelectedSiteWithIndex(0);
        crystalSystemLabel_->setText(QString::fromStdString(crystal->crystalSystemString() + "  " + crystal->spaceGroupSymbol()));
    } else {
        setSelectedSiteWithIndex(-1);
        preserveUnitCellSymmetryChanged();
        crystalSystemLabel_->clear();
    }
    fillSiteChoices();
    fillMixtureTable();
    bindings_->refresh();
    showRelevantPanes();
}

void VLSimulationController::handleSimulationTypeChanged() {
    const int before = instrumentSection();
    const bool wasOpen = before >= 0 && isSectionOpen(static_cast<Section>(before));
    updatePeakWidthFromPlotSpecs();
    showRelevantPanes();
    const int after = instrumentSection();
    if (after >= 0 && isSectionOpen(static_cast<Section>(after)) != wasOpen) toggleSection(static_cast<Section>(after));
    bindings_->showModelValues();
}

void VLSimulationController::handleCrystalChanged(const void* crystal) {
    if (!crystal || crystal != currentCrystal().get()) return;
    fillSiteChoices();
    setSelectedSiteWithIndex(0);
    saveCellParameters();
    if (preserveUnitCellSymmetry_) applyUnitCellSymmetry();
    if (auto c = currentCrystal())
        crystalSystemLabel_->setText(QString::fromStdString(c->crystalSystemString() + "  " + c->spaceGroupSymbol()));
    bindings_->showModelValues();
}

void VLSimulationController::showRelevantPanes() {
    bool anyCrystal = false, anyObserved = false, anyMixture = false;
    for (const VLPattern::Ptr& p : selection()) {
        if (std::dynamic_pointer_cast<VLCrystalPattern>(p)) anyCrystal = true;
        else if (std::dynamic_pointer_cast<VLObservedPattern>(p)) anyObserved = true;
        else if (std::dynamic_pointer_cast<VLMixturePattern>(p)) anyMixture = true;
    }
    auto specs = plotSpecs();
    const auto s = velmora::relevantSimulationSections(specs ? specs->simulationType() : 1, anyCrystal, anyObserved, anyMixture);
    // Every group goes, then those that apply come back in the pane's order
    // (a group shown again goes to the bottom, with its content as it was).
    for (Section h : {InstrumentTEM, InstrumentCW, InstrumentEDX, InstrumentTOF, Smoothing, Background, Mixture, Sample,
                      Orientation, UnitCell, SiteOccupancy})
        sections_[h].button->hide();
    const std::pair<Section, bool> order[] = {
        {InstrumentCW, s.cw}, {InstrumentEDX, s.edx}, {InstrumentTOF, s.tof}, {InstrumentTEM, s.tem},
        {Smoothing, s.smoothing}, {Background, s.background}, {Mixture, s.mixture}, {Sample, s.sample},
        {Orientation, s.orientation}, {UnitCell, s.unitCell}, {SiteOccupancy, s.siteOccupancy}};
    for (const auto& [section, shown] : order)
        if (shown) sections_[section].button->show();
}

// ---- instrument and profile ----------------------------------------------------------------------

void VLSimulationController::instrumentChanged() {
    window_.recalculateAndReplot();
}

void VLSimulationController::wavelengthChanged() {
    window_.recalculateAndReplot();
}

void VLSimulationController::applyRadiationPreset(const QString& anode) {
    auto specs = plotSpecs();
    const auto lines = velmora::anodeWavelengths(anode.toStdString());
    if (!specs || !lines) return;
    specs->setLambda(lines->lambda);
    specs->setLambda2(lines->lambda2);
    wavelengthChanged();
}

void VLSimulationController::peakProfileChanged() {
    auto specs = plotSpecs();
    if (!specs) return;
    const double yMax = specs->yMax();
    window_.reprofileAndReplot();
    specs->setYMax(yMax);
    window_.setPlotRange(specs->xMin(), specs->xMax(), specs->yMin(), yMax);
    window_.requestReplot();
}

void VLSimulationController::updatePeakWidthFromPlotSpecs() {
    auto specs = plotSpecs();
    if (!specs) return;
    peakWidth_ = velmora::shownPeakWidth(*specs);
    std::tie(minPeakWidth_, maxPeakWidth_) = velmora::peakWidthSliderRange(specs->axisType());
    updatePeakWidthString();
}

void VLSimulationController::updatePeakWidthString() {
    auto specs = plotSpecs();
    const QString units = specs ? QString::fromStdString(specs->xAxisUnits()) : QString();
    peakWidthString_ = QString::asprintf("%.4f", peakWidth_) + units;
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker b1(peakWidthFields_[i]), b2(peakWidthSliders_[i]);
        peakWidthFields_[i]->setSuffix(units);
        peakWidthFields_[i]->setValue(peakWidth_);
        const double t = maxPeakWidth_ > minPeakWidth_ ? (peakWidth_ - minPeakWidth_) / (maxPeakWidth_ - minPeakWidth_) : 0.0;
        peakWidthSliders_[i]->setValue(static_cast<int>(std::lround(std::sqrt(velmora::clampValue(t, 0.0, 1.0)) * 1000)));
    }
}

void VLSimulationController::peakWidthChanged(double width) {
    auto specs = plotSpecs();
    if (!specs) return;
    peakWidth_ = width;
    updatePeakWidthString();
    velmora::storeShownPeakWidth(*specs, width);
    window_.reprofileAndReplot();
}

void VLSimulationController::sampleChanged() {
    fastRecalculateProfile();
}

void VLSimulationController::preferredOrientationChanged() {
    fullRecalculateDiffraction();
}

void VLSimulationController::preferredOrientationSliderChanged() {
    fastRecalculateDiffraction();
}

// ---- recalculation ----------------------------------------------------------------------------------

void VLSimulationController::fastRecalculateDiffraction() {
    recalculate(true, platform::UserDefaults::standard().boolForKey("CrystalPatternAllowFastParameterMode"));
}

void VLSimulationController::fullRecalculateDiffraction() {
    recalculate(true, false);
}

void VLSimulationController::fastRecalculateProfile() {
    recalculate(false, true);
}

void VLSimulationController::fullRecalculateProfile() {
    recalculate(false, false);
}

void VLSimulationController::recalculate(bool diffraction, bool fast) {
    auto specs = plotSpecs();
    if (!specs || !window_.documentModel()) return;
    for (const VLPattern::Ptr& p : selection()) {
        if (diffraction)
            p->prepareForPlot(*specs, fast);
        else
            p->profileForPlot(*specs, fast);
    }
    window_.documentChanged(velmora::Change::Reflexions | velmora::Change::Patterns);
    if (fast) {
        replotTimerRunsDiffraction_ = diffraction;
        replotTimer_.start();
    }
}

// ---- unit cell ------------------------------------------------------------------------------------

void VLSimulationController::setPreserveUnitCellSymmetry(bool on) {
    if (auto* box = view_->findChild<QCheckBox*>("preserveUnitCellSymmetry")) box->setChecked(on);
}

void VLSimulationController::unitCellAChanged() {
    if (preserveUnitCellSymmetry_) applyUnitCellSymmetry();
    unitCellChanged();
}

void VLSimulationController::unitCellAlphaChanged() {
    if (preserveUnitCellSymmetry_) applyUnitCellSymmetry();
    unitCellChanged();
}

void VLSimulationController::unitCellChanged() {
    auto crystal = currentCrystal();
    if (!crystal) return;
    crystal->calculateReciprocalCell();
    fastRecalculateDiffraction();
}

void VLSimulationController::volumeChanged() {
    auto crystal = currentCrystal();
    if (!crystal) return;
    const CellParameters cell{crystal->a(), crystal->b(), crystal->c(), crystal->alpha(), crystal->beta(), crystal->gamma()};
    const CellParameters scaled = velmora::scaleCellToVolume(crystal->crystalSystem(), cell, crystal->cStar(), crystal->volume());
    crystal->setA(scaled.a);
    crystal->setB(scaled.b);
    crystal->setC(scaled.c);
    crystal->calculateReciprocalCell();
    fastRecalculateDiffraction();
}

void VLSimulationController::restoreUnitCell() {
    restoreCellParameters();
    unitCellChanged();
}

void VLSimulationController::saveCellParameters() {
    if (auto c = currentCrystal()) saved_ = {c->a(), c->b(), c->c(), c->alpha(), c->beta(), c->gamma()};
}

void VLSimulationController::restoreCellParameters() {
    auto c = currentCrystal();
    if (!c) return;
    c->setA(saved_.a);
    c->setB(saved_.b);
    c->setC(saved_.c);
    c->setAlpha(saved_.alpha);
    c->setBeta(saved_.beta);
    c->setGamma(saved_.gamma);
}

void VLSimulationController::preserveUnitCellSymmetryChanged() {
    auto crystal = currentCrystal();
    if (crystal && preserveUnitCellSymmetry_) {
        const bool complied = crystal->hasSymmetryCompliantUnitCell();
        applyUnitCellSymmetry();
        if (!complied) fullRecalculateDiffraction();
    } else {
        std::array<bool, 6> enabled{};
        enabled.fill(crystal != nullptr);
        setCellGroupsEnabled(enabled);
    }
}

void VLSimulationController::applyUnitCellSymmetry() {
    auto crystal = currentCrystal();
    if (!crystal || !preserveUnitCellSymmetry_) return;
    char axis = 0;
    if (!::uniqueAxisForSpacegroupSymbol(crystal->spaceGroupSymbol(), axis)) axis = 0;
    const CellParameters cell{crystal->a(), crystal->b(), crystal->c(), crystal->alpha(), crystal->beta(), crystal->gamma()};
    const velmora::ConstrainedCell r = velmora::constrainCell(crystal->crystalSystem(), axis, cell);
    if (r.cell.b != cell.b) crystal->setB(r.cell.b);
    if (r.cell.c != cell.c) crystal->setC(r.cell.c);
    if (r.cell.alpha != cell.alpha) crystal->setAlpha(r.cell.alpha);
    if (r.cell.beta != cell.beta) crystal->setBeta(r.cell.beta);
    if (r.cell.gamma != cell.gamma) crystal->setGamma(r.cell.gamma);
    if (r.setsGroups) setCellGroupsEnabled(r.enabled);
}

void VLSimulationController::setCellGroupsEnabled(const std::array<bool, 6>& enabled) {
    for (int i = 0; i < 6; ++i)
        for (QWidget* w : cellGroups_[i]) w->setEnabled(enabled[i]);
}

bool VLSimulationController::isCellGroupEnabled(CellGroup group) const {
    return !cellGroups_[group].empty() && cellGroups_[group].front()->isEnabled();
}

// ---- sites ------------------------------------------------------------------------------------------

void VLSimulationController::fillSiteChoices() {
    const QSignalBlocker b(siteChoice_);
    siteChoice_->clear();
    if (auto crystal = currentCrystal())
        for (const auto& site : crystal->sites()) siteChoice_->addItem(QString::fromStdString(site->label()));
    auto site = selectedSite();
    int index = -1;
    if (auto crystal = currentCrystal())
        for (std::size_t i = 0; i < crystal->sites().size(); ++i)
            if (crystal->sites()[i] == site) index = static_cast<int>(i);
    siteChoice_->setCurrentIndex(index);
}

void VLSimulationController::setSelectedSiteWithIndex(long index) {
    auto crystal = currentCrystal();
    if (crystal && index >= 0 && static_cast<std::size_t>(index) < crystal->sites().size())
        selectedSite_ = crystal->sites()[static_cast<std::size_t>(index)];
    else
        selectedSite_.reset();
    {
        const QSignalBlocker b(siteChoice_);
        siteChoice_->setCurrentIndex(selectedSite() ? static_cast<int>(index) : -1);
    }
    fillOccupantTable();
    bindings_->refresh();
}

void VLSimulationController::fillOccupantTable() {
    fillingTables_ = true;
    auto site = selectedSite();
    const auto occupants = site ? site->occupants() : VLSite::OccupantList{};
    occupantTable_->setRowCount(static_cast<int>(occupants.size()));
    for (std::size_t i = 0; i < occupants.size(); ++i) {
        occupantTable_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(occupants[i]->symbol())));
        occupantTable_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::number(occupants[i]->occupancy(), 'g', 6)));
    }
    fillingTables_ = false;
}

void VLSimulationController::siteChanged() {
    if (window_.documentModel()) fastRecalculateDiffraction();
}

void VLSimulationController::addSiteOccupant() {
    auto site = selectedSite();
    if (!site) return;
    std::vector<std::string> table, used;
    if (VLAppController* app = VLAppController::appController())
        if (VLScatteringFactorList* factors = app->scatteringFactors())
            for (const auto& f : *factors)
                if (f) table.push_back(f->symbol());
    for (const auto& o : site->occupants()) used.push_back(o->symbol());
    const auto symbol = velmora::nextOccupantSymbol(table, used);
    if (!symbol) return;
    site->addOccupant(std::make_shared<VLSiteOccupant>(*symbol, 0.5));
    site->equalizeOccupancy();
    fillOccupantTable();
    // The new occupant's symbol cell opens for typing.
    for (int r = 0; r < occupantTable_->rowCount(); ++r)
        if (occupantTable_->item(r, 0)->text().toStdString() == *symbol) {
            occupantTable_->setCurrentCell(r, 0);
            occupantTable_->editItem(occupantTable_->item(r, 0));
            break;
        }
}

void VLSimulationController::equalizeOccupancies() {
    if (auto site = selectedSite()) site->equalizeOccupancy();
}

void VLSimulationController::zeroOccupancies() {
    if (auto site = selectedSite()) site->zeroOccupancy();
}

// ---- mixture ------------------------------------------------------------------------------------------

void VLSimulationController::fillMixtureTable() {
    fillingTables_ = true;
    auto mixture = std::dynamic_pointer_cast<VLMixturePattern>(window_.selectedMixturePattern());
    const auto children = mixture ? mixture->children() : VLPattern::PatternList{};
    mixtureTable_->setRowCount(static_cast<int>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto* title = new QTableWidgetItem;
        TaggedTextDelegate::setTaggedText(*title, children[i]->title());
        title->setFlags(title->flags() & ~Qt::ItemIsEditable);
        mixtureTable_->setItem(static_cast<int>(i), 0, title);
        mixtureTable_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::number(children[i]->mixtureFraction(), 'g', 6)));
    }
    fillingTables_ = false;
}

void VLSimulationController::equalizeMixture() {
    if (auto m = std::dynamic_pointer_cast<VLMixturePattern>(window_.selectedMixturePattern())) {
        m->equalizePhaseProportions();
        fillMixtureTable();
    }
}

void VLSimulationController::zeroMixture() {
    if (auto m = std::dynamic_pointer_cast<VLMixturePattern>(window_.selectedMixturePattern())) {
        m->zeroPhaseProportions();
        fillMixtureTable();
    }
}

// ---- smoothing and background ---------------------------------------------------------------------

void VLSimulationController::smoothingChanged() {
    if (!window_.documentModel()) return;
    for (const VLPattern::Ptr& p : selection())
        if (auto observed = std::dynamic_pointer_cast<VLObservedPattern>(p)) observed->calculateSmoothing();
    window_.requestReplot();
}

void VLSimulationController::toggleStripBackground() {
    if (!window_.documentModel()) return;
    for (const VLPattern::Ptr& p : selection())
        if (auto observed = std::dynamic_pointer_cast<VLObservedPattern>(p)) {
            if (observed->stripBackground())
                observed->updateBackground();
            else
                observed->calculateSmoothing();
        }
    window_.requestReplot();
}

void VLSimulationController::autoCalculateBackground() {
    auto p = curObservedPattern();
    if (!p) return;
    p->autoCalculateBackground();
    window_.requestReplot();
}

void VLSimulationController::addBackground() {
    auto p = curObservedPattern();
    if (!p) return;
    p->addBackgroundWithNodes(2);
    p->setStripBackground(false);
    window_.requestReplot();
}

void VLSimulationController::resetBackground() {
    removeBackground();
    addBackground();
}

void VLSimulationController::addBackgroundNode() {
    auto p = curObservedPattern();
    if (!p) return;
    p->addBackgroundNode();
    window_.requestReplot();
}

void VLSimulationController::removeBackgroundNode() {
    auto p = curObservedPattern();
    if (!p) return;
    p->removeBackgroundNode();
    window_.requestReplot();
}

void VLSimulationController::removeBackground() {
    auto p = curObservedPattern();
    if (!p) return;
    p->clearBackground();
    window_.requestReplot();
}
