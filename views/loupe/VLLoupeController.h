// Joins a document window's loupe to the document's plot settings: it makes
// the loupe over the window's graph, pushes the settings' showLoupe,
// loupePos, loupeSize and loupeMagnification into it after every change
// record of the window, takes the user's changes of the loupe back into them
// as an edit, and redraws the lens after every redisplay of the graph. The loupe hides while its window is not
// the main window or has a sheet open, and shows again after.
#pragma once

#include "platform/Observation.h"
#include "views/loupe/LoupeRules.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class GraphHost;
class VLPlotSpecs;

class VLLoupeController : public QObject {
public:
    // The loupe over the graph of the window; the settings come from the
    // graph's host, which lives as long as the window.
    VLLoupeController(QWidget& window, VLDiffractionView* graph, GraphHost& host);
    ~VLLoupeController() override;

    VLLoupeWindow* loupeWindow() const { return loupe_; }
    const velmora::LoupePresence& presence() const { return presence_; }
    // Pushes the settings into the loupe (also on the window's first showing).
    void applyPlotSpecs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeLoupeState();
    void observeSpecs();
    void showAsPresent();

    QWidget& window_;
    GraphHost& host_;
    // The graph, compared only as an object (its events arrive also while it is destroyed).
    QPointer<QObject> graph_;
    VLDiffractionView* graphView_ = nullptr;
    QPointer<VLLoupeWindow> loupe_;
    std::shared_ptr<VLPlotSpecs> observedSpecs_;
    std::vector<platform::Observation> observations_;
    bool applying_ = false;
    bool placed_ = false;
    velmora::LoupePresence presence_;
};
