// The names of the notifications a document window and its graph views post
// on the default centre, for other windows, the shell and the refinement.
// The views of one window follow its change record (DocumentChange.h).
#pragma once

namespace velmora::notification {

// Posted by the window controller (object: the window controller): the screen
// tool is every window's.
inline constexpr const char* kScreenToolChanged = "ScreenToolChanged";
// Posted by a window's commands when the user arranged the toolbar anew
// (object: the poster); every other window takes the arrangement from the user defaults.
inline constexpr const char* kToolbarConfigurationChanged = "ToolbarConfigurationChanged";

} // namespace velmora::notification
