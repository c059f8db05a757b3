#include "widgets/binding/VLBindings.h"

#include "platform/PropertyObserver.h"
#include "services/VLAppController.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

struct VLBindings::Binding {
    enum class Kind { Number, Slider, Flag, Choice, Enabled } kind;
    QWidget* widget;
    VLBoundProperty property;
    VLBindingOptions options;
    double lo = 0.0, hi = 1.0; // slider range
    platform::Observation observation;
    platform::PropertyObservable* observed = nullptr;
};

namespace {
constexpr int kSliderSteps = 1000;
}

VLBindings::VLBindings(QObject* parent) : QObject(parent) {}

VLBindings::~VLBindings() = default;

VLBindings::AlertFunction& VLBindings::alert() {
    static AlertFunction function = [](const std::string& message, const std::string& info) {
        VLAppController::showAlertWithMessageText(message, info);
    };
    return function;
}

void VLBindings::add(std::unique_ptr<Binding> binding) {
    Binding* b = binding.get();
    bindings_.push_back(std::move(binding));
    switch (b->kind) {
    case Binding::Kind::Number: {
        auto* field = static_cast<QDoubleSpinBox*>(b->widget);
        field->setKeyboardTracking(false);
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, b](double v) { edited(*b, v); });
        break;
    }
    case Binding::Kind::Slider: {
        auto* slider = static_cast<QSlider*>(b->widget);
        slider->setRange(0, kSliderSteps);
        connect(slider, &QSlider::valueChanged, this,
                [this, b](int step) { edited(*b, b->lo + (b->hi - b->lo) * step / kSliderSteps); });
        break;
    }
    case Binding::Kind::Flag:
        connect(static_cast<QAbstractButton*>(b->widget), &QAbstractButton::toggled, this,
                [this, b](bool on) { edited(*b, on ? 1.0 : 0.0); });
        break;
    case Binding::Kind::Choice: {
        auto* box = static_cast<QComboBox*>(b->widget);
        connect(box, &QComboBox::activated, this,
                [this, b, box](int index) { edited(*b, box->itemData(index).toDouble()); });
        break;
    }
    case Binding::Kind::Enabled:
        break; // shows only
    }
    show(*b);
}

void VLBindings::bindNumber(QDoubleSpinBox* field, VLBoundProperty property, VLBindingOptions options) {
    add(std::unique_ptr<Binding>(
        new Binding{Binding::Kind::Number, field, std::move(property), std::move(options)}));
}

void VLBindings::bindSlider(QSlider* slider, double lo, double hi, VLBoundProperty property,
                            VLBindingOptions options) {
    auto b = std::unique_ptr<Binding>(
        new Binding{Binding::Kind::Slider, slider, std::move(property), std::move(options)});
    b->lo = lo;
    b->hi = hi;
    add(std::move(b));
}

void VLBindings::bindFlag(QAbstractButton* box, VLBoundProperty property, VLBindingOptions options) {
    add(std::unique_ptr<Binding>(
        new Binding{Binding::Kind::Flag, box, std::move(property), std::move(options)}));
}

void VLBindings::bindChoice(QComboBox* box, VLBoundProperty property, VLBindingOptions options) {
    add(std::unique_ptr<Binding>(
        new Binding{Binding::Kind::Choice, box, std::move(property), std::move(options)}));
}

void VLBindings::bindEnabled(QWidget* widget, VLBoundProperty property,
                             const velmora::ValueTransformer* test) {
    add(std::unique_ptr<Binding>(
        new Binding{Binding::Kind::Enabled, widget, std::move(property), {test, {}, {}}}));
}

void VLBindings::refresh() {
    for (auto& b : bindings_) {
        platform::PropertyObservable* owner = b->property.owner();
        if (owner != b->observed) {
            b->observation = {};
            b->observed = owner;
            if (owner) {
                Binding* raw = b.get();
                b->observation = owner->addPropertyObserver(
                    {b->property.key}, this, [this, raw](const platform::PropertyChange&) { show(*raw); });
            }
        }
        show(*b);
    }
}

void VLBindings::showModelValues() {
    for (auto& b : bindings_) show(*b);
}

void VLBindings::show(Binding& b) {
    platform::PropertyObservable* owner = b.property.owner();
    const QSignalBlocker blocker(b.widget);
    if (!owner) {
        // Nothing to show: a number field goes blank.
        if (b.kind == Binding::Kind::Enabled) b.widget->setEnabled(false);
        if (b.kind == Binding::Kind::Number) {
            auto* field = static_cast<QDoubleSpinBox*>(b.widget);
            field->setValue(field->minimum());
        }
        return;
    }
    double v = b.property.get(*owner);
    if (b.options.transformer) v = b.options.transformer->forward(v);
    switch (b.kind) {
    case Binding::Kind::Number:
        static_cast<QDoubleSpinBox*>(b.widget)->setValue(v);
        break;
    case Binding::Kind::Slider: {
        const double t = b.hi > b.lo ? (v - b.lo) / (b.hi - b.lo) : 0.0;
        static_cast<QSlider*>(b.widget)->setValue(
            static_cast<int>(std::lround(velmora::clampValue(t, 0.0, 1.0) * kSliderSteps)));
        break;
    }
    case Binding::Kind::Flag:
        static_cast<QAbstractButton*>(b.widget)->setChecked(v != 0.0);
        break;
    case Binding::Kind::Choice: {
        auto* box = static_cast<QComboBox*>(b.widget);
        box->setCurrentIndex(box->findData(v));
        break;
    }
    case Binding::Kind::Enabled:
        b.widget->setEnabled(v != 0.0);
        break;
    }
}

bool VLBindings::edited(Binding& b, double shown) {
    platform::PropertyObservable* owner = b.property.owner();
    if (!owner) return false;
    double v = shown;
    if (b.options.transformer && b.options.transformer->reverse) v = b.options.transformer->reverse(v);
    if (b.options.check) {
        if (auto problem = b.options.check(v)) {
            show(b);
            alert()(problem->message, problem->info);
            return false;
        }
    }
    auto apply = [&] {
        b.property.set(*owner, v);
        if (b.options.action) b.options.action();
        if (editNoted_) editNoted_();
    };
    if (editRunner_)
        editRunner_(apply);
    else
        apply();
    return true;
}
