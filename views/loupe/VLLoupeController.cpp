#include "views/loupe/VLLoupeController.h"

#include "document/DocumentChange.h"
#include "pattern/VLPlotSpecs.h"
#include "views/graph/GraphHost.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeView.h"
#include "views/loupe/VLLoupeWindow.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

VLLoupeController::VLLoupeController(QWidget& window, VLDiffractionView* graph, GraphHost& host)
    : QObject(&window), window_(window), host_(host) {
    graph_ = graph;
    graphView_ = graph;
    loupe_ = new VLLoupeWindow(&window, graph);
    loupe_->setShowLoupe(false);
    loupe_->setChangedHandler([this] { takeLoupeState(); });
    // The loupe shows the settings after every change of them (a command, Undo, another pane).
    observations_.push_back(host.editor().subscribe([this](const velmora::DocumentChange& change) {
        if (change.touches(velmora::Change::Settings | velmora::Change::Graph | velmora::Change::Restored))
            applyPlotSpecs();
    }));
    if (graph) {
        graph->setRedisplayListener([this] {
            if (loupe_) loupe_->requestUpdate();
        });
        graph->installEventFilter(this);
    }
    window.installEventFilter(this);
    applyPlotSpecs();
}

VLLoupeController::~VLLoupeController() {
    if (graph_) graphView_->setRedisplayListener({});
}

void VLLoupeController::observeSpecs() {
    // Undo puts a new settings object in place: the loupe reads the present one.
    observedSpecs_ = host_.plotSpecs();
}

void VLLoupeController::applyPlotSpecs() {
    observeSpecs();
    if (!loupe_ || applying_ || !observedSpecs_) return;
    applying_ = true;
    const VLPlotSpecs& s = *observedSpecs_;
    loupe_->setSize(s.loupeSize());
    loupe_->setMagnification(s.loupeMagnification());
    // The position counts once the graph has its place in the window.
    if (placed_) loupe_->setRelativePosition(s.loupePos());
    loupe_->setShowLoupe(presence_.shows(s.showLoupe()));
    applying_ = false;
}

void VLLoupeController::takeLoupeState() {
    observeSpecs();
    if (!loupe_ || applying_ || !observedSpecs_) return;
    VLPlotSpecs& s = *observedSpecs_;
    // Hidden for the window's sake, the loupe is still asked for.
    const bool show = presence_.shows(true) ? loupe_->showLoupe() : s.showLoupe();
    const platform::Point at = loupe_->relativePosition();
    const double magnification = loupe_->magnification();
    const auto size = loupe_->size();
    if (show == s.showLoupe() && at == s.loupePos() && magnification == s.loupeMagnification() &&
        size == s.loupeSize())
        return;
    applying_ = true;
    s.setShowLoupe(show);
    s.setLoupePos(at);
    s.setLoupeMagnification(magnification);
    s.setLoupeSize(size);
    applying_ = false;
    // The user's change of the loupe (its menu, a move, a new size) is an edit of the settings.
    host_.documentEdited(velmora::Change::Settings | velmora::Change::Graph);
}

void VLLoupeController::showAsPresent() {
    if (loupe_ && observedSpecs_) loupe_->setShowLoupe(presence_.shows(observedSpecs_->showLoupe()));
}

bool VLLoupeController::eventFilter(QObject* watched, QEvent* event) {
    if (!loupe_) return false;
    const QEvent::Type t = event->type();
    if (watched == &window_ && t == QEvent::ActivationChange) {
        presence_.activationChanged(window_.isActiveWindow(), QApplication::activeWindow() != nullptr);
        showAsPresent();
    } else if (watched == &window_ && (t == QEvent::WindowBlocked || t == QEvent::WindowUnblocked)) {
        // A sheet (a window-modal dialog) opens or ends.
        presence_.setSheetOpen(t == QEvent::WindowBlocked);
        showAsPresent();
    }
    if (watched == graph_.data() && (t == QEvent::Resize || t == QEvent::Show || t == QEvent::Move)) {
        // Laid out: place the lens where the settings say, or over the plot's middle.
        QPointer<VLLoupeController> self = this;
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->loupe_) return;
            if (!self->placed_) {
                self->placed_ = true;
                self->applyPlotSpecs();
                if (self->observedSpecs_ && self->observedSpecs_->loupePos() == platform::Point{})
                    self->loupe_->resetRelativePosition();
            }
            self->loupe_->setRelativePosition(self->loupe_->relativePosition());
            self->loupe_->requestUpdate();
        });
    }
    if (watched == &window_ && t == QEvent::Resize) {
        QTimer::singleShot(0, this, [this] {
            if (loupe_) loupe_->setRelativePosition(loupe_->relativePosition());
        });
    }
    return false;
}
