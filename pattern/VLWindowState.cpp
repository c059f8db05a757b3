#include "pattern/VLWindowState.h"

#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

using platform::Value;

platform::Dictionary VLWindowState::factoryDefaults() {
    platform::Dictionary d;
    d["ShowPatternsList"] = false;
    d["ShowParametersList"] = true;
    d["ShowReflexionsList"] = false;
    d["UseVerticalReflexionsList"] = false;
    d["ShowToolstrip"] = true;
    d["PatternsListWidth"] = 200;
    d["RefsListRelativeHeight"] = 0.3;
    d["VisibleInspectorPanes"] = Value(platform::Array{Value("Film"), Value("Graph")});
    d["InspectorTabChoice"] = 1;
    d["ShowNotes"] = false;
    d["WindowFrameXKey"] = 0.0;
    d["WindowFrameYKey"] = 0.0;
    d["WindowFrameWidthKey"] = 0.0;
    d["WindowFrameHeightKey"] = 0.0;
    d["AutoCloseInspectorGroups"] = true;
    return d;
}

VLWindowState::VLWindowState() {
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    showSidebar_ = d.boolForKey("ShowPatternsList");
    showInspector_ = d.boolForKey("ShowParametersList");
    showReflexionsList_ = d.boolForKey("ShowReflexionsList");
    useVerticalReflexionsList_ = d.boolForKey("UseVerticalReflexionsList");
    showToolstrip_ = d.boolForKey("ShowToolstrip");
    patternsListWidth_ = d.doubleForKey("PatternsListWidth");
    reflexionsListRelativeHeight_ = d.doubleForKey("RefsListRelativeHeight");
    if (std::optional<platform::Array> panes = d.arrayForKey("VisibleInspectorPanes"))
        for (const Value& v : *panes)
            if (const std::string* s = v.string()) visibleInspectorPanes_.push_back(*s);
    inspectorTabChoice_ = static_cast<std::int32_t>(d.integerForKey("InspectorTabChoice"));
    showNotes_ = d.boolForKey("ShowNotes");
    windowFrame_ = {{d.doubleForKey("WindowFrameXKey"), d.doubleForKey("WindowFrameYKey")},
                    {d.doubleForKey("WindowFrameWidthKey"), d.doubleForKey("WindowFrameHeightKey")}};
}

VLWindowState::VLWindowState(const VLWindowState* o) : platform::Archivable() {
    if (!o) return;
    showSidebar_ = o->showSidebar_;
    showInspector_ = o->showInspector_;
    showReflexionsList_ = o->showReflexionsList_;
    showToolstrip_ = o->showToolstrip_;
    useVerticalReflexionsList_ = o->useVerticalReflexionsList_;
    showNotes_ = o->showNotes_;
    inspectorTabChoice_ = o->inspectorTabChoice_;
    patternsListWidth_ = o->patternsListWidth_;
    reflexionsListRelativeHeight_ = o->reflexionsListRelativeHeight_;
    std::lock_guard<std::mutex> lock(o->mutex_);
    visibleInspectorPanes_ = o->visibleInspectorPanes_;
    windowFrame_ = o->windowFrame_;
}

VLWindowState::VLWindowState(const platform::KeyedUnarchiver& c) {
    showSidebar_ = c.decodeBool("showSidebar");
    showInspector_ = c.decodeBool("showInspector");
    showReflexionsList_ = c.decodeBool("showReflexionsList");
    showNotes_ = c.decodeBool("showNotes");
    showToolstrip_ = c.decodeBool("showToolstrip");
    useVerticalReflexionsList_ = c.decodeBool("useVerticalReflexionsList");
    patternsListWidth_ = static_cast<float>(c.decodeDouble("patternsListWidth"));
    reflexionsListRelativeHeight_ = static_cast<float>(c.decodeDouble("reflexionsListRelativeHeight"));
    if (const Value* panes = c.decodeValue("visibleInspectorPanes"); panes && panes->array())
        for (const Value& v : *panes->array())
            if (const std::string* s = v.string()) visibleInspectorPanes_.push_back(*s);
}

platform::ArchiveClass VLWindowState::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLWindowState>(c); }};
}

void VLWindowState::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeBool("showSidebar", showSidebar_);
    c.encodeBool("showInspector", showInspector_);
    c.encodeBool("showReflexionsList", showReflexionsList_);
    c.encodeBool("showNotes", showNotes_);
    c.encodeBool("showToolstrip", showToolstrip_);
    c.encodeBool("useVerticalReflexionsList", useVerticalReflexionsList_);
    // The sizes are archived in single precision.
    c.encodeDouble("patternsListWidth", static_cast<float>(patternsListWidth_));
    c.encodeDouble("reflexionsListRelativeHeight", static_cast<float>(reflexionsListRelativeHeight_));
    platform::Array panes;
    for (const std::string& s : visibleInspectorPanes()) panes.push_back(Value(s));
    c.encodeValue("visibleInspectorPanes", Value(std::move(panes)));
}

platform::Rect VLWindowState::centreWindowFrame(platform::Size visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    windowFrame_.origin = {(visible.width - windowFrame_.size.width) * 0.5,
                           (visible.height - windowFrame_.size.height) * 0.5};
    return windowFrame_;
}

std::vector<std::string> VLWindowState::visibleInspectorPanes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return visibleInspectorPanes_;
}

void VLWindowState::setVisibleInspectorPanes(std::vector<std::string> panes) {
    std::lock_guard<std::mutex> lock(mutex_);
    visibleInspectorPanes_ = std::move(panes);
}

platform::Rect VLWindowState::windowFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windowFrame_;
}

void VLWindowState::setWindowFrame(const platform::Rect& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    windowFrame_ = frame;
}

std::string VLWindowState::description() const {
    auto yesNo = [](bool b) { return b ? "YES" : "NO"; };
    std::string panes;
    for (const std::string& s : visibleInspectorPanes()) panes += (panes.empty() ? "" : ", ") + s;
    const platform::Rect f = windowFrame();
    return platform::format("Window state:\n"
                            "  showSidebar: %s\n  showInspector: %s\n  showReflexionsList: %s\n"
                            "  showToolstrip: %s\n  useVerticalReflexionsList: %s\n  showNotes: %s\n"
                            "  inspectorTabChoice: %d\n  patternsListWidth: %.1f\n"
                            "  reflexionsListRelativeHeight: %.3f\n  visibleInspectorPanes: (%s)\n"
                            "  windowFrame: {{%.1f, %.1f}, {%.1f, %.1f}}",
                            yesNo(showSidebar_), yesNo(showInspector_), yesNo(showReflexionsList_),
                            yesNo(showToolstrip_), yesNo(useVerticalReflexionsList_), yesNo(showNotes_),
                            inspectorTabChoice_, patternsListWidth_, reflexionsListRelativeHeight_,
                            panes.c_str(), f.origin.x, f.origin.y, f.size.width, f.size.height);
}
