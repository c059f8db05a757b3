// The peaks pane below (or beside) the graph: the peak positions found in the
// selected measured pattern as a table (running number, x in the axis units,
// d-spacing, relative intensity and whether the peak takes part in phase
// identification), the peak search with its settings in a popup, the labels
// switch, use-all and use-none, clearing, the text export of the included
// peaks, a double-click that puts the graph cursor on a peak, and the switch
// to the phase-identification pane.
//
// The search runs on a worker over a copy of the pattern and the plot
// settings taken on the main thread; its result is stored on the main thread
// in the pattern that was searched, also when another one is selected since.
#pragma once

#include "platform/Observation.h"
#include "widgets/HostPointer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class VLObservedPattern;
class PeaksHost;

class VLPeaksController : public QWidget {
public:
    explicit VLPeaksController(PeaksHost& window, QWidget* parent = nullptr);
    ~VLPeaksController() override;

    std::shared_ptr<VLObservedPattern> curObservedPattern() const;
    // Searches when the current pattern has no peak list or an empty one.
    void reload();
    // The search; nothing without a current pattern or while one runs. The
    // block runs on the main thread when this search (or the one running)
    // has stored its result: the hand-over to the phase search.
    void findPeaks(std::function<void()> then = {});
    bool isSearching() const { return isSearching_; }
    // The pattern whose peaks are being searched; none while no search runs.
    std::shared_ptr<VLObservedPattern> searchedPattern() const { return searching_.lock(); }

    void showFindPeaksPopover();
    void showPhaseID();
    void togglePeakLabels();
    // Sets the peak list to none (not empty), so the next reload searches.
    void clearPeaks();
    void useAllPeaks() { setIncludeForAll(true); }
    void useNoPeaks() { setIncludeForAll(false); }
    // A row's include box changed.
    void usePeakChanged();
    // A save panel for a text file named after the pattern.
    void exportPeaks();
    bool exportPeaksToPath(const std::string& path, std::string* error) const;
    void handlePeaksListDoubleClick();
    int numberOfPeakPositions() const;
    // Whether the pane's command is available and, for the labels switch, checked.
    bool validateAction(const std::string& action, bool* checked = nullptr) const;

    // The table shows the current pattern's list again.
    void refreshTable();
    QTableWidget* tableView() const { return table_; }
    QFrame* findPeaksPopover() const { return popover_; }
    QProgressBar* progressIndicator() const { return progress_; }
    int searchCount() const { return searchCount_; }

    enum Column { Number, X, D, Intensity, Use, ColumnCount };

private:
    void setIncludeForAll(bool include);
    void searchEnded(const std::shared_ptr<VLObservedPattern>& pattern, std::shared_ptr<void> result);
    void updateButtons();

    HostPointer<PeaksHost> window_;
    QLabel* title_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* controlStrip_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QFrame* popover_ = nullptr;
    QSpinBox* numPeaks_ = nullptr;
    QSpinBox* minSeparation_ = nullptr;
    QDoubleSpinBox* threshold_ = nullptr;
    QToolButton* labelsButton_ = nullptr;
    std::vector<QToolButton*> listButtons_;
    std::vector<platform::Observation> observations_;
    std::vector<std::function<void()>> afterSearch_;
    std::weak_ptr<VLObservedPattern> searching_;
    std::thread worker_;
    bool isSearching_ = false;
    bool filling_ = false;
    int searchCount_ = 0;
};
