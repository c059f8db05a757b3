// The names of the notifications a document window and its graph views post
// on the default centre, for other windows, the shell and the refinement.
// The views of one window follow its change record (DocumentChange.h).
#pragma once

namespace velmora::notification {

// Posted by the window controller (object: the window controller, or the document for scrolling).
inline constexpr const char* kSimulationTypeChanged = "SimulationTypeChanged";
inline constexpr const char* kAxisTypeChanged = "AxisTypeChanged";
inline constexpr const char* kInstrumentalBroadeningChanged = "InstrumentalBroadeningChanged";
inline constexpr const char* kFilmModeChanged = "FilmModeChanged";
inline constexpr const char* kScreenToolChanged = "ScreenToolChanged";
inline constexpr const char* kDocumentScrolled = "DocumentScrolled";
// Posted by a window's commands when the user arranged the toolbar anew
// (object: the poster); every other window takes the arrangement from the user defaults.
inline constexpr const char* kToolbarConfigurationChanged = "ToolbarConfigurationChanged";
// Posted by a graph view (object: the view); its window takes only its own graph's.
inline constexpr const char* kCursorChanged = "CursorChanged";
inline constexpr const char* kRulerChanged = "RulerChanged";
inline constexpr const char* kLoupeChanged = "LoupeChanged";

} // namespace velmora::notification
