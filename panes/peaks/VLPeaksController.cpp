#include "panes/peaks/VLPeaksController.h"
#include "panes/peaks/PeaksHost.h"
#include "widgets/controls/StripButton.h"

#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/TaggedTextDelegate.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

VLPeaksController::VLPeaksController(PeaksHost& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName("peaksController");

    controlStrip_ = new QWidget(this);
    controlStrip_->setObjectName("controlStrip");
    const velmora::PeaksPhaseSwitch tabs = velmora::peaksPhaseSwitch(controlStrip_, true);
    QToolButton* peaksTab = tabs.peaks;
    QToolButton* phaseTab = tabs.phaseID;
    connect(peaksTab, &QToolButton::clicked, this, [peaksTab] { peaksTab->setChecked(true); });
    connect(phaseTab, &QToolButton::clicked, this, [this] { showPhaseID(); });
    title_ = new QLabel(controlStrip_);
    title_->setObjectName("peaksTitle");
    auto* find = velmora::stripButton(tr("Find Peaks\u2026"), "showFindPeaksPopover", controlStrip_);
    connect(find, &QToolButton::clicked, this, [this] { showFindPeaksPopover(); });
    labelsButton_ = new QToolButton(controlStrip_);
    labelsButton_->setObjectName("togglePeakLabels");
    labelsButton_->setText(tr("Labels"));
    labelsButton_->setCheckable(true);
    connect(labelsButton_, &QToolButton::clicked, this, [this] { togglePeakLabels(); });
    auto* all = velmora::stripButton(tr("Use All"), "useAllPeaks", controlStrip_);
    connect(all, &QToolButton::clicked, this, [this] { useAllPeaks(); });
    auto* none = velmora::stripButton(tr("Use None"), "useNoPeaks", controlStrip_);
    connect(none, &QToolButton::clicked, this, [this] { useNoPeaks(); });
    auto* clear = velmora::stripButton(tr("Clear"), "clearPeaks", controlStrip_);
    connect(clear, &QToolButton::clicked, this, [this] { clearPeaks(); });
    auto* exportButton = velmora::stripButton(tr("Export\u2026"), "exportPeaks", controlStrip_);
    connect(exportButton, &QToolButton::clicked, this, [this] { exportPeaks(); });
    listButtons_ = {all, none, clear, exportButton};
    progress_ = new QProgressBar(controlStrip_);
    progress_->setObjectName("progressIndicator");
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setTextVisible(false);
    progress_->hide();
    velmora::layOutPaneStrip(controlStrip_, tabs, title_,
                             {progress_, find, labelsButton_, all, none, clear, exportButton});

    // The search settings of the current pattern.
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setObjectName("findPeaksPopover");
    popover_->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(popover_);
    numPeaks_ = new QSpinBox(popover_);
    numPeaks_->setObjectName("numPeakPositionsRequested");
    numPeaks_->setRange(1, 1000);
    minSeparation_ = new QSpinBox(popover_);
    minSeparation_->setObjectName("minPeakSeparation");
    minSeparation_->setRange(1, 10000);
    minSeparation_->setSuffix(tr(" points"));
    threshold_ = new QDoubleSpinBox(popover_);
    threshold_->setObjectName("peakPositionsThreshold");
    threshold_->setRange(0.0, 1.0);
    threshold_->setDecimals(3);
    threshold_->setSingleStep(0.01);
    form->addRow(tr("Number of peaks:"), numPeaks_);
    form->addRow(tr("Minimum separation:"), minSeparation_);
    form->addRow(tr("Intensity threshold:"), threshold_);
    auto* search = new QPushButton(tr("Find Peaks"), popover_);
    search->setObjectName("findPeaks");
    search->setDefault(true);
    form->addRow(QString(), search);
    connect(search, &QPushButton::clicked, this, [this] {
        popover_->hide();
        findPeaks();
    });

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName("peakPositionsTableView");
    table_->setHorizontalHeaderLabels({"#", "x", "d (\u00c5)", "I (%)", tr("Use")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { handlePeaksListDoubleClick(); });
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != Use) return;
        const auto pattern = curObservedPattern();
        const auto peaks = pattern ? pattern->peakPositions() : nullptr;
        const int row = item->row();
        if (!peaks || row < 0 || row >= static_cast<int>(peaks->size())) return;
        (*peaks)[static_cast<std::size_t>(row)]->setInclude(item->checkState() == Qt::Checked);
        usePeakChanged();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(controlStrip_);
    layout->addWidget(table_, 1);

    // Peak positions are shown in the units of the axis: a new axis (or Undo) shows them anew.
    if (window_)
        observations_.push_back(window_->editor().subscribe([this](const velmora::DocumentChange& change) {
            if (!change.touches(velmora::Change::Axis | velmora::Change::Restored)) return;
            reload();
            refreshTable();
        }));
    refreshTable();
}

VLPeaksController::~VLPeaksController() {
    observations_.clear();
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<VLObservedPattern> VLPeaksController::curObservedPattern() const {
    return window_ ? std::dynamic_pointer_cast<VLObservedPattern>(window_->selectedObservedPattern()) : nullptr;
}

void VLPeaksController::reload() {
    const auto pattern = curObservedPattern();
    if (!pattern) return;
    const auto peaks = pattern->peakPositions();
    if (!peaks || peaks->empty()) findPeaks();
}

void VLPeaksController::findPeaks(std::function<void()> then) {
    const auto pattern = curObservedPattern();
    if (!pattern || !window_) return;
    if (then) afterSearch_.push_back(std::move(then));
    if (isSearching_) return;
    const auto specs = window_->plotSpecs();
    if (!specs) return;
    searching_ = pattern;
    // A value still being typed in the popup is the pattern's setting now.
    if (popover_->isVisible()) {
        numPeaks_->interpretText();
        minSeparation_->interpretText();
        threshold_->interpretText();
    }
    pattern->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>());
    isSearching_ = true;
    ++searchCount_;
    progress_->show();
    refreshTable();
    // The worker reads copies made here, never the document's objects.
    auto copy = std::make_shared<VLObservedPattern>(*pattern);
    auto specsCopy = std::make_shared<VLPlotSpecs>(*specs);
    if (worker_.joinable()) worker_.join();
    // The destructor joins the worker, so the pane outlives what it posts.
    worker_ = std::thread([pattern, copy, specsCopy, this] {
        auto found = copy->findPeakPositionsWithPlotSpecs(*specsCopy);
        auto result = std::make_shared<VLObservedPattern::PeakList>(found ? std::move(*found) : VLObservedPattern::PeakList{});
        QMetaObject::invokeMethod(
            this, [this, pattern, result] { searchEnded(pattern, result); }, Qt::QueuedConnection);
    });
}

void VLPeaksController::searchEnded(const std::shared_ptr<VLObservedPattern>& pattern, std::shared_ptr<void> result) {
    auto peaks = std::static_pointer_cast<VLObservedPattern::PeakList>(result);
    pattern->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>(std::move(*peaks)));
    table_->clearSelection();
    // The peaks found are kept with the pattern.
    if (window_) window_->documentEdited(velmora::Change::Patterns, pattern.get());
    isSearching_ = false;
    searching_.reset();
    progress_->hide();
    refreshTable();
    auto then = std::move(afterSearch_);
    afterSearch_.clear();
    for (auto& block : then) block();
}

void VLPeaksController::showFindPeaksPopover() {
    const auto pattern = curObservedPattern();
    if (pattern) {
        numPeaks_->setValue(static_cast<int>(pattern->numPeakPositionsRequested()));
        minSeparation_->setValue(static_cast<int>(pattern->minPeakSeparation()));
        threshold_->setValue(pattern->peakPositionsThreshold());
    }
    // Edits go to the pattern that was current when the popup opened.
    std::weak_ptr<VLObservedPattern> target = pattern;
    disconnect(numPeaks_, nullptr, this, nullptr);
    disconnect(minSeparation_, nullptr, this, nullptr);
    disconnect(threshold_, nullptr, this, nullptr);
    connect(numPeaks_, &QSpinBox::valueChanged, this, [target](int v) {
        if (auto p = target.lock()) p->setNumPeakPositionsRequested(v);
    });
    connect(minSeparation_, &QSpinBox::valueChanged, this, [target](int v) {
        if (auto p = target.lock()) p->setMinPeakSeparation(v);
    });
    connect(threshold_, &QDoubleSpinBox::valueChanged, this, [target](double v) {
        if (auto p = target.lock()) p->setPeakPositionsThreshold(v);
    });
    popover_->adjustSize();
    const QPoint corner = controlStrip_->mapToGlobal(QPoint(controlStrip_->width() - popover_->width(), 0));
    popover_->move(corner.x(), corner.y() - popover_->height());
    popover_->show();
}

void VLPeaksController::showPhaseID() {
    const auto pattern = curObservedPattern();
    const auto peaks = pattern ? pattern->peakPositions() : nullptr;
    if (peaks && !peaks->empty() && window_) window_->performPhaseIDFromMenu();
    if (auto* b = controlStrip_->findChild<QToolButton*>("showPhaseID")) b->setChecked(false);
}

void VLPeaksController::togglePeakLabels() {
    const auto pattern = curObservedPattern();
    if (!pattern) return;
    pattern->setShowLabels(!pattern->showLabels());
    if (window_) window_->documentEdited(velmora::Change::Patterns, pattern.get());
    updateButtons();
}

void VLPeaksController::clearPeaks() {
    const auto pattern = curObservedPattern();
    if (!pattern) return;
    pattern->setPeakPositions(nullptr);
    refreshTable();
}

void VLPeaksController::setIncludeForAll(bool include) {
    const auto pattern = curObservedPattern();
    if (!pattern) return;
    if (const auto peaks = pattern->peakPositions())
        for (const auto& p : *peaks) p->setInclude(include);
    refreshTable();
    if (pattern->showLabels() && window_) window_->documentEdited(velmora::Change::Patterns, pattern.get());
}

void VLPeaksController::usePeakChanged() {
    const auto pattern = curObservedPattern();
    if (pattern && pattern->showLabels() && window_)
        window_->documentEdited(velmora::Change::Patterns, pattern.get());
}

bool VLPeaksController::exportPeaksToPath(const std::string& path, std::string* error) const {
    const auto pattern = curObservedPattern();
    if (!pattern || !pattern->peakPositions()) return false;
    return pattern->writePeakPositionsToURL(path, error);
}

void VLPeaksController::exportPeaks() {
    const auto pattern = curObservedPattern();
    if (!pattern || !pattern->peakPositions()) return;
    // The application's save panel: a sheet on the window, "txt" files only.
    if (!window_) return;
    const std::optional<std::string> path = window_->askPathToSave(pattern->title(), "txt");
    if (!path) return;
    std::string error;
    // A list that cannot be written is reported; the user chooses again.
    if (!exportPeaksToPath(*path, &error))
        VLAppController::showAlertWithMessageText("The peak list could not be exported.", error);
}

void VLPeaksController::handlePeaksListDoubleClick() {
    const auto pattern = curObservedPattern();
    const auto peaks = pattern ? pattern->peakPositions() : nullptr;
    const int row = table_->currentRow();
    if (!peaks || row < 0 || row >= static_cast<int>(peaks->size()) || !window_) return;
    window_->moveCursorToDSpacing((*peaks)[static_cast<std::size_t>(row)]->dSpacing(), true);
}

int VLPeaksController::numberOfPeakPositions() const {
    return table_->rowCount();
}

bool VLPeaksController::validateAction(const std::string& action, bool* checked) const {
    const auto pattern = curObservedPattern();
    if (!pattern) return false;
    const auto peaks = pattern->peakPositions();
    if (action == "togglePeakLabels:") {
        if (checked) *checked = pattern->showLabels();
        return true;
    }
    if (action == "clearPeaks:" || action == "exportPeaks:" || action == "useAllPeaks:" || action == "useNoPeaks:")
        return peaks && !peaks->empty();
    return true;
}

void VLPeaksController::updateButtons() {
    bool checked = false;
    labelsButton_->setEnabled(validateAction("togglePeakLabels:", &checked));
    labelsButton_->setChecked(checked);
    const bool any = validateAction("clearPeaks:");
    for (QToolButton* b : listButtons_) b->setEnabled(any);
}

void VLPeaksController::refreshTable() {
    filling_ = true;
    const auto pattern = curObservedPattern();
    const auto peaks = pattern ? pattern->peakPositions() : nullptr;
    const auto specs = window_ ? window_->plotSpecs() : nullptr;
    const std::string units = specs ? specs->xAxisUnits() : std::string("\u00b0");
    table_->setHorizontalHeaderItem(X, new QTableWidgetItem(velmora::toQString("x (" + units + ")")));
    const int n = peaks ? static_cast<int>(peaks->size()) : 0;
    table_->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const VLPeakPosition& p = *(*peaks)[static_cast<std::size_t>(i)];
        auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table_->setItem(i, column, item);
        };
        // The running number of the row, whatever the peak's values.
        cell(Number, QString::number(i + 1));
        cell(X, QString::number(p.x(), 'f', 4));
        cell(D, QString::number(p.dSpacing(), 'f', 4));
        cell(Intensity, QString::number(p.relativeIntensity() * 100.0, 'f', 1));
        auto* use = new QTableWidgetItem;
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        use->setCheckState(p.include() ? Qt::Checked : Qt::Unchecked);
        table_->setItem(i, Use, use);
    }
    QString heading;
    if (isSearching_)
        heading = tr(": searching\u2026");
    else if (pattern && peaks)
        heading = n == 1 ? tr(": 1 peak") : tr(": %1 peaks").arg(n);
    TaggedTextDelegate::setTaggedText(*title_, pattern ? pattern->title() : tr("No Selection").toStdString(),
                                      heading);
    updateButtons();
    filling_ = false;
}
