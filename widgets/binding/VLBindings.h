// The one binding layer between a pane's fields and model properties. A
// binding shows a property of the object that its owner function names now
// (the current crystal, the plot settings …), follows the property's changes,
// and writes the field's edits back: the typed value goes through the
// transformer's reverse, is checked (a refused value raises an alert and the
// field shows the model's value again), is set, the binding's action runs
// (the recalculation it asks for) and the edit is noted for undo.
#pragma once

#include "document/SimulationRules.h"
#include "platform/Observation.h"
#include "widgets/binding/ValueTransformers.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QSlider;
class QWidget;
namespace platform {
class PropertyObservable;
}

// A number property of an observable model object; flags and choices are
// numbers too (1 and 0, the choice's code).
struct VLBoundProperty {
    std::function<platform::PropertyObservable*()> owner; // the object now; null when none
    std::string key;
    std::function<double(platform::PropertyObservable&)> get;
    std::function<void(platform::PropertyObservable&, double)> set;
};

// The property `key` of the object `owner` answers, read and written through
// the class's accessors.
template <class T, class V>
VLBoundProperty boundProperty(std::function<T*()> owner, const char* key, V (T::*get)() const,
                              void (T::*set)(V)) {
    return {
        [owner] { return static_cast<platform::PropertyObservable*>(owner()); }, key,
        [get](platform::PropertyObservable& o) { return static_cast<double>((static_cast<T&>(o).*get)()); },
        [set](platform::PropertyObservable& o, double v) { (static_cast<T&>(o).*set)(static_cast<V>(v)); }};
}

struct VLBindingOptions {
    const velmora::ValueTransformer* transformer = nullptr;
    // The value as the model would hold it; a problem refuses it.
    std::function<std::optional<velmora::InputProblem>(double)> check;
    // Runs after the model took an edit.
    std::function<void()> action;
};

class VLBindings : public QObject {
public:
    explicit VLBindings(QObject* parent = nullptr);
    ~VLBindings() override;

    // Called after every edit that a field made (the window notes it for undo).
    void setEditNoted(std::function<void()> noted) { editNoted_ = std::move(noted); }
    // Runs each edit (set, action, note) as one step of the owner's (one command).
    void setEditRunner(std::function<void(const std::function<void()>&)> runner) {
        editRunner_ = std::move(runner);
    }

    void bindNumber(QDoubleSpinBox* field, VLBoundProperty property, VLBindingOptions options = {});
    // A slider of `steps` steps over the field's range lo..hi (after the transformer).
    void bindSlider(QSlider* slider, double lo, double hi, VLBoundProperty property,
                    VLBindingOptions options = {});
    void bindFlag(QAbstractButton* box, VLBoundProperty property, VLBindingOptions options = {});
    // The combo box's item data are the property's codes.
    void bindChoice(QComboBox* box, VLBoundProperty property, VLBindingOptions options = {});
    // The widget is enabled while the test transformer answers 1 for the property.
    void bindEnabled(QWidget* widget, VLBoundProperty property, const velmora::ValueTransformer* test);

    // Follows the objects the owners name now and shows their values.
    void refresh();
    // The fields show the values again (without observing anew).
    void showModelValues();
    std::size_t count() const { return bindings_.size(); }

    // The alert of a refused value (replaceable: tests record it).
    using AlertFunction = std::function<void(const std::string& message, const std::string& info)>;
    static AlertFunction& alert();

private:
    struct Binding;
    void add(std::unique_ptr<Binding> binding);
    void show(Binding& binding);
    // A field's edit; false when refused.
    bool edited(Binding& binding, double shown);

    std::vector<std::unique_ptr<Binding>> bindings_;
    std::function<void()> editNoted_;
    std::function<void(const std::function<void()>&)> editRunner_;
};
