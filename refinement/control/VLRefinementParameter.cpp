#include "refinement/control/VLRefinementParameter.h"

#include "crystal/FormattedError.h"
#include "platform/NumberText.h"
#include "refinement/control/VLStack.h"

#include <algorithm>
#include <cmath>

VLRefinementParameter::VLRefinementParameter(std::string name, double* valuePointer, double* errorPointer)
    : name_(std::move(name)), valuePointer_(valuePointer), errorPointer_(errorPointer) {
    utf8Name_ = name_;
}

VLRefinementParameter::~VLRefinementParameter() = default;

VLRefinementParameter::VLRefinementParameter(const VLRefinementParameter& other)
    : platform::PropertyObservable(other), useLimit_(other.useLimit_), hitLimit_(other.hitLimit_),
      shouldShowEditPopover_(other.shouldShowEditPopover_), mode_(other.mode_), type_(other.type_),
      flags_(other.flags_), name_(other.name_), utf8Name_(other.utf8Name_), valuePointer_(other.valuePointer_),
      errorPointer_(other.errorPointer_), toolTip_(other.toolTip_), prettyPath_(other.prettyPath_),
      value_(other.value_), lastValue_(other.lastValue_), error_(other.error_), minValue_(other.minValue_),
      maxValue_(other.maxValue_), undampedShift_(other.undampedShift_), damping_(other.damping_),
      include_(other.include_), linkedObjects_(other.linkedObjects_), linkFactor_(other.linkFactor_),
      crystal_(other.crystal_), children_(other.children_) {
    if (other.parent_) {
        copiedParent_ = other.parent_->copy();
        parent_ = copiedParent_.get();
    }
    if (other.master_) {
        copiedMaster_ = other.master_->copy();
        master_ = copiedMaster_.get();
    }
}

VLRefinementParameterPtr VLRefinementParameter::parameterWithName(const std::string& name) {
    return std::make_shared<VLRefinementParameter>(name);
}

VLRefinementParameterPtr VLRefinementParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementParameter(*this));
}

// ---- key-value setting ------------------------------------------------------------------

void VLRefinementParameter::setValueForKey(double value) {
    setProperty(value_, value, "value");
}

void VLRefinementParameter::setIncludeForKey(std::int64_t include) {
    setProperty(include_, include, "include");
}

void VLRefinementParameter::setNilValueForKey(const std::string& key) {
    // An emptied number field leaves the number as it was; other keys have no
    // number to keep and are cleared by their own setters.
    if (key == "value" || key == "damping" || key == "minValue" || key == "maxValue") return;
}

// ---- one parameter ----------------------------------------------------------------------

void VLRefinementParameter::setMinValue(double minValue, double maxValue) {
    if (!(minValue < maxValue) || mode_ != VLRefinementParameterMode::Editable) return;
    useLimit_ = true;
    minValue_ = minValue;
    maxValue_ = maxValue;
}

double VLRefinementParameter::calculateDampedShift(double shift) {
    if (mode_ != VLRefinementParameterMode::Editable) return shift;
    if (damping_ < 0.0) {
        damping_ = 0.0;
        return shift;
    }
    if (damping_ > 1.0) damping_ = 1.0;
    if (damping_ == 0.0) return shift;
    return shift * (1.0 - 0.9 * damping_);
}

bool VLRefinementParameter::nudgeStartValue() {
    if (!useLimit_) return false;
    const double range = std::min(maxValue_ - minValue_, 100.0);
    const double old = value_;
    if (value_ <= minValue_)
        value_ = minValue_ + 0.001 * range;
    else if (value_ >= maxValue_)
        value_ = maxValue_ - 0.001 * range;
    if (value_ == old) return false;
    lastValue_ = old;
    valueChanged();
    return true;
}

void VLRefinementParameter::updateValueWithShift(double shift) {
    undampedShift_ = shift;
    const double damped = calculateDampedShift(shift);
    lastValue_ = value_;
    if (!useLimit_) {
        value_ += damped;
    } else {
        nudgeStartValue();
        const double v = value_;
        const double target = v + damped;
        if (target > maxValue_) {
            value_ = v + 0.99 * (maxValue_ - v);
            hitLimit_ = true;
        } else if (target < minValue_) {
            value_ = v + 0.99 * (minValue_ - v);
            hitLimit_ = true;
        } else {
            value_ = target;
        }
    }
    valueChanged();
}

void VLRefinementParameter::reset() {
    std::swap(value_, lastValue_);
    valueChanged();
}

void VLRefinementParameter::valueChanged() {
    for (VLRefinementParameter* o : linkedObjects_) {
        if (!o) continue;
        if (o->mode_ == VLRefinementParameterMode::LinkedByShift) {
            o->lastValue_ = o->value_;
            o->value_ += o->linkFactor_ * (value_ - lastValue_);
        } else if (o->mode_ == VLRefinementParameterMode::LinkedByValue) {
            o->lastValue_ = o->value_;
            o->value_ = o->linkFactor_ * value_;
        }
        o->valueChanged();
    }
}

void VLRefinementParameter::errorChanged() {
    updatePointedToError();
    for (VLRefinementParameter* o : linkedObjects_) {
        if (!o) continue;
        if (o->mode_ == VLRefinementParameterMode::LinkedByValue || o->mode_ == VLRefinementParameterMode::LinkedByShift) {
            o->error_ = std::fabs(o->linkFactor_) * error_;
            o->errorChanged();
        }
    }
}

void VLRefinementParameter::updatePointedToValue() {
    if (valuePointer_) *valuePointer_ = value_;
}

void VLRefinementParameter::updatePointedToError() {
    if (errorPointer_) *errorPointer_ = error_;
}

void VLRefinementParameter::setInitialValueUsingPointedToValue() {
    if (!valuePointer_) return;
    value_ = *valuePointer_;
    lastValue_ = value_;
}

void VLRefinementParameter::setValueUsingKVO() {
    setValueForKey(value_);
    for (VLRefinementParameter* o : linkedObjects_)
        if (o) o->setValueUsingKVO();
}

namespace {

// A link group shares one include state: a follower hands the state to its
// master, which hands it to all its followers.
void passIncludeAlongLinks(VLRefinementParameter& p, std::int64_t include) {
    if (include == -1) return;
    if (VLRefinementParameter* master = p.master()) {
        master->setIncludeForKey(include);
        passIncludeAlongLinks(*master, include);
        return;
    }
    for (VLRefinementParameter* o : p.linkedObjects())
        if (o) o->setIncludeForKey(include);
}

void passIncludeToChildren(VLRefinementParameter& p, std::int64_t include) {
    if (include == -1 || !p.children()) return;
    for (const VLRefinementParameterPtr& child : *p.children()) {
        child->setIncludeForKey(include);
        passIncludeToChildren(*child, include);
    }
}

// A group is included when all its children are, excluded when none is, and
// mixed otherwise; a mixed child makes it mixed, since some node below is excluded.
void summariseIncludeInParents(VLRefinementParameter& p) {
    for (VLRefinementParameter* parent = p.parent(); parent; parent = parent->parent()) {
        std::size_t counted = 0, included = 0;
        bool mixedChild = false;
        if (parent->children()) {
            for (const VLRefinementParameterPtr& child : *parent->children()) {
                ++counted;
                if (child->include() != 0) ++included;
                if (child->include() == -1) mixedChild = true;
            }
        }
        std::int64_t state = -1;
        if (included == 0)
            state = 0;
        else if (included == counted && !mixedChild)
            state = 1;
        parent->setIncludeForKey(state);
    }
}

} // namespace

void VLRefinementParameter::includeChanged() {
    passIncludeAlongLinks(*this, include_);
    passIncludeToChildren(*this, include_);
    summariseIncludeInParents(*this);
}

VLRefinementParameterState VLRefinementParameter::saveState() const {
    VLRefinementParameterState s;
    s.include = include_;
    s.value = value_;
    s.lastValue = lastValue_;
    s.error = error_;
    s.damping = damping_;
    s.undampedShift = undampedShift_;
    s.useLimit = useLimit_;
    s.hitLimit = hitLimit_;
    s.minValue = minValue_;
    s.maxValue = maxValue_;
    s.mode = mode_;
    s.type = type_;
    s.flags = flags_;
    if (children_) s.children = children_;
    s.parent = parent_;
    s.master = master_;
    if (!linkedObjects_.empty()) s.linkedObjects = linkedObjects_;
    return s;
}

void VLRefinementParameter::restoreBaseState(const VLRefinementParameterState& s) {
    setProperty(include_, s.include, "include");
    setProperty(value_, s.value, "value");
    setProperty(lastValue_, s.lastValue, "lastValue");
    setProperty(error_, s.error, "error");
    setProperty(damping_, s.damping, "damping");
    setProperty(undampedShift_, s.undampedShift, "undampedShift");
    setProperty(useLimit_, s.useLimit, "useLimit");
    setProperty(hitLimit_, s.hitLimit, "hitLimit");
    setProperty(minValue_, s.minValue, "minValue");
    setProperty(maxValue_, s.maxValue, "maxValue");
    setProperty(mode_, s.mode, "mode");
    setProperty(type_, s.type, "type");
    setProperty(flags_, s.flags, "flags");
    setProperty(children_, s.children, "children");
    setProperty(parent_, s.parent, "parent");
    setProperty(master_, s.master, "master");
    setProperty(linkedObjects_, s.linkedObjects ? *s.linkedObjects : VLRefinementParameterRefs{}, "linkedObjects");
}

void VLRefinementParameter::restoreState(const VLRefinementParameterState& state) {
    restoreBaseState(state);
}

std::optional<std::string> VLRefinementParameter::formattedValue() const {
    return FormattedError::formattedNumber(value_, error_);
}

std::string VLRefinementParameter::description() const {
    return platform::format("Name: %s\n", name_.c_str()) +
           platform::format("Include: %ld\n", static_cast<long>(include_)) +
           platform::format("Value: %.5f\n", value_) + platform::format("Type: %d", static_cast<int>(type_));
}

bool VLRefinementParameter::showParameterInLog() const {
    if (isLeaf()) return (include_ == 1 && isRefinable()) || (master_ && master_->showParameterInLog());
    for (const VLRefinementParameterPtr& child : *children_)
        if (child->showParameterInLog()) return true;
    return false;
}

std::size_t VLRefinementParameter::countOfRefinedChildren() const {
    return refinedChildren().size();
}

VLRefinementParameterRefs VLRefinementParameter::refinedChildren() const {
    VLRefinementParameterRefs refined;
    if (isLeaf()) return refined;
    for (const VLRefinementParameterPtr& child : *children_)
        if (child->showParameterInLog()) refined.push_back(child.get());
    return refined;
}

// ---- lists --------------------------------------------------------------------------------

bool VLRefinementParameter::nudgeStartValues(const VLRefinementParameterRefs& parameters) {
    bool moved = false;
    for (VLRefinementParameter* p : parameters)
        if (p && p->nudgeStartValue()) moved = true;
    return moved;
}

void VLRefinementParameter::resetToLastValues(const VLRefinementParameterRefs& parameters) {
    for (VLRefinementParameter* p : parameters)
        if (p) p->reset();
}

void VLRefinementParameter::visitEveryNode(const VLRefinementParameterList& parameters,
                                           const std::function<void(VLRefinementParameter&)>& visit) {
    VLStack<VLRefinementParameter*> pending;
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
        if (*it) pending.push(it->get());
    while (auto node = pending.pop()) {
        visit(**node);
        if (const auto& children = (*node)->children())
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                if (*it) pending.push(it->get());
    }
}

void VLRefinementParameter::setInitialValuesForParameters(const VLRefinementParameterList& parameters) {
    visitEveryNode(parameters, [](VLRefinementParameter& p) { p.setInitialValueUsingPointedToValue(); });
}

void VLRefinementParameter::setParametersUsingKVO(const VLRefinementParameterRefs& parameters) {
    for (VLRefinementParameter* p : parameters)
        if (p) p->setValueUsingKVO();
}

std::optional<VLRefinementParameterStates>
VLRefinementParameter::saveStatesForParameters(const VLRefinementParameterList& parameters) {
    if (parameters.empty()) return std::nullopt;
    VLRefinementParameterStates states;
    visitEveryNode(parameters, [&](VLRefinementParameter& p) { states[p.prettyPath()] = p.saveState(); });
    return states;
}

void VLRefinementParameter::restoreParameters(const VLRefinementParameterList& parameters,
                                              const VLRefinementParameterStates* states) {
    if (!states) return;
    // Restored before its children are taken: a restored children list is the one walked.
    visitEveryNode(parameters, [&](VLRefinementParameter& p) {
        const auto found = states->find(p.prettyPath());
        if (found != states->end()) p.restoreState(found->second);
    });
}

std::optional<VLRefinementParameterRefs>
VLRefinementParameter::flattenParameterTree(const VLRefinementParameterList& parameters) {
    if (parameters.empty()) return std::nullopt;
    VLRefinementParameterRefs leaves;
    VLStack<VLRefinementParameter*> pending;
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
        if (*it) pending.push(it->get());
    while (auto node = pending.pop()) {
        VLRefinementParameter* p = *node;
        if (p->isLeaf()) {
            leaves.push_back(p);
            continue;
        }
        for (auto it = p->children()->rbegin(); it != p->children()->rend(); ++it)
            if (*it) pending.push(it->get());
    }
    return leaves;
}
