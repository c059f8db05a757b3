#include "panes/phases/VLPhasesController.h"
#include "widgets/controls/StripButton.h"
#include "widgets/controls/TaggedTextDelegate.h"

#include "crystal/FormattedError.h"
#include "panes/notes/NotesText.h"
#include "panes/peaks/VLPeaksController.h"
#include "panes/phases/PhasesHost.h"
#include "panes/phases/VLCandidateDownload.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "phaseid/VLDatabaseController.h"
#include "services/VLAppController.h"
#include "sheets/VLProgressWindow.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QCheckBox>
#include <QThread>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& databaseMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<VLDatabaseController>& sharedDatabase() {
    static std::shared_ptr<VLDatabaseController> db;
    return db;
}

// Neutron lists for constant-wavelength and time-of-flight neutrons, X-ray ones otherwise.
bool usesXRays(const VLPlotSpecs& specs) {
    return specs.simulationType() != 2 && specs.simulationType() != 4;
}

} // namespace

std::shared_ptr<VLDatabaseController> VLPhasesController::databaseController() {
    std::lock_guard lock(databaseMutex());
    if (!sharedDatabase()) {
        sharedDatabase() = std::make_shared<VLDatabaseController>();
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app && QThread::currentThread() == app->thread()) showBuildProgressInWindow(*sharedDatabase());
    }
    return sharedDatabase();
}

void VLPhasesController::showBuildProgressInWindow(VLDatabaseController& database) {
    std::shared_ptr<VLProgressWindow> window = VLProgressWindow::makeShared();
    window->setObjectName("databaseProgressWindow");
    database.setProgressController(std::move(window));
}

void VLPhasesController::setDatabaseController(std::shared_ptr<VLDatabaseController> controller) {
    std::shared_ptr<VLDatabaseController> replaced;
    {
        std::lock_guard lock(databaseMutex());
        if (sharedDatabase() != controller) replaced = std::move(sharedDatabase());
        sharedDatabase() = std::move(controller);
    }
    // The database replaced builds no more, whoever still holds it.
    if (replaced) replaced->stopBuilding();
}

VLPhasesController::VLPhasesController(PhasesHost& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName("phasesController");
    setFocusPolicy(Qt::StrongFocus);

    controlStrip_ = new QWidget(this);
    controlStrip_->setObjectName("controlStrip");
    const velmora::PeaksPhaseSwitch tabs = velmora::peaksPhaseSwitch(controlStrip_, false);
    QToolButton* peaksTab = tabs.peaks;
    QToolButton* phaseTab = tabs.phaseID;
    connect(peaksTab, &QToolButton::clicked, this, [this] { showPeaks(); });
    connect(phaseTab, &QToolButton::clicked, this, [phaseTab] { phaseTab->setChecked(true); });
    title_ = new QLabel(controlStrip_);
    title_->setObjectName("phasesTitle");
    progress_ = new QProgressBar(controlStrip_);
    progress_->setObjectName("progressIndicator");
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setTextVisible(false);
    progress_->hide();
    auto* criteria = velmora::stripButton(tr("Criteria\u2026"), "showFindPhasesPopover", controlStrip_);
    connect(criteria, &QToolButton::clicked, this, [this] { showFindPhasesPopover(); });
    loadButton_ = velmora::stripButton(tr("Load Candidate"), "loadPhaseIDCandidate", controlStrip_);
    connect(loadButton_, &QToolButton::clicked, this, [this] { loadPhaseIDCandidate(); });
    clearButton_ = velmora::stripButton(tr("Clear"), "clearCandidatePhases", controlStrip_);
    connect(clearButton_, &QToolButton::clicked, this, [this] { clearCandidatePhases(); });
    velmora::layOutPaneStrip(controlStrip_, tabs, title_, {progress_, criteria, loadButton_, clearButton_});

    popover_ = new QFrame(this, Qt::Popup);
    popover_->setObjectName("findPhasesPopover");
    popover_->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(popover_);
    toleranceField_ = new QDoubleSpinBox(popover_);
    toleranceField_->setObjectName("maxDSpacingTolerance");
    toleranceField_->setRange(0.0001, 1.0);
    toleranceField_->setDecimals(4);
    toleranceField_->setSingleStep(0.001);
    toleranceField_->setSuffix(" \u00c5");
    elementsField_ = new QLineEdit(popover_);
    elementsField_->setObjectName("requiredElementsString");
    elementsField_->setPlaceholderText(tr("e.g. Fe O"));
    ignoreIntensitiesBox_ = new QCheckBox(tr("Ignore intensities"), popover_);
    ignoreIntensitiesBox_->setObjectName("ignoreIntensities");
    ignoreMissingBox_ = new QCheckBox(tr("Ignore missing peaks"), popover_);
    ignoreMissingBox_->setObjectName("ignoreMissingPeaks");
    form->addRow(tr("d-spacing tolerance:"), toleranceField_);
    form->addRow(tr("Required elements:"), elementsField_);
    form->addRow(QString(), ignoreIntensitiesBox_);
    form->addRow(QString(), ignoreMissingBox_);
    auto* search = new QPushButton(tr("Search"), popover_);
    search->setObjectName("phaseIDCriteriaChanged");
    search->setDefault(true);
    form->addRow(QString(), search);
    connect(search, &QPushButton::clicked, this, [this] { phaseIDCriteriaChanged(); });

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName("candidatePhasesTableView");
    table_->setHorizontalHeaderLabels(
        {tr("Score"), tr("Title"), tr("Formula"), tr("Space Group"), "\u03c1 (g/cm\u00b3)", tr("COD"), tr("File"), ""});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(Title, QHeaderView::Stretch);
    // Titles may carry markup (an italic symbol): drawn rendered, never as tags.
    table_->setItemDelegateForColumn(Title, new TaggedTextDelegate(table_));
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        loadButton_->setEnabled(validateAction("loadPhaseIDCandidate:"));
        if (!filling_) selectedCandidatePhaseChanged();
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) { showInfoForRowIndex(row); });

    infoPopover_ = new QFrame(this, Qt::Popup);
    infoPopover_->setObjectName("rowInfoPopover");
    infoPopover_->setFrameShape(QFrame::StyledPanel);
    infoText_ = new QTextBrowser(infoPopover_);
    infoText_->setObjectName("rowInfoTextView");
    auto* infoLayout = new QVBoxLayout(infoPopover_);
    infoLayout->setContentsMargins(4, 4, 4, 4);
    infoLayout->addWidget(infoText_);
    infoPopover_->resize(440, 220);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(controlStrip_);
    layout->addWidget(table_, 1);

    download_ = new VLCandidateDownload(this);
    alert = [this](const std::string& message, const std::string& info) {
        QMessageBox box(QMessageBox::Warning, QString(), velmora::toQString(message), QMessageBox::Ok, this);
        box.setInformativeText(velmora::toQString(info));
        box.exec();
    };
    openPanel = [this](const std::string& message, const std::string& folder) -> std::optional<std::string> {
        QFileDialog panel(this, velmora::toQString(message), velmora::toQString(folder));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setLabelText(QFileDialog::Accept, tr("Open"));
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return panel.selectedFiles().front().toStdString();
    };
    refreshTable();
}

VLPhasesController::~VLPhasesController() {
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<VLObservedPattern> VLPhasesController::curObservedPattern() const {
    return window_ ? std::dynamic_pointer_cast<VLObservedPattern>(window_->selectedObservedPattern()) : nullptr;
}

std::optional<std::vector<std::string>> VLPhasesController::requiredElements(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string> symbols;
    std::size_t start = 0;
    while (start <= text->size()) {
        const std::size_t end = std::min(text->find(' ', start), text->size());
        std::string piece = text->substr(start, end - start);
        const bool letters = !piece.empty() && piece.size() <= 2 &&
                             std::all_of(piece.begin(), piece.end(), [](unsigned char c) {
                                 return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                             });
        if (letters) {
            // The database's formulae write symbols as "Fe": so does the search.
            piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
            if (piece.size() == 2) piece[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(piece[1])));
            symbols.push_back(piece);
        }
        start = end + 1;
    }
    if (symbols.empty()) return std::nullopt;
    return symbols;
}

void VLPhasesController::performPhaseID(bool mayLoadDatabase) {
    if (isSearching_ || !window_) return;
    const auto pattern = curObservedPattern();
    const auto specs = window_->plotSpecs();
    if (!pattern || !specs) return;
    const auto peaks = pattern->peakPositions();
    VLPeaksController* peakSearch = window_->peaksController();
    if (!peaks && peakSearch && peakSearch->isSearching() && peakSearch->searchedPattern() != pattern) {
        // One peak search at a time: this pattern's would wait for nothing.
        const auto other = peakSearch->searchedPattern();
        if (alert)
            alert("The phases of \u201c" + FormattedError::bareTextFromTaggedString(pattern->title()) +
                      "\u201d cannot be searched yet.",
                  "The peaks of \u201c" +
                      (other ? FormattedError::bareTextFromTaggedString(other->title())
                             : std::string("another pattern")) +
                      "\u201d are being searched. Ask again when that search has ended.");
        return;
    }
    setCandidatePhases({});
    if (!peaks) {
        if (!peakSearch) return;
        // Peaks first; the phase search follows when that search has ended.
        std::weak_ptr<VLObservedPattern> searched = pattern;
        QPointer<VLPhasesController> self(this);
        peakSearch->findPeaks([self, searched] {
            const auto p = searched.lock();
            if (!self || !p) return;
            const auto found = p->peakPositions();
            if (found && !found->empty() && self->curObservedPattern() == p)
                self->performPhaseID(true);
            else
                VLAppController::writeToLog("no peak positions");
        });
        return;
    }
    auto db = databaseController();
    if (!db->hasDatabase()) {
        if (!mayLoadDatabase) return;
        QPointer<VLPhasesController> self(this);
        db->loadInternalDatabaseWithCompletionHandler([self] {
            if (self) self->performPhaseID(false);
        });
        return;
    }
    isSearching_ = true;
    ++searchCount_;
    progress_->show();
    updateTitle();
    // Copies for the worker: the peaks, the range and the criteria.
    auto peaksCopy = std::make_shared<VLObservedPattern::PeakList>();
    peaksCopy->reserve(peaks->size());
    for (const auto& p : *peaks) peaksCopy->push_back(p->copy());
    const RangeRec range = pattern->dSpacingRangeForPlot(*specs);
    const auto elements = requiredElements(requiredElementsString);
    const double tolerance = maxDSpacingTolerance;
    const bool xRays = usesXRays(*specs);
    const bool noIntensities = ignoreIntensities, noMissing = ignoreMissingPeaks;
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, db, peaksCopy, range, elements, tolerance, xRays, noIntensities, noMissing] {
        auto result = db->identifyPhaseWithFittedPeaks(*peaksCopy, range, elements, tolerance, xRays, noIntensities,
                                                       noMissing);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { searchEnded(std::move(result)); },
            Qt::QueuedConnection);
    });
}

void VLPhasesController::searchEnded(std::optional<std::vector<VLDatabaseFitObject>> result) {
    setCandidatePhases(result ? std::move(*result) : std::vector<VLDatabaseFitObject>{});
    isSearching_ = false;
    progress_->hide();
    updateTitle();
    // The arrow keys go through the list at once.
    if (!candidates_.empty()) table_->setFocus();
}

void VLPhasesController::showFindPhasesPopover() {
    toleranceField_->setValue(maxDSpacingTolerance);
    elementsField_->setText(velmora::toQString(requiredElementsString.value_or("")));
    ignoreIntensitiesBox_->setChecked(ignoreIntensities);
    ignoreMissingBox_->setChecked(ignoreMissingPeaks);
    popover_->adjustSize();
    const QPoint corner = controlStrip_->mapToGlobal(QPoint(controlStrip_->width() - popover_->width(), 0));
    popover_->move(corner.x(), corner.y() - popover_->height());
    popover_->show();
}

void VLPhasesController::phaseIDCriteriaChanged() {
    toleranceField_->interpretText();
    maxDSpacingTolerance = toleranceField_->value();
    const std::string elements = elementsField_->text().toStdString();
    requiredElementsString = elements.empty() ? std::nullopt : std::optional<std::string>(elements);
    ignoreIntensities = ignoreIntensitiesBox_->isChecked();
    ignoreMissingPeaks = ignoreMissingBox_->isChecked();
    performPhaseID();
    popover_->hide();
}

void VLPhasesController::showPeaks() {
    if (curObservedPattern() && window_) window_->findPeaksFromMenu();
    if (auto* b = controlStrip_->findChild<QToolButton*>("showPeaks")) b->setChecked(false);
}

void VLPhasesController::setCandidatePhases(std::vector<VLDatabaseFitObject> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const VLDatabaseFitObject& a, const VLDatabaseFitObject& b) { return a.score > b.score; });
    candidates_ = std::move(candidates);
    // A new list has no selection, so the overlay of the old one goes.
    if (overlay_ && window_) window_->removePattern(overlay_);
    refreshTable();
}

void VLPhasesController::clearCandidatePhases() {
    setCandidatePhases({});
}

void VLPhasesController::selectCandidate(int row) {
    if (row < 0 || row >= table_->rowCount()) table_->clearSelection();
    else table_->selectRow(row);
}

std::optional<int> VLPhasesController::selectedCandidate() const {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || row >= static_cast<int>(candidates_.size())) return std::nullopt;
    return row;
}

void VLPhasesController::selectedCandidatePhaseChanged() {
    const auto pattern = curObservedPattern();
    if (!pattern || !window_) return;
    if (overlay_) window_->removePattern(overlay_);
    const auto row = selectedCandidate();
    const auto specs = window_->plotSpecs();
    if (!row || !specs) return;
    const auto& entry = candidates_[static_cast<std::size_t>(*row)].databaseObject;
    if (!entry) return;
    const double y = pattern->yMaxInRange(0.0, 0.0);
    const RangeRec range = pattern->dSpacingRangeForPlot(*specs);
    auto made = patternForDatabaseObject(*entry, range, y, *specs);
    if (!made) return;
    overlay_ = made;
    window_->addPatternToEndOfList(overlay_);
}

std::shared_ptr<VLObservedPattern> VLPhasesController::patternForDatabaseObject(const VLDatabaseObject& entry,
                                                                                RangeRec dRange, double yScale,
                                                                                const VLPlotSpecs& plotSpecs) {
    const auto reflexions = entry.reflexionsInRange(dRange, usesXRays(plotSpecs));
    if (reflexions.empty()) return nullptr;
    const auto points = VLCrystalPattern::profileForDatabaseReflexions(reflexions, plotSpecs);
    if (!points) return nullptr;
    // A pattern's title is plain text: the entry's markup is dropped.
    const std::string title = FormattedError::bareTextFromTaggedString(entry.title.value_or("Unknown"));
    auto p = std::make_shared<VLObservedPattern>(points, title + " (Top " +
                                                             std::to_string(reflexions.size()) + " Peaks)");
    p->setColor(platform::Color{1.0, 0.0, 0.0, 1.0});
    p->setVisible(true);
    p->setSelected(false);
    p->setMarkerStyle(0);
    p->setLineStyle(1);
    p->setFillFromZero(false);
    p->setLineWidth(1.0);
    const double own = p->yMaxInRange(0.0, 0.0);
    // A profile with nothing above zero (no reflexion on the grid) is not drawn.
    if (!(own > 0.0) || !std::isfinite(own)) return nullptr;
    p->setRelativeScale(yScale / own);
    return p;
}

void VLPhasesController::showInfoForRowIndex(int row) {
    if (row < 0 || row >= static_cast<int>(candidates_.size()) || !infoPopover_) return;
    const auto& entry = candidates_[static_cast<std::size_t>(row)].databaseObject;
    if (!entry) return;
    const auto text = FormattedError::mutableAttributedStringFromTagContent(entry->infoTaggedString(60));
    if (text) velmora::setTextDocumentContent(*infoText_->document(), *text);
    else infoText_->clear();
    const QRect rect = table_->visualRect(table_->model()->index(row, 0));
    const QPoint at = table_->viewport()->mapToGlobal(QPoint(table_->viewport()->width(), rect.top()));
    infoPopover_->move(at);
    infoPopover_->show();
}

void VLPhasesController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (const auto row = selectedCandidate()) showInfoForRowIndex(*row);
        return;
    }
    QWidget::keyPressEvent(event);
}

void VLPhasesController::loadPhaseIDCandidate() {
    const auto row = selectedCandidate();
    if (!row) return;
    const VLDatabaseFitObject& c = candidates_[static_cast<std::size_t>(*row)];
    if (const auto path = c.filepath()) {
        loadLocalURL(*path);
    } else if (const auto code = c.CODCode()) {
        loadRemoteCODCode(*code);
    } else if (alert) {
        alert("The structure of \u201c" + FormattedError::bareTextFromTaggedString(c.title()) +
                  "\u201d cannot be loaded.",
              "Its database entry keeps neither the path of its structure file nor a COD entry code.");
    }
}

void VLPhasesController::loadLocalURL(const std::string& path, std::function<void()> added) {
    if (::access(path.c_str(), R_OK) != 0) {
        requestPermissionToAddURL(path);
        return;
    }
    if (!window_) return;
    const auto measured = curObservedPattern();
    HostPointer<PhasesHost> window = window_;
    window_->addURLs({path}, [window, measured, added = std::move(added)](const VLPattern::PatternList&) {
        if (added) added();
        if (!window || !measured) return;
        // The measured pattern scaled and selected again, so the pane stays on it.
        measured->setAutoSetYScale(true);
        window->autoSetYScaleForObservedPattern(*measured);
        window->requestReplot();
        window->selectPatterns({measured});
    });
}

void VLPhasesController::requestPermissionToAddURL(const std::string& path) {
    if (!openPanel) return;
    if (const auto chosen =
            openPanel("Click 'Open' to allow access to files contained in the selected directory", path))
        loadLocalURL(*chosen);
}

bool VLPhasesController::loadRemoteCODCode(const std::string& code) {
    if (download_->isRunning()) {
        if (alert)
            alert("A structure is being downloaded.",
                  "Load another candidate when the download of entry " + downloading_ + " has ended.");
        return false;
    }
    if (!VLDatabaseObject::isValidCODCode(code) ||
        !VLCandidateDownload::urlForCODCode(download_->serverAddress, code)) {
        if (alert)
            alert("The structure cannot be downloaded.",
                  VLDatabaseObject::isValidCODCode(code)
                      ? "The download address \u201c" + download_->serverAddress.toStdString() +
                            "\u201d is not an https address."
                      : "The COD entry code \u201c" + code + "\u201d is not a number of 7 digits.");
        return false;
    }
    QPointer<VLPhasesController> self(this);
    const bool started = download_->start(code, [self](const VLCandidateDownload::Result& r) {
        if (!self) return;
        self->downloading_.clear();
        self->updateTitle();
        if (!r.ok) {
            if (self->alert) self->alert(r.message, r.info);
            return;
        }
        // Once the structure is in the document the file is not kept.
        self->loadLocalURL(r.path, [path = r.path] { QFile::remove(velmora::toQString(path)); });
    });
    if (started) downloading_ = code;
    updateTitle();
    return started;
}

void VLPhasesController::clearLibraryDiffractionData() {
    databaseController()->clearDatabase();
}

bool VLPhasesController::validateAction(const std::string& action) const {
    if (action == "loadPhaseIDCandidate:") return !candidates_.empty() && selectedCandidate().has_value();
    if (action == "clearCandidatePhases:") return !candidates_.empty();
    return true;
}

void VLPhasesController::refreshTable() {
    filling_ = true;
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(candidates_.size()));
    for (int i = 0; i < static_cast<int>(candidates_.size()); ++i) {
        const VLDatabaseFitObject& c = candidates_[static_cast<std::size_t>(i)];
        auto cell = [&](int column, const QString& text, bool right) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(i, column, item);
        };
        cell(Score, QString::number(c.score, 'f', 3), true);
        cell(Title, QString(), false);
        TaggedTextDelegate::setTaggedText(*table_->item(i, Title), c.title());
        cell(Formula, velmora::toQString(c.databaseObject ? c.databaseObject->formula.value_or("") : ""), false);
        cell(SpaceGroup, velmora::toQString(c.spaceGroupSymbol().value_or("")), false);
        cell(Density, QString::number(c.density() * 0.001, 'f', 3), true);
        cell(Code, velmora::toQString(c.CODCode().value_or("")), false);
        cell(File, velmora::toQString(c.filename().value_or("")), false);
        auto* info = new QToolButton(table_);
        info->setObjectName("rowInfoButton");
        info->setText("i");
        info->setAutoRaise(true);
        connect(info, &QToolButton::clicked, this, [this, i] { showInfoForRowIndex(i); });
        table_->setCellWidget(i, Info, info);
    }
    filling_ = false;
    loadButton_->setEnabled(validateAction("loadPhaseIDCandidate:"));
    clearButton_->setEnabled(!candidates_.empty());
    updateTitle();
}

void VLPhasesController::updateTitle() {
    const auto pattern = curObservedPattern();
    QString heading;
    if (isSearching_) heading += tr(": searching\u2026");
    else if (!downloading_.empty())
        heading += tr(": downloading entry %1\u2026").arg(velmora::toQString(downloading_));
    else if (!candidates_.empty())
        heading += candidates_.size() == 1 ? tr(": 1 candidate") : tr(": %1 candidates").arg(candidates_.size());
    TaggedTextDelegate::setTaggedText(*title_, pattern ? pattern->title() : tr("No Selection").toStdString(),
                                      heading);
}
