# Includes from a folder of the application into one above it that are still
# there: each goes when the folder reaches the window through an interface of
# its own (a host declared below it). The layers test fails on any other, and
# on an entry here that is no longer needed. Read by tools/check_layers.cmake.
set(known_upward
  "window/VLDocument.cpp app/VLAppDelegate.h"
  "window/VLDocumentController.cpp app/VLAppDelegate.h"
  "window/VLWindowController.cpp app/VLAppDelegate.h"
  "window/VLWindowControllerCommands.cpp app/VLAppDelegate.h"
  "window/VLWindowCommands.cpp app/VLAppDelegate.h"
  "views/graph/VLDiffractionView.cpp app/VLAppDelegate.h"
  "views/graph/VLDiffractionView.cpp window/VLDocument.h"
  "views/graph/VLDiffractionView.cpp window/VLWindowController.h"
  "views/graph/VLDiffractionViewEvents.cpp app/VLAppDelegate.h"
  "views/graph/VLDiffractionViewEvents.cpp window/VLDocument.h"
  "views/graph/VLDiffractionViewEvents.cpp window/VLWindowCommands.h"
  "views/graph/VLDiffractionViewEvents.cpp window/VLWindowController.h"
  "views/loupe/VLLoupeController.cpp window/VLWindowController.h"
  "views/loupe/VLLoupeWindow.cpp app/VLApplication.h"
  "views/scroller/VLScrollerView.cpp window/VLDocument.h"
  "views/scroller/VLScrollerView.cpp window/VLWindowController.h"
  "library/OVGalleryCollectionViewController.cpp window/VLDocument.h"
  "library/OVGalleryCollectionViewController.cpp window/VLDocumentController.h"
  "library/OVGalleryCollectionViewController.cpp window/VLWindowController.h"
  "library/OVGalleryWindowController.cpp app/VLAppDelegate.h"
  "library/OVGalleryWindowController.cpp window/VLDocumentController.h"
  "library/VLLibraryController.cpp app/VLAppDelegate.h"
  "library/VLLibraryController.cpp window/VLWindowController.h"
)
