// The parameters whose structure is richer than one number in a record: a
// coordinate of a site, the wavelength group with its dual-wavelength mode,
// the occupancies of a site that add up to one, and a site's displacement
// parameters, refined as one isotropic value or as the six components that
// the site's symmetry ties together, and declared equal between sites.
#pragma once

#include "refinement/control/VLRefinementParameter.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <array>

class RefinementHost;
struct VLRefinementProfile;

class VLRefinementSiteParameter : public VLRefinementParameter {
public:
    // The axis from the name's first character: "x" 0, "y" 1, anything else 2.
    VLRefinementSiteParameter(std::string name, double* valuePointer, VLRefinementSite* site);
    VLRefinementParameterPtr copy() const override;

    std::int32_t siteAxis() const { return siteAxis_; }
    VLRefinementSite* site() const { return site_; }

protected:
    VLRefinementSiteParameter(const VLRefinementSiteParameter&) = default;

private:
    std::int32_t siteAxis_ = 2;
    VLRefinementSite* site_ = nullptr;
};

class VLRefinementWavelengthParameter : public VLRefinementParameter {
public:
    using VLRefinementParameter::VLRefinementParameter;
    VLRefinementParameterPtr copy() const override;
    bool isWavelengthParameter() const override { return true; }

protected:
    VLRefinementWavelengthParameter(const VLRefinementWavelengthParameter&) = default;
};

// The wavelength group: "Primary", "Secondary" and "Ratio" bound to the
// profile. In monochromatic mode the group stands for the one wavelength and
// Primary follows it; in dual mode only the ratio can be refined.
class VLRefinementMasterWavelengthParameter : public VLRefinementWavelengthParameter {
public:
    // None without a profile.
    static std::shared_ptr<VLRefinementMasterWavelengthParameter> masterWavelength(const std::string& name,
                                                                                  VLRefinementProfile* profile);
    explicit VLRefinementMasterWavelengthParameter(std::string name);
    VLRefinementParameterPtr copy() const override;

    VLRefinementParameter* primaryWavelength() const { return primary_.get(); }
    VLRefinementParameter* secondaryWavelength() const { return secondary_.get(); }
    VLRefinementParameter* intensityRatio() const { return ratio_.get(); }
    VLRefinementProfile* profile() const { return profile_; }

    // X-rays only.
    bool allowDualWavelength() const;
    void convertToDualWavelength();
    void convertToMonochromaticWavelength();
    void wavelengthModeChanged();
    void setUseDualWavelengthForKey(bool dual);

    bool useDualWavelength() const override { return useDualWavelength_; }
    bool isLeaf() const override { return !useDualWavelength_; }
    void updatePointedToValue() override;
    void setInitialValueUsingPointedToValue() override;
    VLRefinementParameterState saveState() const override;
    void restoreState(const VLRefinementParameterState& state) override;

protected:
    VLRefinementMasterWavelengthParameter(const VLRefinementMasterWavelengthParameter&) = default;

private:
    std::shared_ptr<VLRefinementWavelengthParameter> primary_, secondary_, ratio_;
    VLRefinementProfile* profile_ = nullptr;
    bool useDualWavelength_ = false;
};

// A site's occupancy group (no occupant) or one occupant's leaf.
class VLRefinementOccupancyParameter : public VLRefinementParameter {
public:
    // The group of the site with its occupants tied to add up to 1; none
    // without a site or occupants.
    static std::shared_ptr<VLRefinementOccupancyParameter> withSite(VLRefinementSite* site);
    VLRefinementOccupancyParameter(std::string name, double* valuePointer, VLRefinementSite* site,
                                   VLRefinementSiteOccupant* occupant);
    VLRefinementParameterPtr copy() const override;

    // One leaf per occupant in the site's order, values read; none without occupants.
    static std::optional<VLRefinementParameterList> createOccupantParametersForSite(VLRefinementSite* site);
    void setupOccupancyParameters();
    static VLRefinementParameterList arrayByRemovingLast(const VLRefinementParameterList& list);

    VLRefinementSite* site() const { return site_; }
    VLRefinementSiteOccupant* occupant() const { return occupant_; }

protected:
    VLRefinementOccupancyParameter(const VLRefinementOccupancyParameter&) = default;

private:
    VLRefinementSite* site_ = nullptr;
    VLRefinementSiteOccupant* occupant_ = nullptr;
};

// The displacement of one site: the Uiso parameter (type 0, named by the
// site's label) with the six components U1 to U6 (U11, U22, U33, U23, U13,
// U12) as its children.
class VLRefinementDisplacementParameter : public VLRefinementSiteParameter {
public:
    VLRefinementDisplacementParameter(std::string name, std::int32_t displacementType, double* valuePointer,
                                      VLRefinementSite* site);
    VLRefinementParameterPtr copy() const override;

    // The site's Uiso parameter with its six components, tied by the site's
    // symmetry, made isotropic. The crystal's cell relates Uiso and the Uij.
    static std::shared_ptr<VLRefinementDisplacementParameter>
    displacementParameters(const std::string& name, VLRefinementCrystal* crystal, VLRefinementSite* site,
                           RefinementHost* host);
    // Ties the six components by the site's symmetry; false without both
    // records, for other than six, or when the engine has no constraints.
    static bool addUijConstraints(const VLRefinementParameterList& components, VLRefinementCrystal* crystal,
                                  VLRefinementSite* site, RefinementHost* host);
    // The sorting by constraint code (-1 free, 0 zero, 1 group A, 2 half of
    // group A, 3 group B, 6 with group B). With the engine's relations each
    // tied component follows the component and factor the engine names.
    static void applyUijConstraintCodes(const VLRefinementParameterList& components, const std::array<int, 6>& codes,
                                        const UijConstraints* relations, RefinementHost* host);

    void convertToUiso();
    void convertToUij();
    void addEquivalenceConstraintForParameters(const VLRefinementParameterRefs& parameters);
    void removeEquivalenceConstraint();

    VLRefinementThermalEllipsoidUij* thermalEllipsoid() const { return thermalEllipsoid_; }
    std::int32_t displacementType() const override { return displacementType_; }
    bool isIsotropic() const override { return isIsotropic_; }
    void setIsIsotropicForKey(bool isotropic);
    bool isUiso() const override { return displacementType_ == 0; }
    bool isLeaf() const override { return displacementType_ != 0 || isIsotropic_; }
    bool isIndependentEquivalenceParameter() const;
    bool isDependentEquivalenceParameter() const;
    bool hasEquivalenceConstraint() const override;
    bool shouldShowEditPopover() const override { return true; }
    // An off-diagonal component also writes the symmetric element of the tensor.
    void updatePointedToValue() override;
    VLRefinementParameterState saveState() const override;
    void restoreState(const VLRefinementParameterState& state) override;

protected:
    VLRefinementDisplacementParameter(const VLRefinementDisplacementParameter&) = default;

private:
    std::int32_t displacementType_ = 0;
    VLRefinementThermalEllipsoidUij* thermalEllipsoid_ = nullptr;
    bool isIsotropic_ = false;
};
