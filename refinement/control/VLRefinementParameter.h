// One node of the refinement's tree of refinable quantities. A leaf stands for
// one number in an engine record (a cell edge, a background coefficient, a
// site coordinate): it points at that number, and where the engine keeps one
// at its uncertainty, and carries what the refinement needs around it: last
// value, limits, damping, include state, links to other parameters and the
// phase it belongs to. A group only has a name and children; its include
// state sums up theirs.
//
// The tree owns its nodes through the children lists; parent, master and the
// linked parameters are plain references into the same tree. The records the
// pointers reach belong to the refinement controller, which drops the tree
// before it frees or replaces them.
#pragma once

#include "platform/PropertyObserver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VLRefinementCrystal;
class VLRefinementParameter;

using VLRefinementParameterPtr = std::shared_ptr<VLRefinementParameter>;
using VLRefinementParameterList = std::vector<VLRefinementParameterPtr>;
// Parameters referred to without owning them (links, selections, results).
using VLRefinementParameterRefs = std::vector<VLRefinementParameter*>;

namespace VLRefinementParameterMode {
enum : std::int32_t {
    Locked = 0,        // never refined, not editable, cannot be included
    LinkedByValue = 1, // value = linkFactor × master's value
    LinkedByShift = 2, // value += linkFactor × master's change
    Editable = 3,      // independent; limits and damping act only here
};
}

namespace VLRefinementParameterType {
enum : std::int32_t {
    Unclassified = 0,
    Scale = 1,
    Background = 2,
    Instrument = 3,
    UnitCell = 4,
    FractionalCoordinates = 5,
    DisplacementParameters = 6,
    SiteOccupancies = 7,
};
}

namespace VLRefinementParameterFlags {
enum : std::int32_t {
    Refinable = 1,
    IncludeAllowed = 2,
    LimitEditingAllowed = 4,
};
}

// The saved state of one node: what saveState writes and restoreState reads.
// The relations are the same objects, not copies; each is present only when
// the node had it.
struct VLRefinementParameterState {
    std::int64_t include = 0;
    double value = 0.0, lastValue = 0.0, error = 0.0, damping = 0.0, undampedShift = 0.0;
    bool useLimit = false, hitLimit = false;
    double minValue = 0.0, maxValue = 0.0;
    std::int32_t mode = 0, type = 0, flags = 0;
    std::optional<VLRefinementParameterList> children;
    VLRefinementParameter* parent = nullptr;
    VLRefinementParameter* master = nullptr;
    std::optional<VLRefinementParameterRefs> linkedObjects;
    // Kept by the kinds that have them.
    std::optional<bool> useDualWavelength;
    std::optional<bool> isIsotropic;
};
// Saved states by path.
using VLRefinementParameterStates = std::map<std::string, VLRefinementParameterState>;

class VLRefinementParameter : public platform::PropertyObservable {
public:
    // The defaults: mode 3, flags 7, type 0, link factor 1, limits -1000 and
    // 1000 unused, include 0, no damping, the edit popover offered.
    explicit VLRefinementParameter(std::string name, double* valuePointer = nullptr, double* errorPointer = nullptr);
    ~VLRefinementParameter() override;
    VLRefinementParameter& operator=(const VLRefinementParameter&) = delete;

    // A group: the name and no value pointer.
    static VLRefinementParameterPtr parameterWithName(const std::string& name);
    // A new parameter of the same kind with the stored fields taken over: the
    // same children and linked parameters, while the parent and the master
    // are copied in turn (the copy keeps those copies).
    virtual VLRefinementParameterPtr copy() const;

    // ---- stored fields ---------------------------------------------------------------
    bool useLimit() const { return useLimit_; }
    bool hitLimit() const { return hitLimit_; }
    void setHitLimit(bool hit) { hitLimit_ = hit; }
    virtual bool shouldShowEditPopover() const { return shouldShowEditPopover_; }
    void setShouldShowEditPopover(bool show) { shouldShowEditPopover_ = show; }
    std::int32_t mode() const { return mode_; }
    void setMode(std::int32_t mode) { mode_ = mode; }
    std::int32_t type() const { return type_; }
    void setType(std::int32_t type) { type_ = type; }
    std::int32_t flags() const { return flags_; }
    void setFlags(std::int32_t flags) { flags_ = flags; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The name as it was when the parameter was made; derivative tables are keyed by it.
    const char* utf8Name() const { return utf8Name_.c_str(); }
    double* valuePointer() const { return valuePointer_; }
    double* errorPointer() const { return errorPointer_; }
    const std::optional<std::string>& toolTip() const { return toolTip_; }
    void setToolTip(std::optional<std::string> tip) { toolTip_ = std::move(tip); }
    const std::string& prettyPath() const { return prettyPath_; }
    void setPrettyPath(std::string path) { prettyPath_ = std::move(path); }
    double value() const { return value_; }
    void setValue(double value) { value_ = value; }
    double lastValue() const { return lastValue_; }
    void setLastValue(double value) { lastValue_ = value; }
    double error() const { return error_; }
    void setError(double error) { error_ = error; }
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double undampedShift() const { return undampedShift_; }
    double damping() const { return damping_; }
    void setDamping(double damping) { damping_ = damping; }
    std::int64_t include() const { return include_; }
    void setInclude(std::int64_t include) { include_ = include; }
    VLRefinementParameter* master() const { return master_; }
    void setMaster(VLRefinementParameter* master) { master_ = master; }
    const VLRefinementParameterRefs& linkedObjects() const { return linkedObjects_; }
    void setLinkedObjects(VLRefinementParameterRefs linked) { linkedObjects_ = std::move(linked); }
    double linkFactor() const { return linkFactor_; }
    void setLinkFactor(double factor) { linkFactor_ = factor; }
    VLRefinementParameter* parent() const { return parent_; }
    void setParent(VLRefinementParameter* parent) { parent_ = parent; }
    VLRefinementCrystal* crystal() const { return crystal_; }
    void setCrystal(VLRefinementCrystal* crystal) { crystal_ = crystal; }
    // None for a leaf.
    const std::optional<VLRefinementParameterList>& children() const { return children_; }
    void setChildren(std::optional<VLRefinementParameterList> children) { children_ = std::move(children); }

    // ---- key-value setting: the field set and the change announced under its key ------
    void setValueForKey(double value);      // "value"
    void setIncludeForKey(std::int64_t include); // "include"
    // A cleared field (an emptied text) for "value", "damping", "minValue" or
    // "maxValue" keeps the old number.
    void setNilValueForKey(const std::string& key);

    // ---- operations --------------------------------------------------------------------
    // Only when min < max and the parameter is editable: both limits, and useLimit.
    void setMinValue(double minValue, double maxValue);
    double calculateDampedShift(double shift);
    void updateValueWithShift(double shift);
    bool nudgeStartValue();
    void reset();
    void valueChanged();
    void errorChanged();
    virtual void updatePointedToValue();
    void updatePointedToError();
    virtual void setInitialValueUsingPointedToValue();
    void setValueUsingKVO();
    void includeChanged();
    virtual VLRefinementParameterState saveState() const;
    virtual void restoreState(const VLRefinementParameterState& state);
    // value(esd); none when the number cannot be written so.
    std::optional<std::string> formattedValue() const;
    std::string description() const;

    // ---- questions ---------------------------------------------------------------------
    virtual bool isLeaf() const { return !children_ || children_->empty(); }
    std::size_t countOfChildren() const { return children_ ? children_->size() : 0; }
    bool isEditable() const { return mode_ == VLRefinementParameterMode::Editable; }
    bool isLocked() const { return mode_ == VLRefinementParameterMode::Locked; }
    bool hasFlag(std::int32_t bits) const { return (flags_ & bits) != 0; }
    bool isRefinable() const { return isLeaf() && isEditable() && hasFlag(VLRefinementParameterFlags::Refinable); }
    bool isImplicitlyRefinable() const {
        return isLeaf() && (mode_ == VLRefinementParameterMode::LinkedByValue ||
                            mode_ == VLRefinementParameterMode::LinkedByShift);
    }
    bool allowInclude() const { return !isLocked() && hasFlag(VLRefinementParameterFlags::IncludeAllowed); }
    bool allowLimitEditing() const {
        return isRefinable() && hasFlag(VLRefinementParameterFlags::LimitEditingAllowed);
    }
    bool isCrystalParameter() const {
        return type_ >= VLRefinementParameterType::UnitCell && type_ <= VLRefinementParameterType::SiteOccupancies;
    }
    double minValueBinding() const { return useLimit_ ? minValue_ : -1e99; }
    double maxValueBinding() const { return useLimit_ ? maxValue_ : 1e99; }
    bool showParameterInLog() const;
    std::size_t countOfRefinedChildren() const;
    // Empty for a leaf.
    VLRefinementParameterRefs refinedChildren() const;

    // Kind questions; the kinds answer for themselves.
    virtual bool isUiso() const { return false; }
    virtual bool isWavelengthParameter() const { return false; }
    virtual bool useDualWavelength() const { return false; }
    virtual bool isIsotropic() const { return false; }
    virtual std::int32_t displacementType() const { return 0; }
    virtual bool hasEquivalenceConstraint() const { return false; }

    // ---- lists of parameters -----------------------------------------------------------
    static bool nudgeStartValues(const VLRefinementParameterRefs& parameters);
    static void resetToLastValues(const VLRefinementParameterRefs& parameters);
    // Every node of the trees, groups too.
    static void setInitialValuesForParameters(const VLRefinementParameterList& parameters);
    static void setParametersUsingKVO(const VLRefinementParameterRefs& parameters);
    // None for an empty list.
    static std::optional<VLRefinementParameterStates> saveStatesForParameters(const VLRefinementParameterList& parameters);
    static void restoreParameters(const VLRefinementParameterList& parameters, const VLRefinementParameterStates* states);
    // The leaves in depth-first order, each group's children in order; none
    // for an empty list. A node answering isLeaf stands for its subtree.
    static std::optional<VLRefinementParameterRefs> flattenParameterTree(const VLRefinementParameterList& parameters);
    // Every node of the trees, each once, parents before their children; the
    // walk follows the children lists whatever isLeaf answers.
    static void visitEveryNode(const VLRefinementParameterList& parameters,
                               const std::function<void(VLRefinementParameter&)>& visit);

protected:
    VLRefinementParameter(const VLRefinementParameter& other);
    // The state's base fields, set as restoreState sets them.
    void restoreBaseState(const VLRefinementParameterState& state);
    void setMinMaxUnchecked(double minValue, double maxValue) {
        minValue_ = minValue;
        maxValue_ = maxValue;
    }

private:
    bool useLimit_ = false;
    bool hitLimit_ = false;
    bool shouldShowEditPopover_ = true;
    std::int32_t mode_ = VLRefinementParameterMode::Editable;
    std::int32_t type_ = VLRefinementParameterType::Unclassified;
    std::int32_t flags_ = 7;
    std::string name_;
    std::string utf8Name_;
    double* valuePointer_ = nullptr;
    double* errorPointer_ = nullptr;
    std::optional<std::string> toolTip_;
    std::string prettyPath_;
    double value_ = 0.0, lastValue_ = 0.0, error_ = 0.0;
    double minValue_ = -1000.0, maxValue_ = 1000.0;
    double undampedShift_ = 0.0;
    double damping_ = 0.0;
    std::int64_t include_ = 0;
    VLRefinementParameter* master_ = nullptr;
    VLRefinementParameterRefs linkedObjects_;
    double linkFactor_ = 1.0;
    VLRefinementParameter* parent_ = nullptr;
    VLRefinementCrystal* crystal_ = nullptr;
    std::optional<VLRefinementParameterList> children_;
    // The copies of the parent and the master that a copy refers to.
    VLRefinementParameterPtr copiedParent_, copiedMaster_;
};
