// The state of one collapsible group of an inspector column, without any
// widget: whether the group's button shows, whether its content box is in the
// column, and what the group remembers of the box while it is hidden. The
// widgets apply what these operations decide.
#pragma once

namespace velmora {

struct DisclosureGroupState {
    // Where the column puts the group after an operation.
    enum class Placement { Stay, Bottom, Top };

    // The content was showing when the group was last hidden; `show` reopens it.
    bool contentWasVisibleWhenButtonVisible = false;
    // The group's own record that its content is shown.
    bool isContentVisible = false;
    // The content box is in the column: what toggling goes by.
    bool contentVisible = false;
    bool buttonHidden = false;
    // The alternate image (the open chevron) is showing.
    bool imageSwapped = false;

    // Each answers whether anything changed.
    bool showContent();
    bool hideContent();
    // Opens a closed group and closes an open one (by `contentVisible`).
    void toggleContent();
    bool hide();
    // A group shown again goes to the bottom of the column, or to its top.
    Placement show();
    Placement showAtTop();
    // The content without its button, and back.
    bool showContentOnly();
    bool hideContentOnly();
    void toggleImage() { imageSwapped = !imageSwapped; }
};

} // namespace velmora
