// The refinement controller's share that needs no window: it owns the
// engine's records of the loaded refinement (the instrument profile and one
// crystal record per phase), builds from them the tree of refinement
// parameters bound to their fields, names every node by its path, and finds
// parameters again by path, by name, by phase and by selection.
//
// The records live behind unique pointers and are never moved or freed while
// a tree is bound to them: giving the controller new records, or clearing
// them, drops the tree first.
#pragma once

#include "refinement/control/VLRefinementParameterKinds.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RefinementHost;
struct VLRefinementCrystal;
struct VLRefinementProfile;

// The rows of the view that shows the tree, as far as the controller asks.
class RefinementParameterOutline {
public:
    virtual ~RefinementParameterOutline() = default;
    virtual std::vector<int> selectedRows() const = 0;
    // The parameter a row represents; none outside the rows.
    virtual VLRefinementParameter* parameterAtRow(int row) const = 0;
};

class VLRefinementParametersController {
public:
    using ParameterDictionary = std::map<std::string, VLRefinementParameterPtr>;

    // The host receives the log lines; none drops them.
    explicit VLRefinementParametersController(RefinementHost* host = nullptr);
    ~VLRefinementParametersController();
    VLRefinementParametersController(const VLRefinementParametersController&) = delete;
    VLRefinementParametersController& operator=(const VLRefinementParametersController&) = delete;

    // ---- the records ---------------------------------------------------------------------
    // Takes the records of a load, one name per phase (distinct). The tree of
    // the records before is dropped first.
    void setRefinementRecords(std::unique_ptr<VLRefinementProfile> profile,
                              std::vector<std::unique_ptr<VLRefinementCrystal>> crystals,
                              std::vector<std::string> uniqueCrystalNames);
    // Drops the tree, then frees the records.
    void clearRefinementRecords();
    // Drops the tree, the dictionary, the included list and the parameter being edited.
    void dropParameters();

    VLRefinementProfile* profile() const { return profile_.get(); }
    std::vector<VLRefinementCrystal*> crystals() const;
    const std::vector<std::string>& uniqueCrystalNames() const { return uniqueCrystalNames_; }

    // ---- the tree --------------------------------------------------------------------------
    const VLRefinementParameterList& parameters() const { return parameters_; }
    // Builds the tree and stores it as the parameters, with a new dictionary.
    const VLRefinementParameterList& loadParameters();
    VLRefinementParameterList createAllParameters();
    const ParameterDictionary& parameterDictionary() const { return parameterDictionary_; }
    const VLRefinementParameterRefs& includedParameters() const { return includedParameters_; }
    VLRefinementParameter* parameterToEdit() const { return parameterToEdit_; }
    void setParameterToEdit(VLRefinementParameter* parameter) { parameterToEdit_ = parameter; }
    void setOutline(const RefinementParameterOutline* outline) { outline_ = outline; }

    std::optional<VLRefinementParameterList> createScaleParameters();
    std::optional<VLRefinementParameterList> createBackgroundParameters();
    std::optional<VLRefinementParameterList> createInstrumentParameters();
    std::optional<VLRefinementParameterList> createConstantWavelengthInstrumentParameters();
    std::optional<VLRefinementParameterList> createTimeOfFlightInstrumentParameters();
    std::optional<VLRefinementParameterList> createUnitCellParameters();
    std::optional<VLRefinementParameterList> createAtomicCoordinates();
    std::optional<VLRefinementParameterList> createAtomicDisplacements();
    std::optional<VLRefinementParameterList> createSiteOccupancies();
    std::optional<VLRefinementParameterList> createScaleParametersForCrystal(VLRefinementCrystal* crystal);
    std::optional<VLRefinementParameterList> createUnitCellParametersForCrystal(VLRefinementCrystal* crystal);
    std::optional<VLRefinementParameterList> createSiteParametersForCrystal(VLRefinementCrystal* crystal,
                                                                           std::int32_t type);
    std::optional<VLRefinementParameterList> siteCoordinateParameterForSite(VLRefinementSite* site);

    static void setMode(std::int32_t mode, const VLRefinementParameterList& parameters);
    static void pointCrystalParameters(const VLRefinementParameterList& parameters, VLRefinementCrystal* crystal);
    static void pointCrystalParameter(VLRefinementParameter* parameter, VLRefinementCrystal* crystal);

    // ---- finishing passes -----------------------------------------------------------------
    // Every node's path: its parent's path, ".", and its own name with the
    // spaces dropped and every "." made "_"; a name that then equals an
    // earlier sibling's gets "_2", "_3" … so that paths stay unique.
    static void generatePrettyPathNames(const VLRefinementParameterList& parameters,
                                        const std::optional<std::string>& prefix);
    static void setParent(VLRefinementParameter* parent, const VLRefinementParameterList& children);
    static void setMasterForLinkedParameters(const VLRefinementParameterList& parameters);
    std::int32_t classifyParameterType(const VLRefinementParameter& group);
    static void recursivelySetParameters(const VLRefinementParameterList& parameters, std::int32_t type);
    void setAllParameterTypes(const VLRefinementParameterList& parameters);
    static std::optional<ParameterDictionary> generateParameterDictionary(const VLRefinementParameterList& parameters);

    void setIncludeParameters();

    // ---- finding parameters -----------------------------------------------------------------
    // "" for one phase, otherwise "." and the phase's path component; none
    // for a name that is no phase's.
    std::optional<std::string> keyExtensionForCrystalName(const std::optional<std::string>& name) const;
    // The results log's list of one phase; none for an index past the phases.
    std::optional<VLRefinementParameterList> parametersForCrystalIndex(std::size_t index);
    static VLRefinementParameter* searchRefinementParameter(const VLRefinementParameter* parameter,
                                                            const std::string& name);
    std::optional<VLRefinementParameterRefs> parametersForDictionaryKeys(const std::vector<std::string>& keys) const;
    std::optional<VLRefinementParameterRefs> leafParametersForDictionaryKeys(const std::vector<std::string>& keys) const;
    std::optional<VLRefinementParameterRefs> leafParametersForDictionaryKey(const std::string& key) const;
    static std::optional<VLRefinementParameterRefs> findLeafParameters(const VLRefinementParameterList& parameters,
                                                                       const std::string& name);
    static std::optional<VLRefinementParameterRefs> findLeafChildren(const VLRefinementParameter* parameter,
                                                                     const std::string& name);
    std::optional<VLRefinementParameterRefs> siteFractionalCoordinatesForAllPhases() const;

    // ---- selection and the displacement options ----------------------------------------------
    // From the highest selected row down to the lowest.
    std::optional<VLRefinementParameterRefs> selectedParameters() const;
    std::optional<VLRefinementParameterRefs> selectedIsotropicParameters() const;
    bool constrainSelectedToBeEquivalentOptionIsEnabled() const;
    bool constrainSelectedToBeEquivalent() const;
    bool canAdjustIsotropicOption() const;

private:
    template <class Make>
    std::optional<VLRefinementParameterList> perPhase(Make make);
    // The phases' path components, in load order.
    std::vector<std::string> phasePathComponents() const;
    void logError(const std::string& text) const;

    RefinementHost* host_ = nullptr;
    std::unique_ptr<VLRefinementProfile> profile_;
    std::vector<std::unique_ptr<VLRefinementCrystal>> crystals_;
    std::vector<std::string> uniqueCrystalNames_;
    VLRefinementParameterList parameters_;
    ParameterDictionary parameterDictionary_;
    VLRefinementParameterRefs includedParameters_;
    VLRefinementParameter* parameterToEdit_ = nullptr;
    const RefinementParameterOutline* outline_ = nullptr;
};
