#include "widgets/disclosure/DisclosureGroupState.h"

namespace velmora {

bool DisclosureGroupState::showContent() {
    if (contentVisible) return false;
    contentVisible = true;
    toggleImage();
    isContentVisible = true;
    return true;
}

bool DisclosureGroupState::hideContent() {
    if (!contentVisible) return false;
    contentVisible = false;
    toggleImage();
    isContentVisible = false;
    return true;
}

void DisclosureGroupState::toggleContent() {
    if (contentVisible)
        hideContent();
    else
        showContent();
}

bool DisclosureGroupState::hide() {
    if (buttonHidden) return false;
    contentWasVisibleWhenButtonVisible = isContentVisible;
    if (contentWasVisibleWhenButtonVisible) hideContent();
    buttonHidden = true;
    return true;
}

DisclosureGroupState::Placement DisclosureGroupState::show() {
    if (!buttonHidden) return Placement::Stay;
    buttonHidden = false;
    if (contentWasVisibleWhenButtonVisible) showContent();
    return Placement::Bottom;
}

DisclosureGroupState::Placement DisclosureGroupState::showAtTop() {
    if (!buttonHidden) return Placement::Stay;
    show();
    return Placement::Top;
}

bool DisclosureGroupState::showContentOnly() {
    if (contentVisible) return false;
    hide();
    contentVisible = true;
    isContentVisible = true;
    return true;
}

bool DisclosureGroupState::hideContentOnly() {
    bool changed = hide();
    if (contentVisible) {
        contentVisible = false;
        isContentVisible = false;
        changed = true;
    }
    return changed;
}

} // namespace velmora
