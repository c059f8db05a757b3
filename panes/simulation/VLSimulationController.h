// The simulation pane of a document window's inspector: collapsible sections
// for the instrument of the simulation type (radiation, wavelengths and
// anode presets, geometry, peak shape and instrumental width), the sample,
// preferred orientation, the unit cell (with the lattice's constraints,
// volume scaling and restore), the occupants, position and displacement of
// one site, the mixture's proportions, and the smoothing and background of
// measured data. Fields are bound to the document's settings and the current
// patterns through VLBindings; after each edit the pane asks for the
// recalculation the edit needs: the window's full recalculation or
// re-profiling, or a fast pass over the selected patterns followed by a full
// one a second after the last edit.
#pragma once

#include "document/DocumentChange.h"
#include "document/PatternTree.h"
#include "document/SimulationRules.h"
#include "pattern/VLPattern.h"
#include "platform/Observation.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QSlider;
class QTableWidget;
class TWListDisclosureButton;
class TWListDisclosureColumn;
class QWidget;
class VLBindings;
class VLCrystal;
class VLCrystalPattern;
class VLMixturePattern;
class VLObservedPattern;
class VLPlotSpecs;
class VLSite;
class SimulationHost;

class VLSimulationController : public QObject {
public:
    static constexpr int kFullPassDelayMilliseconds = 1000;

    VLSimulationController(SimulationHost& window, QObject* parent);
    ~VLSimulationController() override;

    // The pane's view, for the inspector to hold.
    QWidget* view() const { return view_; }
    VLBindings& bindings() const { return *bindings_; }

    // ---- sections ------------------------------------------------------------------------------------
    enum Section {
        InstrumentCW, InstrumentEDX, InstrumentTOF, InstrumentTEM, Smoothing, Background, Mixture, Sample,
        Orientation, UnitCell, SiteOccupancy, SectionCount
    };
    // The group buttons that show, in the order of the pane (the inspector
    // closes the other groups by them).
    std::vector<TWListDisclosureButton*> visibleDisclosureButtons() const;
    TWListDisclosureButton* sectionButton(Section s) const { return sections_[s].button; }
    QWidget* sectionContent(Section s) const { return sections_[s].content; }
    bool isSectionShown(Section s) const;
    bool isSectionOpen(Section s) const;
    void toggleSection(Section s);
    // The instrument section that shows, or -1.
    int instrumentSection() const;
    void showRelevantPanes();

    // ---- current objects -------------------------------------------------------------------------
    std::shared_ptr<VLCrystalPattern> curCrystalPattern() const { return curCrystalPattern_.lock(); }
    std::shared_ptr<VLObservedPattern> curObservedPattern() const { return curObservedPattern_.lock(); }
    std::shared_ptr<VLCrystal> currentCrystal() const;
    std::shared_ptr<VLSite> selectedSite() const { return selectedSite_.lock(); }
    std::shared_ptr<VLPlotSpecs> plotSpecs() const;

    // ---- instrument and profile ------------------------------------------------------------------
    void instrumentChanged();
    void wavelengthChanged();
    // An anode's lines as the wavelengths; nothing for another name.
    void applyRadiationPreset(const QString& anode);
    void peakProfileChanged();
    void updatePeakWidthFromPlotSpecs();
    double peakWidth() const { return peakWidth_; }
    QString peakWidthString() const { return peakWidthString_; }
    double minPeakWidth() const { return minPeakWidth_; }
    double maxPeakWidth() const { return maxPeakWidth_; }
    // A new width in the units of the x axis, stored for the simulation type.
    void peakWidthChanged(double width);
    void sampleChanged();
    void preferredOrientationChanged();
    void preferredOrientationSliderChanged();

    // ---- recalculation ----------------------------------------------------------------------------
    void fastRecalculateDiffraction();
    void fullRecalculateDiffraction();
    void fastRecalculateProfile();
    void fullRecalculateProfile();
    bool isFullPassPending() const { return replotTimer_.isActive(); }

    // ---- unit cell -----------------------------------------------------------------------------------
    bool preserveUnitCellSymmetry() const { return preserveUnitCellSymmetry_; }
    void setPreserveUnitCellSymmetry(bool on);
    void unitCellAChanged();
    void unitCellAlphaChanged();
    void unitCellChanged();
    void volumeChanged();
    void restoreUnitCell();
    void saveCellParameters();
    void restoreCellParameters();
    void preserveUnitCellSymmetryChanged();
    void applyUnitCellSymmetry();
    // The cell group's fields are editable (a, b, c, alpha, beta, gamma).
    bool isCellGroupEnabled(velmora::CellGroup group) const;
    velmora::CellParameters savedCellParameters() const { return saved_; }

    // ---- sites and occupants ------------------------------------------------------------------------
    void setSelectedSiteWithIndex(long index);
    void siteChanged();
    void addSiteOccupant();
    void equalizeOccupancies();
    void zeroOccupancies();

    // ---- mixture, smoothing, background ------------------------------------------------------------
    void equalizeMixture();
    void zeroMixture();
    void smoothingChanged();
    void toggleStripBackground();
    void autoCalculateBackground();
    void addBackground();
    void resetBackground();
    void addBackgroundNode();
    void removeBackgroundNode();
    void removeBackground();

private:
    struct SectionParts {
        TWListDisclosureButton* button = nullptr;
        QWidget* content = nullptr;
    };
    QWidget* addSection(Section s, const QString& title, const char* name, bool open = false);
    void buildView();
    void buildInstrumentSections();
    void buildSampleSections();
    void buildCellSection();
    void buildSiteSection();
    void buildMeasuredSections();
    void selectionChanged();
    // After Undo or Redo: binds to the restored objects, keeping the pane's own choices.
    void rebindAfterRestore();
    std::optional<velmora::IndexPath> placeOf(const VLPattern* pattern) const;
    void handleSimulationTypeChanged();
    void handleCrystalChanged(const void* crystal);
    // The pane shows a change that another view, a command or Undo made.
    void showChange(const velmora::DocumentChange& change);
    void recalculate(bool diffraction, bool fast);
    // The pane's own edit, applied and recomputed: one change record.
    void noteEdit();
    VLPattern::PatternList selection() const;
    void fillSiteChoices();
    void fillOccupantTable();
    void fillMixtureTable();
    void setCellGroupsEnabled(const std::array<bool, 6>& enabled);
    void updatePeakWidthString();

    SimulationHost& window_;
    QWidget* view_ = nullptr;
    TWListDisclosureColumn* column_ = nullptr;
    VLBindings* bindings_ = nullptr;
    std::array<SectionParts, SectionCount> sections_{};

    std::weak_ptr<VLCrystalPattern> curCrystalPattern_;
    // Where the crystal shown sits in the pattern tree: after Undo the same place is the same crystal.
    std::optional<velmora::IndexPath> crystalPlace_;
    std::weak_ptr<VLObservedPattern> curObservedPattern_;
    std::weak_ptr<VLSite> selectedSite_;
    QTimer replotTimer_;
    bool replotTimerRunsDiffraction_ = true;
    // The record being published is the pane's own edit: its fields show it already.
    bool ownEdit_ = false;
    velmora::CellParameters saved_{};
    bool preserveUnitCellSymmetry_ = true;
    double peakWidth_ = 0.0, minPeakWidth_ = 0.001, maxPeakWidth_ = 1.0;
    QString peakWidthString_;

    QDoubleSpinBox* peakWidthFields_[4] = {};
    QSlider* peakWidthSliders_[4] = {};
    std::array<std::vector<QWidget*>, 6> cellGroups_;
    QComboBox* siteChoice_ = nullptr;
    QTableWidget* occupantTable_ = nullptr;
    QTableWidget* mixtureTable_ = nullptr;
    QLabel* crystalSystemLabel_ = nullptr;
    bool fillingTables_ = false;
    std::vector<platform::Observation> observations_;
};
