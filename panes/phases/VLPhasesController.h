// The phase-identification pane below (or beside) the graph: the included
// peaks of the selected measured pattern searched against the database with
// the criteria of its popup (d-spacing tolerance, required elements, whether
// intensities and missing peaks count), the candidates best score first, the
// selected candidate's reference reflexions drawn in red over the data, its
// information on Return or the row's info button, and loading a candidate's
// structure: from its stored file, else downloaded by its entry code.
//
// A pattern without peaks is searched for peaks first; the phase search
// follows when that search has ended. Searches run on a worker over copies of
// the peaks and settings taken on the main thread.
#pragma once

#include "core/ValueRecords.h"
#include "phaseid/VLDatabaseFitObject.h"
#include "widgets/HostPointer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTextBrowser;
class QToolButton;
class VLCandidateDownload;
class VLDatabaseController;
class VLDatabaseObject;
class VLObservedPattern;
class VLPlotSpecs;
class PhasesHost;

class VLPhasesController : public QWidget {
public:
    explicit VLPhasesController(PhasesHost& window, QWidget* parent = nullptr);
    ~VLPhasesController() override;

    // The database the panes search: made on first use, or set by the application or a test.
    static std::shared_ptr<VLDatabaseController> databaseController();
    static void setDatabaseController(std::shared_ptr<VLDatabaseController> controller);
    // The database's builds report in a progress window of their own (main thread).
    static void showBuildProgressInWindow(VLDatabaseController& database);

    // ---- the search ---------------------------------------------------------------------------
    std::shared_ptr<VLObservedPattern> curObservedPattern() const;
    void reload() { performPhaseID(); }
    void performPhaseID() { performPhaseID(true); }
    bool isSearching() const { return isSearching_; }
    void showFindPhasesPopover();
    // The popup's search button: the typed values taken, the search, the popup closed.
    void phaseIDCriteriaChanged();
    void showPeaks();

    double maxDSpacingTolerance = 0.01;
    std::optional<std::string> requiredElementsString;
    bool ignoreIntensities = false;
    bool ignoreMissingPeaks = false;

    // Symbols of one or two letters from a text of blank-separated pieces,
    // written with a capital and a small letter ("fe" gives "Fe"); pieces
    // with other characters are dropped; none when nothing is kept.
    static std::optional<std::vector<std::string>> requiredElements(const std::optional<std::string>& text);

    // ---- the candidates -----------------------------------------------------------------------
    const std::vector<VLDatabaseFitObject>& candidatePhases() const { return candidates_; }
    void setCandidatePhases(std::vector<VLDatabaseFitObject> candidates);
    void clearCandidatePhases();
    void selectCandidate(int row);
    std::optional<int> selectedCandidate() const;
    void selectedCandidatePhaseChanged();
    std::shared_ptr<VLObservedPattern> databasePatternPeakPositions() const { return overlay_; }
    // Nothing for a negative row; else the entry's information beside the row.
    void showInfoForRowIndex(int row);
    // The red pattern of an entry's reference reflexions in the d range on the
    // plot grid, scaled so that its highest point reaches yScale; none when no
    // reflexion lies in the range or the profile is flat there.
    static std::shared_ptr<VLObservedPattern> patternForDatabaseObject(const VLDatabaseObject& entry, RangeRec dRange,
                                                                       double yScale, const VLPlotSpecs& plotSpecs);

    // ---- loading ----------------------------------------------------------------------------------
    void loadPhaseIDCandidate();
    // Adds the structure file to the window; `added` runs once it is in.
    void loadLocalURL(const std::string& path, std::function<void()> added = {});
    void requestPermissionToAddURL(const std::string& path);
    // Downloads the entry by its code; false when the code is not a plain
    // 7-digit number (nothing is requested).
    bool loadRemoteCODCode(const std::string& code);
    VLCandidateDownload* download() const { return download_; }
    void clearLibraryDiffractionData();

    bool validateAction(const std::string& action) const;
    QTableWidget* candidatePhasesTableView() const { return table_; }
    QFrame* findPhasesPopover() const { return popover_; }
    QFrame* rowInfoPopover() const { return infoPopover_; }
    QTextBrowser* rowInfoTextView() const { return infoText_; }
    int searchCount() const { return searchCount_; }

    // Replaceable for tests: the alert and the access panel.
    std::function<void(const std::string& message, const std::string& info)> alert;
    std::function<std::optional<std::string>(const std::string& message, const std::string& folder)> openPanel;

    enum Column { Score, Title, Formula, SpaceGroup, Density, Code, File, Info, ColumnCount };

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void performPhaseID(bool mayLoadDatabase);
    void searchEnded(std::optional<std::vector<VLDatabaseFitObject>> result);
    void refreshTable();
    void updateTitle();

    HostPointer<PhasesHost> window_;
    QLabel* title_ = nullptr;
    QWidget* controlStrip_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* table_ = nullptr;
    QFrame* popover_ = nullptr;
    QDoubleSpinBox* toleranceField_ = nullptr;
    QLineEdit* elementsField_ = nullptr;
    QCheckBox* ignoreIntensitiesBox_ = nullptr;
    QCheckBox* ignoreMissingBox_ = nullptr;
    QFrame* infoPopover_ = nullptr;
    QTextBrowser* infoText_ = nullptr;
    QToolButton* loadButton_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    VLCandidateDownload* download_ = nullptr;
    std::vector<VLDatabaseFitObject> candidates_;
    std::shared_ptr<VLObservedPattern> overlay_;
    std::thread worker_;
    bool isSearching_ = false;
    bool filling_ = false;
    int searchCount_ = 0;
    std::string downloading_; // the entry code of the running download
};
