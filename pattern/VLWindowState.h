// The stored layout of one document window: which panes show, their sizes,
// which inspector groups are open, which inspector and tab show and where
// the window stands. A new document takes it from the user defaults; a
// document file brings its own, and the window copies its live layout back
// into it before the document is written.
#pragma once

#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLWindowState : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLWindowState";

    // From the user defaults.
    VLWindowState();
    // A copy of every field; no user default is read. None gives all off,
    // zero sizes, no groups and no frame.
    explicit VLWindowState(const VLWindowState* other);
    VLWindowState(const VLWindowState& other) : VLWindowState(&other) {}
    VLWindowState& operator=(const VLWindowState&) = delete;
    // The archived flags, sizes and group titles; tab choice 0 and no frame.
    explicit VLWindowState(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<VLWindowState> copy() const { return std::make_shared<VLWindowState>(*this); }

    static platform::Dictionary factoryDefaults();

    static platform::ArchiveClass archiveClass();
    static constexpr bool supportsSecureCoding() { return true; }
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // Centres the stored frame on a screen whose visible area has this size:
    // the origin becomes half the difference of the sizes, measured from the
    // screen's own origin; the size stays. Answers the new frame.
    platform::Rect centreWindowFrame(platform::Size visibleScreenSize);

    // The fields, one line each.
    std::string description() const;

    // ---- fields ----------------------------------------------------------------------------
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool v) { showSidebar_ = v; }
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool v) { showInspector_ = v; }
    bool showReflexionsList() const { return showReflexionsList_; }
    void setShowReflexionsList(bool v) { showReflexionsList_ = v; }
    bool showToolstrip() const { return showToolstrip_; }
    void setShowToolstrip(bool v) { showToolstrip_ = v; }
    bool useVerticalReflexionsList() const { return useVerticalReflexionsList_; }
    void setUseVerticalReflexionsList(bool v) { useVerticalReflexionsList_ = v; }
    bool showNotes() const { return showNotes_; }
    void setShowNotes(bool v) { showNotes_ = v; }
    // 1 display, 2 simulation, 3 refinement.
    std::int32_t inspectorTabChoice() const { return inspectorTabChoice_; }
    void setInspectorTabChoice(std::int32_t v) { inspectorTabChoice_ = v; }
    double patternsListWidth() const { return patternsListWidth_; }
    void setPatternsListWidth(double v) { patternsListWidth_ = v; }
    double reflexionsListRelativeHeight() const { return reflexionsListRelativeHeight_; }
    void setReflexionsListRelativeHeight(double v) { reflexionsListRelativeHeight_ = v; }
    // Read and written whole, from any thread.
    std::vector<std::string> visibleInspectorPanes() const;
    void setVisibleInspectorPanes(std::vector<std::string> panes);
    // Zero width or height: no frame stored. Read and written whole, from any thread.
    platform::Rect windowFrame() const;
    void setWindowFrame(const platform::Rect& frame);

private:
    bool showSidebar_ = false;
    bool showInspector_ = false;
    bool showReflexionsList_ = false;
    bool showToolstrip_ = false;
    bool useVerticalReflexionsList_ = false;
    bool showNotes_ = false;
    std::int32_t inspectorTabChoice_ = 0;
    double patternsListWidth_ = 0.0;
    double reflexionsListRelativeHeight_ = 0.0;
    mutable std::mutex mutex_; // guards the two fields below
    std::vector<std::string> visibleInspectorPanes_;
    platform::Rect windowFrame_;
};
