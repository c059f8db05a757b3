#include "refinement/ui/VLRefinementParametersView.h"

#include "pattern/DocumentModel.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "refinement/control/VLRefinementParameterKinds.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "refinement/ui/FittingRange.h"
#include "refinement/ui/PopoverPlacement.h"
#include "refinement/ui/RefinementPaneHost.h"
#include "refinement/ui/RefinementParametersModel.h"
#include "refinement/ui/VLRefinementCorrelationController.h"
#include "refinement/ui/VLRefinementTrajectoryController.h"
#include "services/VLAppController.h"
#include "widgets/VLInspectorListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <typeinfo>

namespace {

QToolButton* segment(const char* name, const QString& title, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

std::optional<double> numberIn(const QLineEdit* field) {
    const std::string text = field->text().trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    std::size_t used = 0;
    const double v = platform::leadingDouble(text, &used);
    if (used == 0) return std::nullopt;
    return v;
}

// The parameter exactly as the wavelength master or a displacement parameter
// (not a kind derived from them).
VLRefinementMasterWavelengthParameter* asMasterWavelength(VLRefinementParameter* p) {
    return p && typeid(*p) == typeid(VLRefinementMasterWavelengthParameter)
               ? static_cast<VLRefinementMasterWavelengthParameter*>(p)
               : nullptr;
}

VLRefinementDisplacementParameter* asDisplacement(VLRefinementParameter* p) {
    return p && typeid(*p) == typeid(VLRefinementDisplacementParameter)
               ? static_cast<VLRefinementDisplacementParameter*>(p)
               : nullptr;
}

void convertForm(VLRefinementDisplacementParameter* p) {
    if (p->isIsotropic())
        p->convertToUiso();
    else
        p->convertToUij();
}

QString numberText(double v) {
    return QString::fromStdString(platform::format("%.6g", v));
}

// What the Load button does in the mode, or what it waits for.
QString loadButtonToolTip(VLRefinementMode mode) {
    switch (mode) {
    case VLRefinementMode::Idle:
        return QObject::tr("Select a measured pattern and at least one crystal in the pattern list "
                           "(Ctrl-click to add to the selection) to load their refinable parameters.");
    case VLRefinementMode::ReadyToLoadParameters:
        return QObject::tr("Load the refinable parameters of the selected measured pattern and crystals");
    case VLRefinementMode::ReadyForCycle:
        return QObject::tr("Clear the refinement's parameters");
    default:
        return QObject::tr("Wait for the refinement's task to end");
    }
}

// A floating window shown for the first time goes inside the document
// window's top-right corner, left of the inspector, one below the other.
void placeOnFirstShow(QWidget* panel, const QWidget* document, int slot) {
    if (!panel || !document || panel->property("placed").toBool()) return;
    panel->setProperty("placed", true);
    const QRect frame = document->frameGeometry();
    const int x = frame.right() - 320 - panel->width();
    const int y = frame.top() + 90 + slot * 340;
    panel->move(std::max(frame.left(), x), y);
}

} // namespace

VLRefinementParametersView::VLRefinementParametersView(RefinementPaneHost& window, RefinementHost& host,
                                                       VLRefinementResultsController& results,
                                                       QWidget* parent)
    : QWidget(parent), window_(window), host_(host), results_(results),
      refinement_(std::make_unique<VLRefinementParametersController>(&host)) {
    setObjectName("refinementParametersView");
    refinement_->setResultsController(&results_);
    refinement_->setResultsListener(this);
    refinement_->setOutline(this);
    refinement_->updateSettings();
    mode_.setHistoryQueries(
        [this] { return refinement_->refinementTimeline() && refinement_->refinementTimeline()->canGoBackwards(); },
        [this] { return refinement_->refinementTimeline() && refinement_->refinementTimeline()->canGoForwards(); });
    trajectory_ = std::make_unique<VLRefinementTrajectoryController>();
    correlation_ = std::make_unique<VLRefinementCorrelationController>();
    progressTimer_ = new QTimer(this);
    progressTimer_->setSingleShot(true);
    connect(progressTimer_, &QTimer::timeout, this, [this] { showPendingCurves(); });
    buildInterface();
    mode_.addListener([this](VLRefinementMode) { updateButtons(); });
    mode_.setMode(VLRefinementMode::Idle);

    observations_.push_back(
        window.observeSelection({"selectedPattern"}, this, [this](const platform::PropertyChange& c) {
            if (!c.prior) handlePatternSelectionChanged();
        }));
    // A new instrument model of this window (or Undo) changes the parameters offered.
    observations_.push_back(window.editor().subscribe([this](const velmora::DocumentChange& change) {
        if (change.touches(velmora::Change::Axis | velmora::Change::Restored)) handleSimulationTypeChanged();
    }));
    handleSimulationTypeChanged();
    // What the document keeps: a record read with it is shown; the results
    // shown (once no task is on the records) go back into it.
    if (velmora::DocumentModel* document = window.documentModel()) {
        observations_.push_back(document->addPropertyObserver(
            {"refinementRecord"}, this, [this](const platform::PropertyChange& c) {
                if (c.prior || !window_ || !window_->documentModel()) return;
                const auto record = window_->documentModel()->refinementRecord();
                if (record == record_) return;
                record_ = record;
                keepsRecord_ = record != nullptr;
                if (record) showDocumentRecord(*record);
            }));
        if (const auto record = document->refinementRecord()) {
            record_ = record;
            keepsRecord_ = true;
            showDocumentRecord(*record);
        }
    }
    observations_.push_back(results_.addPropertyObserver(
        {"refinedParameters", "goodnessOfFit", "weightedProfileResidual", "expectedProfileResidual"}, this,
        [this](const platform::PropertyChange& c) {
            if (!c.prior && pendingTasks_ == 0) updateDocumentRecord();
        }));
    handlePatternSelectionChanged();
}

VLRefinementParametersView::~VLRefinementParametersView() {
    going_ = true;
    observations_.clear();
    // The worker's tasks finish first (their completions see going_ and stop).
    refinement_->setResultsListener(nullptr);
    refinement_->setOutline(nullptr);
    model_->setParameters({});
    refinement_.reset();
}

// ---- interface ------------------------------------------------------------------------------

void VLRefinementParametersView::buildInterface() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    setupButton_ = segment("setupButton", tr("Setup"), this);
    loadButton_ = segment("loadParametersButton", tr("Load Parameters"), this);
    expandButton_ = segment("expandListButton", tr("Expand List"), this);
    for (QToolButton* b : {setupButton_, loadButton_, expandButton_}) top->addWidget(b);
    layout->addLayout(top);
    hint_ = new QLabel(loadButtonToolTip(VLRefinementMode::Idle), this);
    hint_->setObjectName("refinementHint");
    hint_->setWordWrap(true);
    hint_->setEnabled(false);
    layout->addWidget(hint_);
    connect(setupButton_, &QToolButton::clicked, this, [this] { showSetupPopover(); });
    connect(loadButton_, &QToolButton::clicked, this, [this] { doLoadClearRefinementParameters(); });
    connect(expandButton_, &QToolButton::clicked, this, [this] { expandContractList(); });

    model_ = new RefinementParametersModel(this);
    model_->setEditingAllowed([this] { return isEditingAllowed(); });
    model_->setValueEdited([this](VLRefinementParameter* p) {
        recalculateAfterEdit({p});
        handWavelengthBackToDocument(p);
    });
    model_->setIncludeEdited([this](VLRefinementParameter* p) { didChangeIncludeForParameter(p); });
    outline_ = new VLInspectorListView(this);
    outline_->setObjectName("refinementOutline");
    outline_->setModel(model_);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    outline_->setUniformRowHeights(true);
    outline_->setAlternatingRowColors(true);
    // Every row fits the pane's width: the value, the include box and the
    // edit button take what they need, the name the rest (elided, whole in
    // its tool tip); the outline never scrolls sideways.
    outline_->setIndentation(12);
    outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline_->setTextElideMode(Qt::ElideRight);
    outline_->header()->setStretchLastSection(false);
    outline_->header()->setMinimumSectionSize(24);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::NameColumn, QHeaderView::Stretch);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::ValueColumn, QHeaderView::ResizeToContents);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::RefineColumn, QHeaderView::ResizeToContents);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::LimitsColumn, QHeaderView::ResizeToContents);
    layout->addWidget(outline_, 1);
    // The row's button opens its popover without changing the selection, so
    // that an edit there reaches every selected row.
    outline_->viewport()->installEventFilter(this);
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rememberOutlineState(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreOutlineState();
        updateButtons();
    });
    connect(outline_, &QTreeView::expanded, this, [this] { updateButtons(); });
    connect(outline_, &QTreeView::collapsed, this, [this] { updateButtons(); });

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    autoRefineButton_ = segment("autoRefineButton", tr("Auto Refine"), this);
    runCycleButton_ = segment("runCycleButton", tr("Run Cycle"), this);
    undoButton_ = segment("undoCycleButton", QStringLiteral("\u25c0"), this);
    redoButton_ = segment("redoCycleButton", QStringLiteral("\u25b6"), this);
    undoButton_->setToolTip(tr("Back to the previous cycle"));
    redoButton_->setToolTip(tr("Forward to the next cycle"));
    undoButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redoButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QToolButton* b : {autoRefineButton_, runCycleButton_, undoButton_, redoButton_}) bottom->addWidget(b);
    layout->addLayout(bottom);
    connect(autoRefineButton_, &QToolButton::clicked, this, [this] { doRunAutoRefinementCycles(); });
    connect(runCycleButton_, &QToolButton::clicked, this, [this] { doRunRefinementCycle(); });
    connect(undoButton_, &QToolButton::clicked, this, [this] { revertToEarlierCycle(); });
    connect(redoButton_, &QToolButton::clicked, this, [this] { revertToLaterCycle(); });

    buildSetupPopover();
    buildEditPopover();
    buildOptionPopovers();
    buildContextualMenu();
    instrumentMenu_ = new QMenu(this);
    instrumentMenu_->setObjectName("instrumentActionsMenu");
    QAction* importAction = instrumentMenu_->addAction(tr("Import Instrument Parameters\u2026"));
    QAction* exportAction = instrumentMenu_->addAction(tr("Export Instrument Parameters\u2026"));
    connect(importAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(window(), tr("Import Instrument Parameters"));
        if (path.isEmpty() || !isEditingAllowed()) return;
        if (refinement_->importInstrumentalParametersFromURL(path.toStdString())) model_->refreshAll();
    });
    connect(exportAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            window(), tr("Export Instrument Parameters"),
            QString::fromStdString(refinement_->proposedInstrumentalParametersFileName()));
        if (!path.isEmpty()) refinement_->exportInstrumentalParametersToURL(path.toStdString());
    });
}

void VLRefinementParametersView::buildSetupPopover() {
    setupPopover_ = new QFrame(this, Qt::Popup);
    setupPopover_->setObjectName("refinementSetupPopover");
    setupPopover_->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(setupPopover_);
    profileChoice_ = new QComboBox(setupPopover_);
    profileChoice_->setObjectName("profileChoice");
    form->addRow(tr("Profile:"), profileChoice_);
    minXField_ = new QLineEdit(setupPopover_);
    minXField_->setObjectName("minXField");
    maxXField_ = new QLineEdit(setupPopover_);
    maxXField_->setObjectName("maxXField");
    form->addRow(tr("Fit from:"), minXField_);
    form->addRow(tr("to:"), maxXField_);
    auto* buttons = new QHBoxLayout;
    auto* ruler = new QPushButton(tr("Use Ruler"), setupPopover_);
    ruler->setObjectName("rangeFromRulerButton");
    auto* data = new QPushButton(tr("Use Data"), setupPopover_);
    data->setObjectName("rangeFromDataButton");
    buttons->addWidget(ruler);
    buttons->addWidget(data);
    form->addRow(buttons);
    connect(ruler, &QPushButton::clicked, this, [this] { setRefinementRangeWithRuler(); });
    connect(data, &QPushButton::clicked, this, [this] { setRefinementRangeWithObservedPattern(); });
    auto rangeTyped = [this] {
        // An emptied field keeps the number it had.
        userDidEditRefinementFittingRange(numberIn(minXField_).value_or(minX()), numberIn(maxXField_).value_or(maxX()));
    };
    connect(minXField_, &QLineEdit::editingFinished, this, rangeTyped);
    connect(maxXField_, &QLineEdit::editingFinished, this, rangeTyped);
    connect(profileChoice_, &QComboBox::textActivated, this, [this](const QString& name) { didChangePeakProfileType(name); });
}

void VLRefinementParametersView::buildEditPopover() {
    editPopover_ = new QFrame(this, Qt::Popup);
    editPopover_->setObjectName("refinementEditPopover");
    editPopover_->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(editPopover_);
    useLimitBox_ = new QToolButton(editPopover_);
    useLimitBox_->setObjectName("useLimitBox");
    useLimitBox_->setText(tr("Use limits"));
    useLimitBox_->setCheckable(true);
    form->addRow(useLimitBox_);
    minValueField_ = new QLineEdit(editPopover_);
    minValueField_->setObjectName("minValueField");
    maxValueField_ = new QLineEdit(editPopover_);
    maxValueField_->setObjectName("maxValueField");
    dampingField_ = new QLineEdit(editPopover_);
    dampingField_->setObjectName("dampingField");
    form->addRow(tr("Minimum:"), minValueField_);
    form->addRow(tr("Maximum:"), maxValueField_);
    form->addRow(tr("Damping (0\u20131):"), dampingField_);
    auto limitsTyped = [this] {
        const VLRefinementParameter* p = refinement_->parameterToEdit();
        if (!p) return;
        updateMinMaxLimits(useLimitBox_->isChecked(), numberIn(minValueField_).value_or(p->minValue()),
                           numberIn(maxValueField_).value_or(p->maxValue()));
    };
    connect(minValueField_, &QLineEdit::editingFinished, this, limitsTyped);
    connect(maxValueField_, &QLineEdit::editingFinished, this, limitsTyped);
    connect(useLimitBox_, &QToolButton::toggled, this, limitsTyped);
    connect(dampingField_, &QLineEdit::editingFinished, this, [this] {
        if (const VLRefinementParameter* p = refinement_->parameterToEdit())
            updateDampingLimits(numberIn(dampingField_).value_or(p->damping()));
    });
}

void VLRefinementParametersView::buildOptionPopovers() {
    wavelengthPopover_ = new QFrame(this, Qt::Popup);
    wavelengthPopover_->setObjectName("refinementWavelengthPopover");
    wavelengthPopover_->setFrameShape(QFrame::StyledPanel);
    auto* wavelength = new QVBoxLayout(wavelengthPopover_);
    dualWavelengthBox_ = new QCheckBox(tr("Dual wavelength (K\u03b11 and K\u03b12)"), wavelengthPopover_);
    dualWavelengthBox_->setObjectName("dualWavelengthBox");
    dualWavelengthBox_->setToolTip(tr("Refine the two wavelengths and their intensity ratio (X-rays only)"));
    wavelength->addWidget(dualWavelengthBox_);
    connect(dualWavelengthBox_, &QCheckBox::clicked, this, [this](bool dual) {
        // The mode is set only where the switch that follows will act.
        auto* master = asMasterWavelength(refinement_->parameterToEdit());
        if (master && isEditingAllowed()) {
            master->setUseDualWavelengthForKey(dual);
            doChangeWavelengthMode();
        }
        updateOptionBoxes();
    });

    displacementPopover_ = new QFrame(this, Qt::Popup);
    displacementPopover_->setObjectName("refinementDisplacementPopover");
    displacementPopover_->setFrameShape(QFrame::StyledPanel);
    auto* displacement = new QVBoxLayout(displacementPopover_);
    isotropicBox_ = new QCheckBox(tr("Isotropic"), displacementPopover_);
    isotropicBox_->setObjectName("isotropicBox");
    isotropicBox_->setToolTip(tr("One Uiso, or the six Uij tied by the site symmetry"));
    equivalentBox_ = new QCheckBox(tr("Constrain selected to be equivalent"), displacementPopover_);
    equivalentBox_->setObjectName("equivalentBox");
    equivalentBox_->setToolTip(tr("The selected sites share this site's Uiso"));
    displacement->addWidget(isotropicBox_);
    displacement->addWidget(equivalentBox_);
    connect(isotropicBox_, &QCheckBox::clicked, this, [this](bool isotropic) {
        auto* p = asDisplacement(refinement_->parameterToEdit());
        if (p && p->isUiso() && isEditingAllowed() && refinement_->canAdjustIsotropicOption()) {
            p->setIsIsotropicForKey(isotropic);
            didChangeIsotropicOptionForParameter();
        }
        updateOptionBoxes();
    });
    connect(equivalentBox_, &QCheckBox::clicked, this, [this](bool constrain) {
        didChangeConstraintsOptionForParameter(constrain);
        updateOptionBoxes();
    });
}

void VLRefinementParametersView::updateOptionBoxes() {
    VLRefinementParameter* p = refinement_->parameterToEdit();
    if (auto* master = asMasterWavelength(p)) {
        dualWavelengthBox_->setChecked(master->useDualWavelength());
        dualWavelengthBox_->setEnabled(master->allowDualWavelength() || master->useDualWavelength());
    }
    if (auto* d = asDisplacement(p)) {
        isotropicBox_->setChecked(d->isIsotropic());
        isotropicBox_->setEnabled(refinement_->canAdjustIsotropicOption());
        equivalentBox_->setChecked(refinement_->constrainSelectedToBeEquivalent());
        equivalentBox_->setEnabled(refinement_->constrainSelectedToBeEquivalentOptionIsEnabled());
    }
}

void VLRefinementParametersView::showPopover(QFrame* popover, const QRect& anchor) {
    showPopoverAt(popover, anchor);
}

void VLRefinementParametersView::buildContextualMenu() {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName("refinementOutlineMenu");
    const std::pair<OutlineAction, QString> items[] = {
        {OutlineAction::ExpandAll, tr("Expand All")},
        {OutlineAction::CollapseAll, tr("Collapse All")},
        {OutlineAction::ExpandSelected, tr("Expand Selected")},
        {OutlineAction::CollapseSelected, tr("Collapse Selected")},
    };
    for (const auto& item : items) {
        const OutlineAction action = item.first;
        QAction* a = contextMenu_->addAction(item.second);
        if (action == OutlineAction::ExpandSelected) contextMenu_->insertSeparator(a);
        outlineActions_[static_cast<int>(action)] = a;
        connect(a, &QAction::triggered, this, [this, action] { performOutlineAction(action, contextClicked_); });
    }
    outline_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex clicked = outline_->indexAt(at);
        contextClicked_ = clicked.isValid() ? clicked.siblingAtColumn(0) : QModelIndex();
        for (int i = 0; i < 4; ++i) outlineActions_[i]->setEnabled(validateOutlineAction(static_cast<OutlineAction>(i)));
        contextMenu_->popup(outline_->viewport()->mapToGlobal(at));
    });
}

QAction* VLRefinementParametersView::outlineMenuAction(OutlineAction action) const {
    return outlineActions_[static_cast<int>(action)];
}

namespace {

// The item and every item below it, parents first.
void collectSubtree(const QAbstractItemModel* model, const QModelIndex& top, std::vector<QModelIndex>& out) {
    out.push_back(top);
    for (int r = 0; r < model->rowCount(top); ++r) collectSubtree(model, model->index(r, 0, top), out);
}

void setExpandedWithChildren(QTreeView* outline, const QModelIndex& item, bool expanded) {
    if (expanded) {
        outline->expandRecursively(item);
        return;
    }
    std::vector<QModelIndex> subtree;
    collectSubtree(outline->model(), item, subtree);
    // The item first, then the items under it, which no longer show.
    for (const QModelIndex& i : subtree) outline->collapse(i);
}

} // namespace

void VLRefinementParametersView::performOutlineAction(OutlineAction action, const QModelIndex& clicked) {
    const bool expand = action == OutlineAction::ExpandAll || action == OutlineAction::ExpandSelected;
    std::vector<QModelIndex> items;
    if (action == OutlineAction::ExpandAll || action == OutlineAction::CollapseAll) {
        if (clicked.isValid() && clicked.model() == model_) {
            items.push_back(clicked.siblingAtColumn(0));
        } else {
            for (int r = 0; r < model_->rowCount(); ++r) items.push_back(model_->index(r, 0));
        }
    } else if (const QItemSelectionModel* selection = outline_->selectionModel()) {
        for (const QModelIndex& i : selection->selectedRows(0)) items.push_back(i);
    }
    for (const QModelIndex& i : items) setExpandedWithChildren(outline_, i, expand);
    updateButtons();
}

bool VLRefinementParametersView::validateOutlineAction(OutlineAction action) const {
    if (action != OutlineAction::ExpandSelected && action != OutlineAction::CollapseSelected) return true;
    const bool wantExpanded = action == OutlineAction::CollapseSelected;
    const QItemSelectionModel* selection = outline_->selectionModel();
    if (!selection) return false;
    for (const QModelIndex& i : selection->selectedRows(0))
        if (model_->rowCount(i) > 0 && outline_->isExpanded(i) == wantExpanded) return true;
    return false;
}

void VLRefinementParametersView::rememberOutlineState() {
    // The view has let go of its rows by now; the model and the selection still stand.
    expandedBeforeReset_.clear();
    selectedBeforeReset_.clear();
    std::vector<QModelIndex> subtree;
    for (int r = 0; r < model_->rowCount(); ++r) collectSubtree(model_, model_->index(r, 0), subtree);
    for (const QModelIndex& i : subtree)
        if (outline_->isExpanded(i)) expandedBeforeReset_.push_back(model_->parameterForIndex(i));
    if (const QItemSelectionModel* selection = outline_->selectionModel())
        for (const QModelIndex& i : selection->selectedRows(0)) selectedBeforeReset_.push_back(model_->parameterForIndex(i));
}

void VLRefinementParametersView::restoreOutlineState() {
    // Only nodes of the tree shown before come back (a new tree starts closed).
    if (!model_->parameters().empty()) {
        for (const VLRefinementParameter* p : expandedBeforeReset_)
            if (const QModelIndex i = model_->indexForParameter(p); i.isValid()) outline_->expand(i);
        if (QItemSelectionModel* selection = outline_->selectionModel())
            for (const VLRefinementParameter* p : selectedBeforeReset_)
                if (const QModelIndex i = model_->indexForParameter(p); i.isValid())
                    selection->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    expandedBeforeReset_.clear();
    selectedBeforeReset_.clear();
}

bool VLRefinementParametersView::eventFilter(QObject* watched, QEvent* event) {
    if (outline_ && watched == outline_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = outline_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.column() == RefinementParametersModel::LimitsColumn &&
            !model_->data(index).toString().isEmpty()) {
            if (event->type() == QEvent::MouseButtonPress) showParameterPopover(model_->parameterForIndex(index));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool VLRefinementParametersView::isEditingAllowed() const {
    return mode_.isReadyForCycle() && pendingTasks_ == 0;
}

void VLRefinementParametersView::setLoadParametersButtonTitle(const QString& title) {
    loadButton_->setText(title);
}

bool VLRefinementParametersView::isListExpanded() const {
    int shown = 0;
    for (QModelIndex i = model_->index(0, 0); i.isValid(); i = outline_->indexBelow(i)) ++shown;
    return shown > static_cast<int>(model_->parameters().size());
}

void VLRefinementParametersView::updateButtons() {
    setupButton_->setEnabled(true);
    loadButton_->setEnabled(mode_.isLoadRefinementParametersButtonEnabled() && pendingTasks_ == 0);
    loadButton_->setToolTip(loadButtonToolTip(mode_.mode()));
    hint_->setVisible(mode_.mode() == VLRefinementMode::Idle);
    expandButton_->setEnabled(!model_->parameters().empty());
    expandButton_->setText(isListExpanded() ? tr("Collapse List") : tr("Expand List"));
    const bool idle = pendingTasks_ == 0 || mode_.isRunningAutoCycle() || mode_.isRunningManualCycle();
    autoRefineButton_->setEnabled(mode_.isAutoRefineButtonEnabled() && idle);
    runCycleButton_->setEnabled(mode_.isManualRefineButtonEnabled() && idle);
    undoButton_->setEnabled(mode_.isUndoCycleButtonEnabled() && pendingTasks_ == 0);
    redoButton_->setEnabled(mode_.isRedoCycleButtonEnabled() && pendingTasks_ == 0);
    outline_->setEnabled(!mode_.isBusy());
}

void VLRefinementParametersView::syncOutline() {
    model_->reloadParameters(refinement_->parameters());
}

void VLRefinementParametersView::runTask(std::function<bool()> task, std::function<void(bool)> completion) {
    ++pendingTasks_;
    updateButtons();
    refinement_->performOnRefinementQueue([this, task = std::move(task), completion = std::move(completion)] {
        const bool ok = task();
        VLAppController::runBlockOnMainThread([&] {
            --pendingTasks_;
            if (going_) return;
            if (completion) completion(ok);
            updateButtons();
        });
    });
}

// ---- selection and setup ----------------------------------------------------------------------

void VLRefinementParametersView::handlePatternSelectionChanged() {
    if (mode_.isBusy() || mode_.isReadyForCycle()) return;
    std::shared_ptr<VLObservedPattern> observed;
    std::vector<std::shared_ptr<VLCrystalPattern>> crystals;
    if (window_) {
        observed =
            std::dynamic_pointer_cast<VLObservedPattern>(window_->firstVisibleSelectedObservedPattern());
        for (const auto& p : window_->selectedCrystalPatterns())
            if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(p)) crystals.push_back(c);
    }
    curObservedPattern_ = observed;
    refinement_->setCurrentPatterns(observed, crystals);
    double lo = 0.0, hi = 0.0;
    if (observed && !crystals.empty()) {
        mode_.setMode(VLRefinementMode::ReadyToLoadParameters);
        const auto points = observed->points();
        if (!points || points->empty()) return;
        lo = std::min(points->front().x, points->back().x);
        hi = std::max(points->front().x, points->back().x);
    } else {
        mode_.setMode(VLRefinementMode::Idle);
    }
    refinement_->setFittingRange(lo, hi);
    applySavedRange();
    updateSetupFields();
    updateDocumentRecord();
}

void VLRefinementParametersView::applySavedRange() {
    if (!savedSetup_ || !mode_.isReadyToLoadParameters()) return;
    const auto observed = curObservedPattern_.lock();
    if (!observed || observed->title() != savedSetup_->measuredTitle) return;
    refinement_->setFittingRange(savedSetup_->minX, savedSetup_->maxX);
    savedSetup_.reset();
}

void VLRefinementParametersView::handleSimulationTypeChanged() {
    if (mode_.mode() != VLRefinementMode::Idle && mode_.mode() != VLRefinementMode::ReadyToLoadParameters) return;
    const auto specs = window_ ? window_->plotSpecs() : nullptr;
    const int type = specs ? specs->simulationType() : 1;
    // Another change of the axis or an Undo keeps the profile chosen for this instrument.
    if (type == shownSimulationType_ && profileChoice_->count() > 0) return;
    shownSimulationType_ = type;
    const auto names = VLRefinementParametersController::refinementProfileNames(type);
    profileChoice_->clear();
    for (const std::string& name : names) profileChoice_->addItem(QString::fromStdString(name));
    if (!names.empty()) refinement_->setSelectedProfile(names.front());
    updateDocumentRecord();
}

void VLRefinementParametersView::updateSetupFields() {
    minXField_->setText(numberText(minX()));
    maxXField_->setText(numberText(maxX()));
    const int i = profileChoice_->findText(QString::fromStdString(refinement_->selectedProfile()));
    if (i >= 0) profileChoice_->setCurrentIndex(i);
}

void VLRefinementParametersView::showSetupPopover() {
    updateSetupFields();
    showPopover(setupPopover_, QRect(setupButton_->mapToGlobal(QPoint(0, 0)), setupButton_->size()));
}

void VLRefinementParametersView::didChangePeakProfileType(const QString& name) {
    refinement_->setSelectedProfile(name.toStdString());
    keepsRecord_ = true;
    updateDocumentRecord();
    if (!mode_.isReadyForCycle() || pendingTasks_ > 0) return;
    const std::int32_t type = refinement_->refinementProfileType();
    runTask(
        [this, type] {
            refinement_->changeProfileMidRefinement(type);
            return true;
        },
        [this](bool) { syncOutline(); });
}

void VLRefinementParametersView::applyFittingRange(double lo, double hi) {
    refinement_->setFittingRange(lo, hi);
    // The user's range replaces a saved one.
    savedSetup_.reset();
    keepsRecord_ = true;
    updateSetupFields();
    updateDocumentRecord();
    if (!mode_.isReadyForCycle() || pendingTasks_ > 0) return;
    requestClearCorrelationMatrix();
    runTask(
        [this, lo, hi] {
            refinement_->changeFittingRangeMidRefinement(lo, hi);
            return refinement_->isLoaded();
        },
        [this](bool loaded) {
            syncOutline();
            // A range the records could not take leaves nothing loaded.
            if (!loaded) {
                mode_.setMode(VLRefinementMode::ReadyToLoadParameters);
                setLoadParametersButtonTitle(tr("Load Parameters"));
            }
        });
}

void VLRefinementParametersView::userDidEditRefinementFittingRange(double minX, double maxX) {
    const auto observed = curObservedPattern_.lock();
    const bool acting = mode_.isReadyToLoadParameters() || mode_.isReadyForCycle();
    const VLPattern::Points points = observed ? observed->pointsToPlot() : VLPattern::Points{};
    if (!acting || !points || points->size() < 50) {
        // The typed values stay as they are.
        refinement_->setFittingRange(minX, maxX);
        savedSetup_.reset();
        keepsRecord_ = true;
        updateDocumentRecord();
        return;
    }
    const auto [lo, hi] = clampedFittingRange(minX, maxX, points->front().x, points->back().x);
    applyFittingRange(lo, hi);
}

void VLRefinementParametersView::setRefinementRangeWithRuler() {
    if (!window_ || !window_->isRulerVisible()) return;
    const auto [a, b] = window_->rulerRange();
    applyFittingRange(a, b);
    window_->hideRuler();
}

void VLRefinementParametersView::setRefinementRangeWithObservedPattern() {
    // Without a selected measured pattern, the document's first shown one.
    std::shared_ptr<VLPattern> observed = curObservedPattern_.lock();
    if (!observed && window_) observed = window_->firstVisibleObservedPattern();
    const VLPattern::Points points = observed ? observed->pointsToPlot() : VLPattern::Points{};
    if (!points || points->size() < 2) return;
    applyFittingRange(points->front().x, points->back().x);
}

// ---- load, clear and cycles ---------------------------------------------------------------------

void VLRefinementParametersView::doLoadClearRefinementParameters() {
    if (refinement_->isRefinementRunning() || pendingTasks_ > 0) return;
    results_.resetRefinementLog();
    if (mode_.isReadyForCycle()) {
        QPointer<VLRefinementParametersView> self(this);
        auto* box = new QMessageBox(QMessageBox::Question, QString(),
                                    tr("Are you sure you want to clear refinement parameters?"), QMessageBox::NoButton,
                                    window());
        box->setObjectName("clearParametersQuestion");
        box->setInformativeText(tr("Any changes to your refinement parameters will be lost"));
        QPushButton* clear = box->addButton(tr("Clear"), QMessageBox::AcceptRole);
        box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [self, box, clear](int) {
            if (self && box->clickedButton() == clear) self->clearParameters();
        });
        box->open();
        return;
    }
    if (!mode_.isReadyToLoadParameters()) return;
    mode_.setMode(VLRefinementMode::LoadingParameters);
    runTask(
        [this] {
            const bool ok = refinement_->prepareForNewRefinement();
            if (!ok) refinement_->performCleanupAfterRefinementFinished();
            return ok;
        },
        [this](bool ok) {
            if (!ok) {
                requestClearCorrelationMatrix();
                syncOutline();
                mode_.setMode(VLRefinementMode::ReadyToLoadParameters);
                return;
            }
            syncOutline();
            mode_.setMode(VLRefinementMode::ReadyForCycle);
            refinement_->replotCalculatedPatternAfterRefinementCycle();
            setLoadParametersButtonTitle(tr("Clear Parameters"));
            for (const VLRefinementParameterPtr& p : refinement_->parameters())
                p->setShouldShowEditPopover(VLRefinementParametersController::isInstrumentParameter(p.get()));
            model_->refreshAll();
            // A loaded refinement is kept with the document from now on.
            keepsRecord_ = true;
            updateDocumentRecord();
        });
}

void VLRefinementParametersView::clearParameters() {
    results_.resetRefinementLog();
    if (refinement_->isRefinementRunning()) refinement_->cancelRefinement();
    // The outline lets go of the tree before the records behind it are freed.
    model_->setParameters({});
    progressTimer_->stop();
    pendingCurves_.reset();
    auto finish = [this] {
        // Results a cancelled run handed over after the reset go too.
        results_.resetRefinementLog();
        requestClearCorrelationMatrix();
        mode_.setMode(VLRefinementMode::Idle);
        handlePatternSelectionChanged();
        refinement_->removeCalculatedPatterns();
        trajectory_->clearGraph();
        setLoadParametersButtonTitle(tr("Load Parameters"));
        updateButtons();
        updateDocumentRecord();
    };
    if (pendingTasks_ > 0) {
        runTask(
            [this] {
                refinement_->performCleanupAfterRefinementFinished();
                refinement_->dropParameters();
                return true;
            },
            [finish](bool) { finish(); });
        return;
    }
    refinement_->performCleanupAfterRefinementFinished();
    refinement_->dropParameters();
    finish();
}

void VLRefinementParametersView::doRunRefinementCycle() {
    if (mode_.isRunningManualCycle() || refinement_->isRefinementRunning()) {
        refinement_->cancelRefinement();
        return;
    }
    if (!mode_.isManualRefineButtonEnabled() || pendingTasks_ > 0) return;
    mode_.setMode(VLRefinementMode::RunningManualCycle);
    runCycleButton_->setText(tr("Cancel"));
    prepareRefinementTrajectoryForNewCycle();
    runTask(
        [this] {
            refinement_->startRefinement();
            const bool ok = refinement_->leastSquaresCycle();
            refinement_->finishedRefinement();
            return ok;
        },
        [this](bool) {
            finishRun();
            syncOutline();
            mode_.setMode(VLRefinementMode::ReadyForCycle);
            runCycleButton_->setText(tr("Run Cycle"));
            updateDocumentRecord();
        });
}

void VLRefinementParametersView::doRunAutoRefinementCycles() {
    if (mode_.isRunningAutoCycle() || refinement_->isRefinementRunning()) {
        refinement_->cancelRefinement();
        return;
    }
    if (!mode_.isAutoRefineButtonEnabled() || pendingTasks_ > 0) return;
    mode_.setMode(VLRefinementMode::RunningAutoCycle);
    autoRefineButton_->setText(tr("Cancel"));
    prepareRefinementTrajectoryForNewCycle();
    runTask(
        [this] {
            refinement_->startRefinement();
            const bool ok = refinement_->autoLeastSquaresCycles();
            refinement_->finishedRefinement();
            return ok;
        },
        [this](bool) {
            finishRun();
            syncOutline();
            mode_.setMode(VLRefinementMode::ReadyForCycle);
            autoRefineButton_->setText(tr("Auto Refine"));
            updateDocumentRecord();
        });
}

void VLRefinementParametersView::revertToEarlierCycle() {
    if (!mode_.isUndoCycleButtonEnabled() || pendingTasks_ > 0) return;
    refinement_->revertToEarlierCycle();
    syncOutline();
    mode_.setMode(VLRefinementMode::ReadyForCycle);
    updateDocumentRecord();
}

void VLRefinementParametersView::revertToLaterCycle() {
    if (!mode_.isRedoCycleButtonEnabled() || pendingTasks_ > 0) return;
    refinement_->revertToLaterCycle();
    syncOutline();
    mode_.setMode(VLRefinementMode::ReadyForCycle);
    updateDocumentRecord();
}

void VLRefinementParametersView::writeResultsToLog() {
    if (!mode_.isOutputButtonEnabled()) return;
    QString title = window_ ? window_->documentTitle() : QString();
    // The records are the worker's: the report waits for a running task.
    runTask(
        [this, title = title.toStdString()] {
            refinement_->writeResultsToLog(title);
            return true;
        },
        {});
}

void VLRefinementParametersView::expandContractList() {
    if (isListExpanded())
        outline_->collapseAll();
    else
        outline_->expandAll();
    updateButtons();
}

// ---- editing --------------------------------------------------------------------------------------

void VLRefinementParametersView::recalculateAfterEdit(VLRefinementParameterRefs parameters) {
    if (parameters.empty() || !refinement_->isLoaded()) return;
    runTask([this, parameters] { return refinement_->updateCrystalsAndRecalculateIntensitiesForParameters(parameters, nullptr); },
            [this](bool ok) {
                if (ok)
                    refinement_->replotCalculatedPatternAfterRefinementCycle();
                else
                    refinement_->removeCalculatedPatterns();
                model_->refreshAll();
            });
}

VLRefinementParameterRefs VLRefinementParametersView::otherSelectedParameters(const VLRefinementParameter* p) const {
    VLRefinementParameterRefs out;
    if (!multiSelectionIncludesParameter(p)) return out;
    if (const auto selected = refinement_->selectedParameters())
        for (VLRefinementParameter* q : *selected)
            if (q && q != p) out.push_back(q);
    return out;
}

bool VLRefinementParametersView::multiSelectionIncludesParameter(const VLRefinementParameter* p) const {
    if (!p) return false;
    const auto selected = refinement_->selectedParameters();
    return selected && selected->size() > 1 && std::find(selected->begin(), selected->end(), p) != selected->end();
}

void VLRefinementParametersView::didChangeIncludeForParameter(VLRefinementParameter* p) {
    if (!p) return;
    for (VLRefinementParameter* q : otherSelectedParameters(p)) {
        if (!q->allowInclude() || q->include() == p->include()) continue;
        q->setIncludeForKey(p->include());
        q->includeChanged();
    }
    model_->refreshAll();
}

void VLRefinementParametersView::showParameterPopover(VLRefinementParameter* p) {
    refinement_->setParameterToEdit(p);
    if (!p || !isEditingAllowed()) return;
    const QModelIndex index = model_->indexForParameter(p, RefinementParametersModel::LimitsColumn);
    const QRect cell = outline_->visualRect(index);
    const QRect anchor(outline_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    if (asMasterWavelength(p)) {
        updateOptionBoxes();
        showPopover(wavelengthPopover_, anchor);
        return;
    }
    if (asDisplacement(p) && p->isUiso()) {
        updateOptionBoxes();
        showPopover(displacementPopover_, anchor);
        return;
    }
    if (VLRefinementParametersController::isInstrumentParameter(p)) {
        instrumentMenu_->popup(outline_->viewport()->mapToGlobal(cell.topLeft() + QPoint(5, 20)));
        return;
    }
    if (!p->isLeaf() || !p->allowLimitEditing()) return;
    useLimitBox_->blockSignals(true);
    useLimitBox_->setChecked(p->useLimit());
    useLimitBox_->blockSignals(false);
    minValueField_->setText(numberText(p->minValue()));
    maxValueField_->setText(numberText(p->maxValue()));
    dampingField_->setText(numberText(p->damping()));
    showPopover(editPopover_, anchor);
}

void VLRefinementParametersView::doChangeWavelengthMode() {
    auto* master = asMasterWavelength(refinement_->parameterToEdit());
    if (!master || !isEditingAllowed()) return;
    VLRefinementParameterRefs changed;
    if (master->useDualWavelength()) {
        master->convertToDualWavelength();
        if (master->children())
            for (const VLRefinementParameterPtr& child : *master->children()) changed.push_back(child.get());
    } else {
        master->convertToMonochromaticWavelength();
        changed.push_back(master);
    }
    syncOutline();
    recalculateAfterEdit(changed);
    handWavelengthBackToDocument(master);
}

void VLRefinementParametersView::handWavelengthBackToDocument(const VLRefinementParameter* p) {
    const auto* master = asMasterWavelength(const_cast<VLRefinementParameter*>(p));
    const auto specs = window_ ? window_->plotSpecs() : nullptr;
    const VLRefinementParameter* primary = master ? master->primaryWavelength() : nullptr;
    if (!primary || !specs) return;
    const bool xrays = specs->simulationType() == 1;
    const bool monochromatic = !master->useDualWavelength();
    if (specs->lambda() == primary->value() && (!xrays || specs->monochromatic() == monochromatic)) return;
    velmora::DocumentEditor::Command command(window_->editor());
    specs->setLambda(primary->value());
    if (xrays) specs->setMonochromatic(monochromatic);
    window_->recalculateAndReplot();
    window_->documentEdited(velmora::Change::Settings | velmora::Change::Reflexions |
                            velmora::Change::Patterns);
}

void VLRefinementParametersView::didChangeIsotropicOptionForParameter() {
    auto* p = asDisplacement(refinement_->parameterToEdit());
    if (!p || !p->isUiso() || !isEditingAllowed()) return;
    convertForm(p);
    VLRefinementParameterRefs changed{p};
    if (multiSelectionIncludesParameter(p)) {
        if (const auto selected = refinement_->selectedIsotropicParameters()) {
            for (VLRefinementParameter* q : *selected) {
                auto* d = asDisplacement(q);
                if (!d || d == p || d->hasEquivalenceConstraint()) continue;
                changed.push_back(d);
                d->setIsIsotropicForKey(p->isIsotropic());
                convertForm(d);
            }
        }
    }
    syncOutline();
    recalculateAfterEdit(changed);
}

void VLRefinementParametersView::didChangeConstraintsOptionForParameter(bool constrain) {
    auto* p = asDisplacement(refinement_->parameterToEdit());
    if (!p || !isEditingAllowed()) return;
    if (p->isIndependentEquivalenceParameter() && !constrain) {
        p->removeEquivalenceConstraint();
    } else if (constrain) {
        const VLRefinementParameterRefs selected = refinement_->selectedIsotropicParameters().value_or(VLRefinementParameterRefs{});
        p->addEquivalenceConstraintForParameters(selected);
        recalculateAfterEdit(selected);
    }
    syncOutline();
}

void VLRefinementParametersView::updateMinMaxLimits(bool useLimit, double minValue, double maxValue) {
    VLRefinementParameter* p = refinement_->parameterToEdit();
    if (!p || !isEditingAllowed()) return;
    if (minValue >= maxValue) maxValue = minValue + 0.01;
    auto apply = [&](VLRefinementParameter* q) {
        if (useLimit) {
            q->setMinValue(minValue, maxValue);
        } else if (q->useLimit()) {
            VLRefinementParameterState state = q->saveState();
            state.useLimit = false;
            q->restoreState(state);
        }
    };
    apply(p);
    VLRefinementParameterRefs moved;
    if (p->nudgeStartValue()) moved.push_back(p);
    for (VLRefinementParameter* q : otherSelectedParameters(p)) {
        if (!q->allowLimitEditing()) continue;
        apply(q);
        if (q->nudgeStartValue()) moved.push_back(q);
    }
    model_->refreshAll();
    if (!moved.empty()) {
        VLRefinementParameter::setParametersUsingKVO(moved);
        recalculateAfterEdit(moved);
    }
}

void VLRefinementParametersView::updateDampingLimits(double damping) {
    VLRefinementParameter* p = refinement_->parameterToEdit();
    if (!p || !isEditingAllowed()) return;
    damping = std::clamp(damping, 0.0, 1.0);
    p->setDamping(damping);
    for (VLRefinementParameter* q : otherSelectedParameters(p))
        if (q->isRefinable()) q->setDamping(damping);
    dampingField_->setText(numberText(damping));
}

// ---- outline rows ---------------------------------------------------------------------------------

std::vector<int> VLRefinementParametersView::selectedRows() const {
    std::vector<int> rows;
    const QItemSelectionModel* selection = outline_->selectionModel();
    int row = 0;
    for (QModelIndex i = model_->index(0, 0); i.isValid(); i = outline_->indexBelow(i), ++row)
        if (selection && selection->isRowSelected(i.row(), i.parent())) rows.push_back(row);
    return rows;
}

VLRefinementParameter* VLRefinementParametersView::parameterAtRow(int row) const {
    if (row < 0) return nullptr;
    QModelIndex i = model_->index(0, 0);
    for (int r = 0; i.isValid() && r < row; ++r) i = outline_->indexBelow(i);
    return model_->parameterForIndex(i);
}

// ---- trajectory and correlation ---------------------------------------------------------------------

void VLRefinementParametersView::prepareRefinementTrajectoryForNewCycle() {
    if (!curObservedPattern_.lock()) return;
    if (!trajectory_) trajectory_ = std::make_unique<VLRefinementTrajectoryController>();
    QString title = window_ ? window_->documentTitle() : QString();
    title = QFileInfo(title).completeBaseName();
    trajectory_->setWindowTitle(title.isEmpty() ? tr("Refinement Trajectory") : title + QStringLiteral(" \u2014 ") + tr("Refinement Trajectory"));
    const auto observed = curObservedPattern_.lock();
    trajectory_->startOrResumeDataCollectionForPatternNamed(observed->title());
    placeOnFirstShow(trajectory_.get(), window(), 0);
    trajectory_->show();
}

void VLRefinementParametersView::trajectoryAddValue(double value) {
    trajectory_->addDataValue(value);
}

void VLRefinementParametersView::trajectoryAddValues(const std::vector<double>& values) {
    if (!values.empty()) trajectory_->addDataValues(values.data(), static_cast<int>(values.size()));
}

void VLRefinementParametersView::trajectoryRemoveValues(std::size_t count) {
    trajectory_->removeDataValues(static_cast<int>(count));
}

void VLRefinementParametersView::statisticsChanged(const RefinementStatistics& s) {
    trajectory_->updateGoodnessOfFit(s.GOF, s.Rwp, s.Rexp);
}

void VLRefinementParametersView::correlationChanged(const VLDynamicMatrixRec& matrix,
                                                    const std::vector<std::string>& paths) {
    correlation_->requestUpdateForMatrix(&matrix, paths);
}

void VLRefinementParametersView::correlationCleared() {
    requestClearCorrelationMatrix();
}

void VLRefinementParametersView::parametersChanged() {
    model_->refreshAll();
}

// ---- a running refinement's curves ------------------------------------------------------------

void VLRefinementParametersView::curvesChanged(const std::shared_ptr<const RefinementCurves>& curves) {
    if (!mode_.isRunningAutoCycle() && !mode_.isRunningManualCycle()) return;
    // Only the latest is kept, so that curves a later step replaces are never drawn.
    pendingCurves_ = curves;
    if (progressTimer_->isActive()) return;
    // A frame after the last drawing, or three times as long as it took, so
    // that drawing takes at most a third of the main thread while the run
    // wants the processors.
    const qint64 interval = std::max<qint64>(kFrameMilliseconds, 3 * lastDrawingMilliseconds_);
    const qint64 since = sinceCurvesShown_.isValid() ? sinceCurvesShown_.elapsed() : interval;
    progressTimer_->start(static_cast<int>(std::clamp<qint64>(interval - since, 0, interval)));
}

void VLRefinementParametersView::showPendingCurves() {
    const std::shared_ptr<const RefinementCurves> curves = std::move(pendingCurves_);
    pendingCurves_.reset();
    if (!curves || !window_ || going_) return;
    if (!mode_.isRunningAutoCycle() && !mode_.isRunningManualCycle()) return;
    // A drawing, no edit: the run's result is the edit, when it ends.
    if (refinement_->showProgressCurves(*curves)) window_->editor().changed(velmora::Change::Patterns);
    sinceCurvesShown_.start();
    // The drawing asked for is done when the event loop comes back to its timers.
    QTimer::singleShot(0, this, [this] { lastDrawingMilliseconds_ = sinceCurvesShown_.elapsed(); });
}

void VLRefinementParametersView::finishRun() {
    refinement_->showRunResult();
    progressTimer_->stop();
    pendingCurves_.reset();
}

// ---- what the document keeps ------------------------------------------------------------------

std::shared_ptr<const velmora::RefinementRecord> VLRefinementParametersView::documentRecord() const {
    if (!keepsRecord_) return nullptr;
    auto r = std::make_shared<velmora::RefinementRecord>();
    r->profile = refinement_->selectedProfile();
    if (savedSetup_) {
        r->minX = savedSetup_->minX;
        r->maxX = savedSetup_->maxX;
        r->measuredTitle = savedSetup_->measuredTitle;
    } else {
        r->minX = minX();
        r->maxX = maxX();
        const auto observed = curObservedPattern_.lock();
        r->measuredTitle = observed ? observed->title() : std::string();
    }
    r->goodnessOfFit = results_.goodnessOfFit();
    r->weightedProfileResidual = results_.weightedProfileResidual();
    r->expectedProfileResidual = results_.expectedProfileResidual();
    r->hasResults = results_.refinedParameters().has_value() || r->goodnessOfFit != 0.0 ||
                    r->weightedProfileResidual != 0.0 || r->expectedProfileResidual != 0.0;
    if (r->hasResults) r->rows = results_.resultRows();
    return r;
}

void VLRefinementParametersView::updateDocumentRecord() {
    if (showingRecord_ || !window_ || !window_->documentModel()) return;
    const auto record = documentRecord();
    if (!record || (record_ && *record_ == *record)) return;
    record_ = record;
    window_->documentModel()->setRefinementRecord(record);
}

void VLRefinementParametersView::showDocumentRecord(const velmora::RefinementRecord& record) {
    showingRecord_ = true;
    // The profile when the setup offers it (the document's instrument, read
    // with the record, decides which it offers).
    handleSimulationTypeChanged();
    if (profileChoice_->findText(QString::fromStdString(record.profile)) >= 0)
        refinement_->setSelectedProfile(record.profile);
    savedSetup_ = record;
    applySavedRange();
    updateSetupFields();
    results_.showSavedResults(record);
    showingRecord_ = false;
}

void VLRefinementParametersView::requestClearCorrelationMatrix() {
    if (correlation_) correlation_->requestClearCorrelationMatrix();
}

void VLRefinementParametersView::toggleCorrelationMatrix() {
    if (!correlation_) return;
    placeOnFirstShow(correlation_.get(), window(), 1);
    correlation_->setVisible(!correlation_->isVisible());
}

void VLRefinementParametersView::toggleRefinementTrajectoryController() {
    if (!trajectory_) return;
    placeOnFirstShow(trajectory_.get(), window(), 0);
    trajectory_->setVisible(!trajectory_->isVisible());
}

void VLRefinementParametersView::closePanels() {
    if (correlation_) correlation_->close();
    if (trajectory_) trajectory_->close();
}
