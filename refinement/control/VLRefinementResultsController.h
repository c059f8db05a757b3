// The results view's share without a window: the fit statistics of the
// current cycle, the refined parameters it lists (those that take part in the
// refinement) and their export as comma-separated values. Its properties
// change only on the main thread and are announced under their names.
#pragma once

#include "pattern/RefinementRecord.h"
#include "refinement/control/VLRefinementParameter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class RefinementHost;

class VLRefinementResultsController : public platform::PropertyObservable {
public:
    // The host shows the alerts of a failed export; none drops them.
    explicit VLRefinementResultsController(RefinementHost* host = nullptr)
        : host_(host), lifetime_(std::make_shared<char>()) {}
    VLRefinementResultsController(const VLRefinementResultsController&) = delete;
    VLRefinementResultsController& operator=(const VLRefinementResultsController&) = delete;

    double goodnessOfFit() const { return goodnessOfFit_; }
    double weightedProfileResidual() const { return weightedProfileResidual_; } // percent
    double expectedProfileResidual() const { return expectedProfileResidual_; } // percent
    // The top-level entries shown; none when nothing is.
    const std::optional<VLRefinementParameterList>& refinedParameters() const { return refinedParameters_; }

    // Always later, on the main queue (dropped when the controller has gone by then).
    void updateGoodnessOfFit(double goodnessOfFit, double weightedProfileResidual, double expectedProfileResidual);
    // Keeps the entries with something shown in the log, in order: at once on
    // the main thread, later there when called from another (without waiting).
    void updateRefinedParametersTable(const std::optional<VLRefinementParameterList>& parameters);
    // No entries and statistics 0 (on the main thread).
    void resetRefinementLog();

    // ---- what a document keeps -----------------------------------------------------------
    // The rows shown, each node that takes part with its depth, in the order
    // the view lists them: a leaf with its value and esd, a group without.
    std::vector<velmora::RefinementResultRow> resultRows() const;
    // Shows saved results (main thread): the statistics and, as the view
    // lists them, parameters made from the rows, without records behind them.
    void showSavedResults(const velmora::RefinementRecord& record);
    // Parameters made from rows: leaves with their values and esds, included
    // and refined, under their groups.
    static VLRefinementParameterList parametersFromRows(const std::vector<velmora::RefinementResultRow>& rows);

    // The table's export and expand segments act only on a list with entries.
    bool segmentsEnabled() const { return refinedParameters_ && !refinedParameters_->empty(); }
    static const char* expandSegmentLabel(bool listExpanded) { return listExpanded ? "Collapse List" : "Expand List"; }
    // The outline shows more rows than there are entries.
    bool isListExpanded(std::size_t shownRows) const {
        return shownRows > (refinedParameters_ ? refinedParameters_->size() : 0);
    }

    // The statistics, then one line per shown leaf: its path and value(esd).
    // Fields are quoted where they hold a comma, a quote or a line end, lines
    // end with a line feed. None when no leaf is shown.
    std::optional<std::string> refinedParametersCSV() const;
    // Writes the table to the file at once or not at all; false when there
    // is nothing to write or the file cannot be written (then with an alert).
    bool writeRefinedParametersToCSV(const std::string& path);
    static std::string csvField(std::string_view text);

private:
    RefinementHost* host_ = nullptr;
    double goodnessOfFit_ = 0.0, weightedProfileResidual_ = 0.0, expectedProfileResidual_ = 0.0;
    std::optional<VLRefinementParameterList> refinedParameters_;
    // Queued updates hold it weakly, so that none reaches a controller that has gone.
    std::shared_ptr<char> lifetime_;
};
