#include "window/VLWindowController.h"

#include "document/WindowNotifications.h"
#include "panes/simulation/VLSimulationController.h"
#include "refinement/ui/VLRefinementController.h"
#include "window/VLLongDiffraction.h"

#include "core/Constants.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "document/PlotRange.h"
#include "document/VLUndoController.h"
#include "formats/VLFileImporter.h"
#include "panes/VLPatternsListController.h"
#include "panes/VLReflexionsController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/peaks/VLPeaksController.h"
#include "panes/phases/VLPhasesController.h"
#include "panes/split/TWMainSplitViewController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixtureObserver.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeController.h"
#include "views/scroller/VLScrollerView.h"
#include "widgets/ApplicationServices.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/TWBottomBoxView.h"
#include "widgets/controls/VLToolstripController.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLGotoPeakController.h"
#include "window/VLWindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using velmora::toQString;

namespace velmora {

namespace {

template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
bool same(const platform::Point& a, const platform::Point& b) {
    return a.x == b.x && a.y == b.y;
}
bool same(const platform::Color& a, const platform::Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A row whose settings getter and setter and graph getter and setter share a name.
#define VL_LINK(key, Setter)                                                                                 \
    PlotSettingLink {                                                                                        \
#key, [](const VLPlotSpecs& s, VLDiffractionView& v) { v.Setter(s.key()); },                         \
            [](const VLDiffractionView& v, VLPlotSpecs& s) { s.Setter(v.key()); },                           \
            [](const VLPlotSpecs& s, const VLDiffractionView& v) { return same(s.key(), v.key()); }       \
    }
// A row for the ruler's settings.
#define VL_RULER_LINK(key, viewGetter, Setter, viewSetter)                                                   \
    PlotSettingLink {                                                                                        \
#key, [](const VLPlotSpecs& s, VLDiffractionView& v) { v.ruler()->viewSetter(s.key()); },            \
            [](const VLDiffractionView& v, VLPlotSpecs& s) { s.Setter(v.ruler()->viewGetter()); },           \
            [](const VLPlotSpecs& s, const VLDiffractionView& v) { return same(s.key(), v.ruler()->viewGetter()); }       \
    }

} // namespace

const std::vector<PlotSettingLink>& plotSettingLinks() {
    // In the order the graph takes them; the loupe's four settings belong to
    // the loupe window, which the document window does not carry yet.
    static const std::vector<PlotSettingLink> links = {
        VL_LINK(gridColor, setGridColor),
        VL_LINK(showGrid, setShowGrid),
        VL_LINK(showLegend, setShowLegend),
        VL_LINK(logarithmicYAxis, setLogarithmicYAxis),
        VL_LINK(filmMode, setFilmMode),
        VL_LINK(filmGamma, setFilmGamma),
        VL_LINK(filmType, setFilmType),
        VL_LINK(showCursor, setShowCursor),
        VL_LINK(xCursor, setXCursor),
        VL_LINK(showPeakTips, setShowPeakTips),
        VL_RULER_LINK(rulerColor, color, setRulerColor, setColor),
        VL_RULER_LINK(showRuler, visible, setShowRuler, setVisible),
        VL_RULER_LINK(rulerMinPos, minPos, setRulerMinPos, setMinPos),
        VL_RULER_LINK(rulerMaxPos, maxPos, setRulerMaxPos, setMaxPos),
        VL_LINK(xMin, setXMin),
        VL_LINK(xMax, setXMax),
        VL_LINK(yMin, setYMin),
        VL_LINK(yMax, setYMax),
        VL_LINK(xAxisLabel, setXAxisLabel),
        VL_LINK(yAxisLabel, setYAxisLabel),
        PlotSettingLink{
            "xAxisUnits", [](const VLPlotSpecs& s, VLDiffractionView& v) { v.setXAxisUnits(s.xAxisUnits()); },
            [](const VLDiffractionView& v, VLPlotSpecs& s) { s.setXAxisUnits(v.xAxisUnits().value_or("")); },
            [](const VLPlotSpecs& s, const VLDiffractionView& v) {
                return v.xAxisUnits().value_or("") == s.xAxisUnits();
            }},
        VL_LINK(plotTitle, setPlotTitle),
        VL_LINK(showPlotTitle, setShowPlotTitle),
        VL_LINK(showGraphBackground, setShowGraphBackground),
        VL_LINK(graphBackgroundColor, setGraphBackgroundColor),
        VL_LINK(hideOverlappingLabels, setHideOverlappingLabels),
        PlotSettingLink{"textAttributes",
                        [](const VLPlotSpecs& s, VLDiffractionView& v) {
                            v.updateTextWithAttributes(s.textAttributes());
                        },
                        [](const VLDiffractionView& v, VLPlotSpecs& s) {
                            if (v.textAttributes()) s.setTextAttributes(*v.textAttributes());
                        },
                        [](const VLPlotSpecs& s, const VLDiffractionView& v) {
                            if (!v.textAttributes()) return false;
                            // The graph may have replaced a colour that vanished on its background.
                            platform::TextAttributes a = s.textAttributes(), b = *v.textAttributes();
                            a.color.reset();
                            b.color.reset();
                            return a == b;
                        }},
    };
    return links;
}

#undef VL_LINK
#undef VL_RULER_LINK

} // namespace velmora

namespace {

using velmora::notification::kScreenToolChanged;

std::string toolSubtitle(long long tool) {
    switch (tool) {
    case 1:
        return "Hand tool: drag to scroll";
    case 2:
        return "Zoom tool: drag a rectangle or click to magnify";
    case 3:
        return "Arrow tool: click to place the cursor";
    case 4:
        return "Move tool: drag the selected patterns";
    default:
        return "Unknown tool";
    }
}

} // namespace

// ---- set-up ------------------------------------------------------------------------------------------

VLWindowController::VLWindowController(VLDocument& document) : document_(&document) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    longDiffraction_ = std::make_unique<VLLongDiffraction>(
        this, [this](const VLPattern::Ptr& pattern) { longDiffractionFinished(pattern); });
    editor_.setHost({[this](const velmora::DocumentChange& change) { noteEditForUndo(change); }});
    changeListening_ = editor_.subscribe([this](const velmora::DocumentChange& c) { showChange(c); });
    buildWindow();
    buildMenus();
    if (auto state = document.winState()) applyWindowState(*state);
    if (auto specs = document.plotSpecs()) applyPlotSpecs(*specs);
    observeNotifications();
    // The graph's own overlays: the loupe over it and the overview scroller in it.
    new VLLoupeController(*this, diffractionView_, *this);
    new VLScrollerView(diffractionView_, this);
    undoManager_ = std::make_unique<velmora::UndoManager>();
    // The undo controller comes with the first snapshot, at the latest now.
    QTimer::singleShot(2000, this, [this] { makeUndoController(); });
    diffractionView_->setFocus();
    patternSelectionChanged();
    // The simulation pane is the inspector's Simulation tab; its groups take part in the
    // inspector's expand, collapse and auto-close.
    simulationController_ = new VLSimulationController(*this, this);
    if (inspectorController_)
        inspectorController_->setSimulationPane(
            simulationController_->view(), [pane = simulationController_] {
                const std::vector<TWListDisclosureButton*> buttons = pane->visibleDisclosureButtons();
                return QList<TWListDisclosureButton*>(buttons.begin(), buttons.end());
            });
    // The refinement pane is the inspector's Refinement tab.
    refinementController_ = new VLRefinementController(*this);
    if (inspectorController_)
        inspectorController_->setRefinementPane(
            refinementController_, [pane = refinementController_] { pane->closePanels(); },
            [pane = refinementController_] { pane->clearParameters(); });
    synchronizeWindowTitleWithDocumentName();
    document.setSaveWindowStateHandler([this] { saveWindowState(); });
    document.setThumbnailHandler([this]() -> std::optional<platform::Bytes> {
        const QPixmap picture = previewImage();
        if (picture.isNull()) return std::nullopt;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "JPG", 80)) return std::nullopt;
        return platform::Bytes(bytes.begin(), bytes.end());
    });
}

VLWindowController::~VLWindowController() {
    if (commands_) commands_->stopFollowingDocument();
    longDiffraction_.reset();
    // The panes call back into the window: they go while it is whole.
    delete phasesController_;
    phasesController_ = nullptr;
    delete peaksController_;
    peaksController_ = nullptr;
    delete patternsList_;
    patternsList_ = nullptr;
    delete reflexionsController_;
    reflexionsController_ = nullptr;
    // The simulation pane lets go of the model before the inspector takes its view with it.
    delete simulationController_;
    simulationController_ = nullptr;
    // So does the refinement pane, whose worker may still call back.
    delete refinementController_;
    refinementController_ = nullptr;
    delete inspectorController_;
    inspectorController_ = nullptr;
    undoController_.reset();
    observations_.clear();
    mixtureObserver_.reset();
    if (document_) {
        document_->setSaveWindowStateHandler(nullptr);
        document_->setThumbnailHandler(nullptr);
    }
    // The graph outlives this part of the window (its widgets go last): it asks nothing more.
    diffractionView_->setHost(nullptr);
}

void VLWindowController::clearRefinementParameters() {
    if (inspectorController_) inspectorController_->clearRefinementParameters();
}

void VLWindowController::detachDocument() {
    // The snapshots belong to the document: their files go with it.
    undoController_.reset();
    if (commands_) commands_->stopFollowingDocument();
    if (document_) {
        document_->setSaveWindowStateHandler(nullptr);
        document_->setThumbnailHandler(nullptr);
    }
    document_ = nullptr;
    // The panes follow the document; they go with it, once the events under way have ended.
    for (QWidget* pane : {static_cast<QWidget*>(patternsList_), static_cast<QWidget*>(reflexionsController_),
                          static_cast<QWidget*>(peaksController_), static_cast<QWidget*>(phasesController_)})
        if (pane) {
            pane->hide();
            pane->deleteLater();
        }
    patternsList_ = nullptr;
    reflexionsController_ = nullptr;
    peaksController_ = nullptr;
    phasesController_ = nullptr;
    observations_.clear();
    mixtureObserver_.reset();
    diffractionView_->clearPatterns();
    diffractionView_->setHost(nullptr);
}

void VLWindowController::buildWindow() {
    setObjectName("documentWindow");
    resize(1000, 680);
    mainSplitController_ = new TWMainSplitViewController(this);
    mainSplit_ = mainSplitController_->splitView();

    // The places of the patterns list and the inspector.
    sidebar_ = new QWidget(mainSplit_);
    sidebar_->setObjectName("sidebar");
    auto* centre = new QWidget(mainSplit_);
    centre->setObjectName("detailView");
    inspector_ = new QWidget(mainSplit_);
    inspector_->setObjectName("inspector");
    inspector_->setMinimumWidth(VLInspectorController::kWidth);
    inspectorController_ = new VLInspectorController(*this, inspector_);
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->addWidget(inspectorController_);
    patternsList_ = new VLPatternsListController(*this, sidebar_);
    auto* sidebarLayout = new QVBoxLayout(sidebar_);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->addWidget(patternsList_);
    mainSplitController_->setItems(sidebar_, centre, inspector_);

    centreSplit_ = new QSplitter(Qt::Vertical, centre);
    centreSplit_->setObjectName("centreSplitView");
    centreSplit_->setChildrenCollapsible(false);
    diffractionView_ = new VLDiffractionView(centreSplit_);
    diffractionView_->setMinimumSize(static_cast<int>(kMinimumGraphSize),
                                     static_cast<int>(kMinimumGraphSize));
    diffractionView_->setHost(this);
    listPane_ = new QWidget(centreSplit_);
    listPane_->setObjectName("listPane");
    listPane_->setMinimumHeight(static_cast<int>(kMinimumListStacked));
    auto* listLayout = new QVBoxLayout(listPane_);
    noPatternSelectionText_ = new QLabel(tr("No Selection"), listPane_);
    noPatternSelectionText_->setAlignment(Qt::AlignCenter);
    noPatternSelectionText_->setEnabled(false);
    listLayout->addWidget(noPatternSelectionText_);
    reflexionsController_ = new VLReflexionsController(*this, listPane_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(reflexionsController_);
    reflexionsController_->hide();
    centreSplit_->addWidget(diffractionView_);
    centreSplit_->addWidget(listPane_);
    centreSplit_->setStretchFactor(0, 1);
    centreSplit_->setStretchFactor(1, 0);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->addWidget(centreSplit_);
    connect(centreSplit_, &QSplitter::splitterMoved, this, [this] { centreSplitMoved(); });
    setCentralWidget(mainSplit_);
    // The kind of diffraction, where the window shows its subtitle.
    diffractionTitleLabel_ = new QLabel(this);
    diffractionTitleLabel_->setObjectName("diffractionTitle");
    statusBar()->addPermanentWidget(diffractionTitleLabel_);

    // Short messages over the graph, at its foot.
    subtitle_ = new TWSubtitleView(diffractionView_);
    subtitle_->setParentView(diffractionView_);
}

void VLWindowController::buildMenus() {
    commands_ = new VLWindowCommands(*this);
    commands_->makeToolbar();
    commands_->makeToolstrip();
    ApplicationServices* app = ApplicationServices::shared();
    if (!app) return;
    QMenuBar* bar = app->makeMainMenu(this);
    addDocumentMenus(bar);
    setMenuBar(bar);
}

void VLWindowController::observeNotifications() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    observations_.push_back(
        center.addObserver(kScreenToolChanged, nullptr, [this](const platform::Notification& n) {
            if (!n.object) return;
            const platform::Value* tool = n.userInfo.count("toolID") ? &n.userInfo.at("toolID") : nullptr;
            if (!tool) return;
            if (auto specs = plotSpecs()) specs->setScreenTool(static_cast<int>(tool->toInt()));
            if (n.object == this && doc() && doc()->hasVisiblePattern())
                showSubtitle(toolSubtitle(tool->toInt()));
        }));
    observations_.push_back(center.addObserver(
        VLSite::kSiteChangedNotification, nullptr, [this](const platform::Notification& n) {
            VLDocument* document = doc();
            auto specs = plotSpecs();
            if (!document || !specs) return;
            for (const VLPattern::Ptr& p : document->crystalPatterns()) {
                std::shared_ptr<VLCrystal> crystal = p->crystal();
                if (!crystal) continue;
                const auto& sites = crystal->sites();
                if (std::none_of(sites.begin(), sites.end(),
                                 [&](const auto& s) { return s.get() == n.object; }))
                    continue;
                p->prepareForPlot(*specs, false);
                documentChanged(velmora::Change::Crystal | velmora::Change::Reflexions |
                                    velmora::Change::Patterns,
                                crystal.get());
                return;
            }
        }));
    // The mixtures' two notifications: the children that have no profile
    // yet (whose computation may ask the user something on the main thread)
    // are computed on the notifying thread, the others in a parallel loop in
    // which that thread takes part, so no thread here waits for the main one.
    VLMixtureObserver::Document link;
    link.mixtureForObject = [this](const void* object) -> std::shared_ptr<VLMixturePattern> {
        return doc() ? doc()->mixtureForObject(object) : nullptr;
    };
    link.plotSpecs = [this]() -> const VLPlotSpecs& { return *doc()->plotSpecs(); };
    link.requestReplot = [this] {
        VLAppController::runBlockOnMainThread([this] { documentChanged(velmora::Change::Patterns); });
    };
    mixtureObserver_ = std::make_unique<VLMixtureObserver>(std::move(link));
}

// ---- document link ------------------------------------------------------------------------------

VLDocument* VLWindowController::doc() const {
    return document_;
}

std::shared_ptr<VLPlotSpecs> VLWindowController::plotSpecs() const {
    return document_ ? document_->plotSpecs() : nullptr;
}

std::string VLWindowController::diffractionTitle() const {
    auto specs = plotSpecs();
    switch (specs ? specs->simulationType() : 0) {
    case 1:
        return "Constant-Wavelength X-Rays";
    case 2:
        return "Constant-Wavelength Neutrons";
    case 3:
        return "Energy-Dispersive X-Rays";
    case 4:
        return "Time-of-Flight Neutrons";
    case 5:
        return "Transmission Electron Diffraction";
    default:
        return "(Unknown Diffraction)";
    }
}

double VLWindowController::xScale() const {
    return diffractionView_->xScale();
}

std::pair<double, double> VLWindowController::rulerRange() const {
    return diffractionView_->rulerRange();
}

bool VLWindowController::isRulerVisible() const {
    return diffractionView_->ruler() && diffractionView_->ruler()->visible();
}

bool VLWindowController::useUndoCommand() {
    return platform::UserDefaults::standard().boolForKey("UseUndoCommand");
}

void VLWindowController::showChange(const velmora::DocumentChange& change) {
    namespace Change = velmora::Change;
    // The graph draws its own cursor, ruler and loupe; notes and the layout are not drawn.
    constexpr std::uint32_t notDrawn =
        Change::Notes | Change::WindowState | Change::Graph | Change::Selection;
    if (change.touches(~notDrawn))
        replot(false);
    else if (change.touches(Change::Selection))
        replot(true);
}

void VLWindowController::noteEditForUndo(const velmora::DocumentChange& change) {
    // Notes are the document's even while it holds no pattern.
    if (document_ && change.touches(velmora::Change::Notes)) setDocumentEdited(true);
    // A new pattern whose first sheet is open becomes one undo step with its sheet's values.
    if (isAddingNewPattern_) {
        setDocumentEdited(true);
        return;
    }
    if (undoController_)
        undoController_->noteDocumentChanged();
    else if (document_ && !document_->contents().empty())
        setDocumentEdited(true);
}

void VLWindowController::setDocumentEdited(bool edited) {
    setWindowModified(edited);
}

void VLWindowController::synchronizeWindowTitleWithDocumentName() {
    if (!document_) return;
    setWindowTitle(toQString(document_->displayName()) + "[*]");
}

void VLWindowController::closeWithoutAsking() {
    closingWithoutAsking_ = true;
    close();
}

void VLWindowController::closeEvent(QCloseEvent* event) {
    if (document_ && !closingWithoutAsking_ && document_->isDocumentEdited()) {
        switch (VLDocumentController::shared().askToSaveOnClose(this, document_->displayName())) {
        case 0:
            if (!document_->saveDocument(true)) {
                event->ignore();
                return;
            }
            break;
        case 1:
            break;
        default:
            event->ignore();
            return;
        }
    }
    event->accept();
    if (inspectorController_) inspectorController_->closeRefinementPanels();
    QMainWindow::closeEvent(event);
    if (VLDocument* document = document_) {
        // The document goes once the event is over; the window with it.
        QTimer::singleShot(0, qApp, [document] { VLDocumentController::shared().removeDocument(document); });
    }
}

// ---- window state -----------------------------------------------------------------------------------

void VLWindowController::applyWindowState(const VLWindowState& source) {
    // The pane operations below record into the document's state: work from a copy.
    const std::shared_ptr<VLWindowState> state = source.copy();
    applyingState_ = true;
    const platform::Rect frame = state->windowFrame();
    if (frame.size.width > 0.0 && frame.size.height > 0.0) {
        QRect r(qRound(frame.origin.x), qRound(frame.origin.y), qRound(frame.size.width),
                qRound(frame.size.height));
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            r.setWidth(std::min(r.width(), available.width()));
            r.setHeight(std::min(r.height(), available.height()));
            r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
            r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
        }
        showInspector(false);
        showSidebar(false);
        showReflexionsList(false);
        setGeometry(r);
    }
    setSidebarWidth(state->patternsListWidth());
    showInspector(state->showInspector());
    showSidebar(state->showSidebar());
    showReflexionsList(state->showReflexionsList());
    if (state->showReflexionsList() && state->useVerticalReflexionsList() != isVertical()) {
        setVertical(state->useVerticalReflexionsList());
    }
    setReflexionsListRelativeHeight(state->reflexionsListRelativeHeight());
    if (inspectorController_) {
        inspectorController_->expandDisclosureGroupsWithTitles(state->visibleInspectorPanes());
        if (state->showNotes())
            inspectorController_->showNotesInspector();
        else
            inspectorController_->showParametersInspector();
    }
    applyingState_ = false;
    if (auto own = document_ ? document_->winState() : nullptr) {
        own->setShowInspector(state->showInspector());
        own->setShowSidebar(state->showSidebar());
        own->setShowReflexionsList(state->showReflexionsList());
        own->setReflexionsListRelativeHeight(state->reflexionsListRelativeHeight());
    }
}

void VLWindowController::saveWindowState() {
    VLAppController::runBlockOnMainThread([this] {
        auto state = document_ ? document_->winState() : nullptr;
        if (!state) return;
        const QRect g = geometry();
        state->setWindowFrame(
            platform::Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}});
        state->setShowSidebar(isSidebarVisible());
        state->setShowInspector(isInspectorVisible());
        state->setShowReflexionsList(isReflexionsListVisible());
        state->setUseVerticalReflexionsList(isVertical());
        state->setPatternsListWidth(sidebarWidth());
        if (isReflexionsListVisible()) state->setReflexionsListRelativeHeight(reflexionsListRelativeHeight());
    });
}

// ---- plot settings -------------------------------------------------------------------------------

void VLWindowController::applyPlotSpecs(const VLPlotSpecs& specs) {
    applyPlotSpecs(specs, *diffractionView_);
}

void VLWindowController::applyPlotSpecs() {
    applyPlotSpecsToDiffractionView(*diffractionView_);
}

void VLWindowController::applyPlotSpecsToDiffractionView(VLDiffractionView& view) {
    if (auto specs = plotSpecs()) applyPlotSpecs(*specs, view);
}

void VLWindowController::applyPlotSpecs(const VLPlotSpecs& specs, VLDiffractionView& view) {
    for (const velmora::PlotSettingLink& link : velmora::plotSettingLinks()) link.toView(specs, view);
    if (&view == diffractionView_) diffractionTitleLabel_->setText(toQString(diffractionTitle()));
}

void VLWindowController::takePlotSpecsFromDiffractionView(VLPlotSpecs& specs,
                                                          const std::vector<std::string>& keys) const {
    for (const velmora::PlotSettingLink& link : velmora::plotSettingLinks())
        if (link.fromView && std::find(keys.begin(), keys.end(), link.key) != keys.end())
            link.fromView(*diffractionView_, specs);
}

void VLWindowController::loadDocumentPatternsIntoDiffractionViewFromSessionFile(bool fromDocument) {
    VLDocument* document = doc();
    if (!document) return;
    const VLPattern::PatternList all = document->patterns();
    if (all.empty()) return;
    diffractionView_->clearPatterns();
    for (const VLPattern::Ptr& p : all) {
        if (fromDocument)
            diffractionView_->addPattern(p);
        else if (p->visible())
            showPattern(p, false);
    }
    requestSimulationUpdate();
}

void VLWindowController::clearPatternsFromDiffractionView() {
    diffractionView_->clearPatterns();
}

QPixmap VLWindowController::previewImage() const {
    return diffractionView_->previewImage();
}

bool VLWindowController::printDiffractionView(QPrinter& printer) {
    // Page units of the screen's size, so that texts keep their size
    // relative to the graph (the drawing is vector graphics at any unit).
    printer.setResolution(diffractionView_->logicalDpiX());
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRectF page(QPointF(0.0, 0.0), printer.pageRect(QPrinter::DevicePixel).size());
    diffractionView_->drawOnPage(painter, page);
    return painter.end();
}

// ---- patterns ----------------------------------------------------------------------------------------

void VLWindowController::addPattern(const VLPattern::Ptr& pattern) {
    if (!pattern || !doc()) return;
    if (patternsList_) {
        patternsList_->addPattern(pattern);
        showPattern(pattern);
        // Before the selection in the list: the graph draws in the list's order.
        patternOrderChanged();
        return;
    }
    VLPattern::PatternList contents = doc()->contents();
    contents.insert(contents.begin(), pattern);
    doc()->setContents(std::move(contents));
    showPattern(pattern);
}

void VLWindowController::addPatternToEndOfList(const VLPattern::Ptr& pattern) {
    if (!pattern || !doc()) return;
    if (patternsList_) {
        patternsList_->addPatternToEndOfList(pattern);
        showPattern(pattern);
        return;
    }
    VLPattern::PatternList contents = doc()->contents();
    contents.push_back(pattern);
    doc()->setContents(std::move(contents));
    showPattern(pattern);
}

void VLWindowController::removePattern(const VLPattern::Ptr& pattern) {
    if (!pattern || !doc()) return;
    if (patternsList_) {
        patternsList_->removePattern(pattern);
        return;
    }
    VLPattern::PatternList contents = doc()->contents();
    contents.erase(std::remove(contents.begin(), contents.end(), pattern), contents.end());
    doc()->setContents(std::move(contents));
    patternOrderChanged();
}

void VLWindowController::showPattern(const VLPattern::Ptr& pattern, bool replot) {
    auto specs = plotSpecs();
    if (!pattern || !specs) return;
    if (pattern->isContainer() && !dynamic_cast<VLMixturePattern*>(pattern.get())) return;
    if (!pattern->color()) pattern->setColor(specs->nextGraphColorAtIndex(&graphColorIndex_));
    const bool wasShown = diffractionView_->containsPattern(pattern.get());
    if (!wasShown) diffractionView_->addPattern(pattern);
    if (!pattern->points()) {
        // A long first computation shows its profile when it ends.
        if (longDiffraction_->start(pattern, *specs)) {
            if (replot) requestReplot();
            return;
        }
        pattern->prepareForPlot(*specs, false);
        autoSetYScaleForObservedPatterns();
        specs->setYMax(doc()->yMaxForAutoscaleY());
    } else if (!wasShown) {
        autoSetYScaleForObservedPatterns();
        specs->setYMax(doc()->yMaxForAutoscaleY());
    }
    if (replot) requestReplot();
}

void VLWindowController::longDiffractionFinished(const VLPattern::Ptr& pattern) {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs) return;
    autoSetYScaleForObservedPatterns();
    specs->setYMax(document->yMaxForAutoscaleY());
    documentChanged(velmora::Change::Crystal | velmora::Change::Reflexions | velmora::Change::Patterns |
                        velmora::Change::Settings,
                    pattern->crystal().get());
}

void VLWindowController::autoSetYScaleForObservedPatterns() {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs) return;
    const VLPattern::PatternList observed = document->observedPatterns();
    if (observed.empty()) return;
    const double y = document->yMaxSimulated();
    if (!(y > 0.0)) return;
    for (const VLPattern::Ptr& p : observed) autoSetYScaleForObservedPattern(*p);
    specs->setYMax(y);
}

void VLWindowController::autoSetYScaleForObservedPattern(VLPattern& pattern) {
    VLDocument* document = doc();
    if (!document || !pattern.autoSetYScale()) return;
    if (const std::optional<double> scale = velmora::matchedRelativeScale(
            document->yMaxSimulated(), pattern.yMaxInRange(0.0, 0.0), pattern.relativeScale()))
        pattern.setRelativeScale(*scale);
}

void VLWindowController::patternOrderChanged() {
    VLDocument* document = doc();
    if (!document) return;
    VLPattern::PatternList kept;
    for (const VLPattern::Ptr& p : document->patterns())
        if (diffractionView_->containsPattern(p.get())) kept.push_back(p);
    diffractionView_->clearPatterns();
    for (const VLPattern::Ptr& p : kept) diffractionView_->addPattern(p);
    if (!kept.empty()) requestReplot();
}

void VLWindowController::moveCursorToDSpacing(double d, bool scroll) {
    auto specs = plotSpecs();
    if (!specs) return;
    const double x = specs->xForDSpacing(d);
    if (x == 0.0) return;
    if (scroll) {
        const double w = specs->xMax() - specs->xMin();
        const double lo = std::max(x - 0.5 * w, specs->xMinLimit());
        const double hi = std::min(lo + w, specs->xMaxLimit());
        setPlotRange(lo, hi);
        autoscaleY();
    }
    specs->setXCursor(x);
    specs->setShowCursor(true);
    applyPlotSpecs();
    diffractionView_->requestCursorUpdate();
    documentEdited(velmora::Change::Graph);
}

// ---- selection ---------------------------------------------------------------------------------------

const std::vector<std::string>& VLWindowController::selectionKeys() {
    static const std::vector<std::string> keys = {
        "hasVisibleSelection",    "canAddPatterns",          "canSubtractPatterns",   "selectedPattern",
        "selectedCrystalPattern", "selectedObservedPattern", "selectedMixturePattern"};
    return keys;
}

void VLWindowController::selectPatterns(const VLPattern::PatternList& patterns) {
    VLDocument* document = doc();
    if (!document) return;
    for (const VLPattern::Ptr& p : document->visiblePatterns()) p->setSelected(false);
    for (const VLPattern::Ptr& p : patterns)
        if (p) p->setSelected(true);
    updatePatternSelection();
    patternSelectionChanged();
}

bool VLWindowController::takeSelection() {
    VLDocument* document = doc();
    if (!document) return false;
    const VLPattern::PatternList selected = document->selectedPatterns();
    const bool same =
        selected.size() == saveSelection_.size() &&
        std::all_of(selected.begin(), selected.end(), [&](const VLPattern::Ptr& p) {
            return std::find(saveSelection_.begin(), saveSelection_.end(), p) != saveSelection_.end();
        });
    if (same) return false;
    saveSelection_ = selected;
    showListPaneForSelection();
    for (const std::string& key : selectionKeys()) willChangeValueForKey(key);
    for (const std::string& key : selectionKeys()) didChangeValueForKey(key);
    return true;
}

void VLWindowController::patternSelectionChanged() {
    if (!takeSelection()) return;
    // Undo's restore announces the selection with the whole document, as no edit.
    if (undoController_ && undoController_->isRestoring()) return;
    // The selection is kept in the document; the curves drawn stay.
    VLAppController::runBlockOnMainThread([this] { documentEdited(velmora::Change::Selection); });
}

void VLWindowController::updatePatternSelection() {
    if (patternsList_) patternsList_->showPatternSelection();
}

void VLWindowController::showListPaneForSelection() {
    if (!reflexionsController_) return;
    reflexionsController_->reload();
    const bool crystal = selectedCrystalPattern() != nullptr;
    reflexionsController_->setVisible(crystal);
    noPatternSelectionText_->setVisible(!crystal && !showMeasuredListPane());
}

VLGotoPeakController* VLWindowController::gotoPeakController() {
    if (!gotoPeakController_) gotoPeakController_ = new VLGotoPeakController(this);
    return gotoPeakController_;
}

void VLWindowController::doPatternGotoPeak() {
    VLGotoPeakController::runForWindow(*this);
}

bool VLWindowController::hasVisibleSelection() const {
    return doc() && doc()->hasSelectedPattern();
}

bool VLWindowController::canAddPatterns() const {
    return doc() && doc()->selectedPatterns().size() > 1;
}

bool VLWindowController::canSubtractPatterns() const {
    return doc() && doc()->selectedPatterns().size() == 2;
}

VLPattern::Ptr VLWindowController::selectedPattern() const {
    if (!doc()) return nullptr;
    const VLPattern::PatternList selected = doc()->selectedPatterns();
    return selected.empty() ? nullptr : selected.front();
}

namespace {
VLPattern::Ptr onlySelected(const VLDocument* document) {
    if (!document) return nullptr;
    const VLPattern::PatternList selected = document->selectedPatterns();
    return selected.size() == 1 ? selected.front() : nullptr;
}
} // namespace

VLPattern::Ptr VLWindowController::selectedCrystalPattern() const {
    VLPattern::Ptr p = onlySelected(doc());
    return p && p->isCrystal() ? p : nullptr;
}

VLPattern::Ptr VLWindowController::selectedMixturePattern() const {
    VLPattern::Ptr p = onlySelected(doc());
    return p && p->isContainer() ? p : nullptr;
}

VLPattern::Ptr VLWindowController::selectedObservedPattern() const {
    VLPattern::Ptr p = onlySelected(doc());
    return p && dynamic_cast<VLObservedPattern*>(p.get()) ? p : nullptr;
}

// ---- redraw requests ---------------------------------------------------------------------------------

void VLWindowController::requestReplot() {
    VLAppController::runBlockOnMainThread([this] { requestSimulationUpdate(); });
}

void VLWindowController::requestSimulationUpdate() {
    replot(false);
}

void VLWindowController::replot(bool selectionOnly) {
    ++replotCount_;
    applyPlotSpecs();
    if (selectionOnly)
        diffractionView_->requestSelectionUpdate();
    else
        diffractionView_->requestSimulationUpdate();
}

void VLWindowController::requestCursorUpdate() {
    applyPlotSpecs();
    diffractionView_->requestCursorUpdate();
}

void VLWindowController::requestRulerUpdate() {
    applyPlotSpecs();
    diffractionView_->requestRulerUpdate();
}

// ---- subtitles ------------------------------------------------------------------------------------

void VLWindowController::showSubtitle(const std::string& text, bool useTimer) {
    subtitle_->setString(toQString(text));
    subtitle_->show();
    if (useTimer) subtitle_->startTimer();
}

void VLWindowController::hideSubtitle() {
    subtitle_->hide();
}

QString VLWindowController::subtitleText() const {
    return subtitle_->textField()->text();
}

bool VLWindowController::isSubtitleVisible() const {
    return subtitle_->isVisible();
}

void VLWindowController::postScreenToolChangedNotification() {
    auto specs = plotSpecs();
    if (!specs) return;
    // The sender is the notification's object; the tool travels in the user information.
    platform::NotificationCenter::defaultCenter().post(kScreenToolChanged, this,
                                                       {{"toolID", platform::Value(specs->screenTool())}});
}

std::shared_ptr<VLMixturePattern> VLWindowController::newMixturePattern() const {
    auto mixture = std::make_shared<VLMixturePattern>();
    const std::size_t count = doc() ? doc()->mixturePatterns().size() : 0;
    mixture->setTitle(count == 0 ? std::string("Mixture") : platform::format("Mixture %zu", count));
    return mixture;
}

void VLWindowController::addURLs(const std::vector<std::string>& paths,
                                 std::function<void(const VLPattern::PatternList&)> done) {
    if (patternsList_ && doc()) {
        patternsList_->addURLs(paths, true, true, std::move(done));
    } else if (done) {
        done({});
    }
}

void VLWindowController::showAlert(const std::string& message) {
    VLAppController::showAlertWithMessageText(message, std::nullopt);
}

namespace {

// The patterns of pattern text handed over by another program; none, with an
// alert, when the format has no reader or the text holds no pattern.
std::optional<VLPattern::PatternList> importIncoming(VLWindowController& window, const platform::Bytes& data,
                                                     const std::string& format) {
    VLFileImporter::Ptr importer = VLFileImporter::importerForData(data, format);
    if (!importer) {
        window.showAlert(
            platform::format("Sorry, the data format '%s' is not supported for this method", format.c_str()));
        return std::nullopt;
    }
    // The reader's own message goes into the one alert.
    importer->setShowErrors(false);
    std::optional<VLPattern::PatternList> patterns;
    if (importer->importData()) patterns = importer->patterns();
    if (!patterns || patterns->empty()) {
        const std::string reason = importer->lastError();
        VLAppController::showAlertWithMessageText(
            "The pattern data sent by the other program could not be read.",
            reason.empty() ? std::nullopt : std::optional<std::string>(reason));
        return std::nullopt;
    }
    return patterns;
}

} // namespace

void VLWindowController::replacePatternWithData(const platform::Bytes& data, const std::string& format,
                                                const std::string& title) {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs) return;
    // Only the sender's own pattern, while it is still in the document.
    VLPattern::Ptr target = livePattern_.lock();
    const VLPattern::PatternList& patterns = document->patterns();
    if (target && std::find(patterns.begin(), patterns.end(), target) == patterns.end()) target = nullptr;
    auto* crystalPattern = dynamic_cast<VLCrystalPattern*>(target.get());
    if (!crystalPattern) {
        addPatternWithData(data, format, title);
        return;
    }
    const std::optional<VLPattern::PatternList> read = importIncoming(*this, data, format);
    if (!read) return;
    // The target keeps its crystal unless the text gave one.
    std::shared_ptr<VLCrystal> crystal = read->front()->crystal();
    if (!crystal) {
        showAlert("The pattern data sent by the other program holds no crystal.");
        return;
    }
    crystalPattern->setCrystal(std::move(crystal));
    target->setTitle(title);
    target->prepareForPlot(*specs, false);
    documentEdited(velmora::Change::Patterns | velmora::Change::Crystal | velmora::Change::Reflexions,
                   target.get());
}

void VLWindowController::addPatternWithData(const platform::Bytes& data, const std::string& format,
                                            const std::string& title) {
    auto specs = plotSpecs();
    if (!doc() || !specs) return;
    const std::optional<VLPattern::PatternList> patterns = importIncoming(*this, data, format);
    if (!patterns || !patternsList_) return;
    for (const VLPattern::Ptr& p : *patterns) {
        p->setTitle(title);
        p->prepareForPlot(*specs, false);
    }
    // In as any import: a title the document holds already gets its number.
    patternsList_->addPatterns(*patterns, true);
    livePattern_ = patterns->front();
}

// ---- layout ------------------------------------------------------------------------------------------

bool VLWindowController::isSidebarVisible() const {
    return mainSplitController_->isSidebarVisible();
}

bool VLWindowController::isInspectorVisible() const {
    return mainSplitController_->isInspectorVisible();
}

bool VLWindowController::isReflexionsListVisible() const {
    return !listPane_->isHidden();
}

bool VLWindowController::isToolstripVisible() const {
    const QToolBar* strip = commands_ ? commands_->toolstripBar() : nullptr;
    return strip && !strip->isHidden();
}

void VLWindowController::showToolstrip(bool show) {
    QToolBar* strip = commands_ ? commands_->toolstripBar() : nullptr;
    if (!strip) return;
    strip->setVisible(show);
    resizeForContentLayout();
}

void VLWindowController::toggleToolstrip() {
    showToolstrip(!isToolstripVisible());
}

bool VLWindowController::canShowSidebar() const {
    if (isSidebarVisible()) return true;
    return diffractionView_->width() - std::max(sidebar_->width(), sidebar_->minimumWidth()) >=
           kMinimumGraphWidth;
}

bool VLWindowController::canShowInspector() const {
    if (isInspectorVisible()) return true;
    return diffractionView_->width() - std::max(inspector_->width(), inspector_->minimumWidth()) >=
           kMinimumGraphWidth;
}

void VLWindowController::setPaneVisible(QWidget* pane, bool visible, bool animate) {
    if (pane == sidebar_ || pane == inspector_)
        mainSplitController_->setCollapsed(pane, !visible, animate && animationsEnabled());
    else
        pane->setVisible(visible);
}

void VLWindowController::finishPaneAnimation() {
    mainSplitController_->finishAnimation();
}

void VLWindowController::showSidebar(bool show, bool animate) {
    finishPaneAnimation();
    if (isSidebarVisible() != show) {
        // The real pane replaces its overlay at once.
        if (isSidebarSliderViewVisible()) {
            hideSliderViews();
            animate = false;
        }
        setPaneVisible(sidebar_, show, animate);
    }
    if (auto state = document_ ? document_->winState() : nullptr; state && !applyingState_)
        state->setShowSidebar(show);
}

void VLWindowController::showInspector(bool show, bool animate) {
    finishPaneAnimation();
    if (isInspectorVisible() != show) {
        // The real pane replaces its overlay at once.
        if (isInspectorSliderViewVisible()) {
            hideSliderViews();
            animate = false;
        }
        setPaneVisible(inspector_, show, animate);
    }
    if (auto state = document_ ? document_->winState() : nullptr; state && !applyingState_)
        state->setShowInspector(show);
}

void VLWindowController::showReflexionsList(bool show, bool) {
    setPaneVisible(listPane_, show);
    if (show && savedListSize_ > 0.0) {
        const double total = isVertical() ? centreSplit_->width() : centreSplit_->height();
        if (total > savedListSize_)
            centreSplit_->setSizes({int(total - savedListSize_), int(savedListSize_)});
    }
    if (auto state = document_ ? document_->winState() : nullptr; state && !applyingState_)
        state->setShowReflexionsList(show);
}

void VLWindowController::togglePatternsList() {
    showSidebar(!isSidebarVisible(), true);
}

void VLWindowController::toggleInspector() {
    showInspector(!isInspectorVisible(), true);
}

void VLWindowController::toggleReflexionsList() {
    showReflexionsList(!isReflexionsListVisible(), false);
}

void VLWindowController::toggleUseVerticalReflexionsList() {
    if (!isReflexionsListVisible()) return;
    setVertical(!isVertical());
}

double VLWindowController::sidebarWidth() const {
    return mainSplitController_->sidebarWidth();
}

void VLWindowController::setSidebarWidth(double width) {
    mainSplitController_->setSidebarWidth(width);
}

bool VLWindowController::isVertical() const {
    return centreSplit_->orientation() == Qt::Horizontal;
}

double VLWindowController::reflexionsListRelativeHeight() const {
    const QList<int> sizes = centreSplit_->sizes();
    const double total = isVertical() ? centreSplit_->width() : centreSplit_->height();
    if (sizes.size() != 2 || !(total > 0.0)) return 0.0;
    return sizes[1] / total;
}

void VLWindowController::setReflexionsListRelativeHeight(double r) {
    r = std::clamp(r, 0.0, 1.0);
    const double total = isVertical() ? centreSplit_->width() : centreSplit_->height();
    const double list = r * total;
    savedListSize_ = list;
    if (isReflexionsListVisible()) centreSplit_->setSizes({int(total - list), int(list)});
}

void VLWindowController::setVertical(bool vertical) {
    if (centreSplit_->isHidden() || vertical == isVertical()) return;
    const bool collapsed = !isReflexionsListVisible();
    const double s = 0.6 * (vertical ? centreSplit_->width() : centreSplit_->height());
    centreSplit_->setOrientation(vertical ? Qt::Horizontal : Qt::Vertical);
    listPane_->setMinimumSize(vertical ? static_cast<int>(kMinimumListSideBySide) : 0,
                              vertical ? 0 : static_cast<int>(kMinimumListStacked));
    if (collapsed) return;
    const double total = vertical ? centreSplit_->width() : centreSplit_->height();
    centreSplit_->setSizes({int(s), int(std::max(0.0, total - s))});
}

void VLWindowController::centreSplitMoved() {
    if (!isReflexionsListVisible()) return;
    savedListSize_ = isVertical() ? listPane_->width() : listPane_->height();
    if (auto state = document_ ? document_->winState() : nullptr)
        state->setReflexionsListRelativeHeight(reflexionsListRelativeHeight());
}

void VLWindowController::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Whether a side pane has room depends on the graph's width: the toolbar
    // follows once the splits have laid out the new size (also the size a
    // window is given before it first shows).
    QMetaObject::invokeMethod(
        this, [this] { commands().updateToolbar(); }, Qt::QueuedConnection);
    if (!isVisible()) return;
    if (diffractionView_->width() < kMinimumGraphWidth && isInspectorVisible()) showInspector(false);
    if (diffractionView_->width() < kMinimumGraphWidth && isSidebarVisible()) showSidebar(false);
    if (subtitle_->isVisible()) subtitle_->reposition();
}

void VLWindowController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}

// ---- slider overlays ------------------------------------------------------------------------------

namespace {

bool slideAnimations = true;

struct SliderDwell {
    QTimer timer;
    QPointer<VLWindowController> window;
    QPointer<QWidget> overlay;
    QPoint point;
};

SliderDwell& sliderDwell() {
    static SliderDwell* dwell = [] {
        auto* d = new SliderDwell;
        d->timer.setSingleShot(true);
        d->timer.setInterval(VLWindowController::kSliderDwellMilliseconds);
        QObject::connect(&d->timer, &QTimer::timeout, [d] {
            QPointer<VLWindowController> window = d->window;
            QPointer<QWidget> overlay = d->overlay;
            const QPoint point = d->point;
            VLWindowController::cancelSliderTimer();
            // Only a mouse that has not moved since the last event reveals.
            if (window && overlay && window->mapFromGlobal(QCursor::pos()) == point)
                window->showSliderView(overlay, true);
        });
        return d;
    }();
    return *dwell;
}

} // namespace

void VLWindowController::setAnimationsEnabled(bool enabled) {
    slideAnimations = enabled;
}

bool VLWindowController::animationsEnabled() {
    return slideAnimations;
}

void VLWindowController::cancelSliderTimer() {
    SliderDwell& dwell = sliderDwell();
    dwell.timer.stop();
    dwell.window = nullptr;
    dwell.overlay = nullptr;
}

bool VLWindowController::isSliderTimerPending() {
    return sliderDwell().timer.isActive();
}

QWidget* VLWindowController::createSliderView(const char* name) {
    auto* overlay = new TWSliderView(this);
    overlay->setObjectName(name);
    auto* layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    overlay->setGeometry(0, 0, 100, 100);
    overlay->hide();
    return overlay;
}

void VLWindowController::createSliderViews() {
    cancelSliderTimer();
    inspectorSlider_ = createSliderView("inspectorSliderView");
    sidebarSlider_ = createSliderView("sidebarSliderView");
}

bool VLWindowController::isSidebarSliderViewVisible() const {
    return sidebarSlider_ && !sidebarSlider_->isHidden();
}

bool VLWindowController::isInspectorSliderViewVisible() const {
    return inspectorSlider_ && !inspectorSlider_->isHidden();
}

QWidget* VLWindowController::destinationViewForSliderView(QWidget* overlay) const {
    if (overlay && overlay == inspectorSlider_) return inspector_;
    if (overlay && overlay == sidebarSlider_) return sidebar_;
    return nullptr;
}

QWidget* VLWindowController::sourceViewForSliderView(QWidget* overlay) const {
    QWidget* pane = destinationViewForSliderView(overlay);
    if (!pane) return nullptr;
    const QList<QWidget*> children = pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.front();
}

bool VLWindowController::isPaneVisibleForSliderView(QWidget* overlay) const {
    if (overlay && overlay == inspectorSlider_) return isInspectorVisible();
    if (overlay && overlay == sidebarSlider_) return isSidebarVisible();
    return false;
}

QRect VLWindowController::destinationRectForSliderView(QWidget* overlay) const {
    // The content area: below the menu bar, above the status bar.
    const QRect content = centralWidget()->geometry();
    QRect r = content;
    if (overlay && overlay == inspectorSlider_) {
        const int w = std::max(inspector_->width(), inspector_->minimumWidth());
        r.setLeft(content.right() + 1 - w);
        r.setWidth(w);
    } else if (overlay && overlay == sidebarSlider_) {
        r.setWidth(std::max(sidebar_->width(), sidebar_->minimumWidth()));
    }
    return r;
}

QPoint VLWindowController::offscreenOriginForSliderView(QWidget* overlay) const {
    const QRect d = destinationRectForSliderView(overlay);
    if (overlay && overlay == inspectorSlider_) return {centralWidget()->geometry().right() + 1, d.top()};
    if (overlay && overlay == sidebarSlider_) return {d.left() - d.width(), d.top()};
    return {0, 0};
}

QRect VLWindowController::triggerRectForSliderView(QWidget* overlay) const {
    QRect r = destinationRectForSliderView(overlay);
    if (overlay && overlay == inspectorSlider_)
        r.setLeft(r.right() + 1 - kSliderTriggerWidth);
    else if (overlay && overlay == sidebarSlider_)
        r.setWidth(kSliderTriggerWidth);
    return r;
}

bool VLWindowController::triggerSliderView(QWidget* overlay, QPoint p) const {
    const QRect lowerLeft(0, height() - kSliderCornerSize, kSliderCornerSize, kSliderCornerSize);
    const QRect lowerRight(width() - kSliderCornerSize, height() - kSliderCornerSize, kSliderCornerSize,
                           kSliderCornerSize);
    if (lowerLeft.contains(p) || lowerRight.contains(p)) return false;
    return triggerRectForSliderView(overlay).contains(p);
}

bool VLWindowController::handleSlidingSidebarsMouseMoved(QPoint p) {
    if (!inspectorSlider_) createSliderViews();
    if (isInspectorSliderViewVisible()) return handleMouseMovedForSliderView(inspectorSlider_, p);
    if (isSidebarSliderViewVisible()) return handleMouseMovedForSliderView(sidebarSlider_, p);
    return handleMouseMovedForSliderView(inspectorSlider_, p) ||
           handleMouseMovedForSliderView(sidebarSlider_, p);
}

bool VLWindowController::handleMouseMovedForSliderView(QWidget* overlay, QPoint p) {
    if (isPaneVisibleForSliderView(overlay)) return false;
    if (!overlay->isHidden()) {
        cancelSliderTimer();
        if (!destinationRectForSliderView(overlay).contains(p)) hideSliderView(overlay, true);
        return true;
    }
    // The empty place of a pane not built yet reveals nothing.
    if (!sourceViewForSliderView(overlay) || !triggerSliderView(overlay, p)) return false;
    cancelSliderTimer();
    SliderDwell& dwell = sliderDwell();
    dwell.window = this;
    dwell.overlay = overlay;
    dwell.point = p;
    dwell.timer.start();
    return true;
}

void VLWindowController::transferContentToSliderView(QWidget* overlay) {
    if (!overlay->layout() || overlay->layout()->count() > 0) return;
    QWidget* content = sourceViewForSliderView(overlay);
    if (!content) return;
    const QRect d = destinationRectForSliderView(overlay);
    overlay->setGeometry(QRect(offscreenOriginForSliderView(overlay), d.size()));
    overlay->layout()->addWidget(content);
    content->show();
    overlay->show();
    overlay->raise();
}

void VLWindowController::restoreContentFromSliderView(QWidget* overlay) {
    QWidget* pane = destinationViewForSliderView(overlay);
    QLayoutItem* item = overlay->layout() ? overlay->layout()->itemAt(0) : nullptr;
    QWidget* content = item ? item->widget() : nullptr;
    if (!pane || !content) return;
    overlay->hide();
    overlay->layout()->removeWidget(content);
    if (pane->layout()) {
        pane->layout()->addWidget(content);
    } else {
        content->setParent(pane);
        content->setGeometry(pane->rect());
    }
    content->show();
}

void VLWindowController::showSliderView(QWidget* overlay, bool animate) {
    if (!overlay || isPaneVisibleForSliderView(overlay) || !overlay->isHidden()) return;
    transferContentToSliderView(overlay);
    if (overlay->isHidden()) return; // nothing to show
    const QPoint target = destinationRectForSliderView(overlay).topLeft();
    if (!animate || !slideAnimations) {
        overlay->move(target);
        return;
    }
    QPointer<QWidget> guard(overlay);
    QTimer::singleShot(10, overlay, [guard, target] {
        if (!guard) return;
        auto* slide = new QPropertyAnimation(guard, "pos", guard);
        slide->setDuration(kSlideMilliseconds);
        slide->setEndValue(target);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void VLWindowController::hideSliderView(QWidget* overlay, bool animate) {
    if (!overlay) return;
    const QPoint away = offscreenOriginForSliderView(overlay);
    if (!animate || !slideAnimations) {
        overlay->move(away);
        restoreContentFromSliderView(overlay);
        return;
    }
    auto* slide = new QPropertyAnimation(overlay, "pos", overlay);
    slide->setDuration(kSlideMilliseconds);
    slide->setEndValue(away);
    QObject::connect(slide, &QPropertyAnimation::finished, this, [this, guard = QPointer<QWidget>(overlay)] {
        if (guard) restoreContentFromSliderView(guard);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void VLWindowController::hideSliderViews() {
    if (isInspectorSliderViewVisible())
        hideSliderView(inspectorSlider_, false);
    else if (isSidebarSliderViewVisible())
        hideSliderView(sidebarSlider_, false);
}

// ---- menus ---------------------------------------------------------------------------------------------

bool VLWindowController::validateMenuItem(QAction* item) const {
    if (const int answer = validateWindowCommand(item); answer >= 0) return answer == 1;
    return document_ ? document_->validateMenuItem(item) : false;
}
