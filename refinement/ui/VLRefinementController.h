// The refinement tab of a document window's inspector: one pane that holds
// the parameters view and the results view and shows one of them at a time,
// chosen by two segments at its top. It makes the refinement's host on the
// window and both views, introduces them to each other, and forwards the
// window's requests to close the refinement's windows and clear the refinement.
#pragma once

#include <QWidget>

#include <memory>

class QButtonGroup;
class QStackedWidget;
class RefinementHost;
class RefinementPaneHost;
class VLRefinementParametersView;
class VLRefinementResultsController;
class VLRefinementResultsView;

class VLRefinementController : public QWidget {
public:
    enum TabChoice { ParametersChoice = 1, ResultsChoice = 2 };

    explicit VLRefinementController(RefinementPaneHost& window, QWidget* parent = nullptr);
    ~VLRefinementController() override;

    // 1 the parameters view, 2 the results view; another value is refused with a console line.
    void setTabChoice(int choice);
    // The segment's choice: nothing when it is the one shown.
    void tabChoiceChanged(int choice);
    int curTabChoice() const { return curTabChoice_; }
    QWidget* shownView() const;
    void closePanels();
    void clearParameters();

    VLRefinementParametersView* parametersView() const { return parametersView_; }
    VLRefinementResultsView* resultsView() const { return resultsView_; }
    VLRefinementResultsController& resultsController() const { return *results_; }
    // The refinement's way into the document, made by the window for this pane.
    RefinementHost& host() const { return *host_; }

private:
    int curTabChoice_ = 0;
    std::unique_ptr<RefinementHost> host_;
    std::unique_ptr<VLRefinementResultsController> results_;
    QButtonGroup* segments_ = nullptr;
    QStackedWidget* containerView_ = nullptr;
    VLRefinementParametersView* parametersView_ = nullptr;
    VLRefinementResultsView* resultsView_ = nullptr;
};
