# Checks that every folder includes only its own layer and the layers below
# it, and that nothing below the application includes a Qt header. Run by
# CTest as the test "layers": cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_policy(SET CMP0057 NEW)
set(allowed_platform "platform")
set(allowed_core "core;platform")
# The service object sits below the model's classes: it hands out their
# scattering-factor table but never sees their headers.
set(allowed_services "services;core;platform")
set(allowed_crystal "crystal;pattern;services;core;platform")
set(allowed_pattern "${allowed_crystal}")
set(allowed_formats "formats;crystal;pattern;services;core;platform")
set(allowed_phaseid "phaseid;formats;crystal;pattern;services;core;platform")
set(allowed_engine "refinement/engine;core;platform")
# The conversion between crystals and engine records sees both sides.
set(allowed_conversion "refinement/conversion;refinement/engine;crystal;pattern;services;core;platform")
# The document window's plain rules: the application's layer without Qt.
set(allowed_document "document;formats;crystal;pattern;services;core;platform")
# Refinement control sits on the engine, the conversion and the model; nothing
# below the application includes it.
set(allowed_control "refinement/control;refinement/conversion;refinement/engine;crystal;pattern;services;core;platform")
# The application's folders, each on those below it: the small widgets, the
# graph and plot views and the sheets on the widgets; the panes, the library
# and the refinement windows on views and sheets; the document window on all of
# them; the shell (app/) on everything.
set(below_app "document;refinement/control;refinement/conversion;refinement/engine;phaseid;formats;crystal;pattern;services;core;platform")
set(allowed_widgets "widgets;${below_app}")
set(allowed_views "views;widgets;${below_app}")
set(allowed_sheets "sheets;widgets;${below_app}")
set(allowed_panes "panes;views;sheets;widgets;${below_app}")
set(allowed_library "library;views;sheets;widgets;${below_app}")
set(allowed_ui "refinement/ui;views;sheets;widgets;${below_app}")
set(allowed_window "window;panes;library;refinement/ui;views;sheets;widgets;${below_app}")
set(allowed_app "app;window;panes;library;refinement/ui;views;sheets;widgets;${below_app}")
# The desktop's thumbnailer and preview: a plain library on the platform and
# the chunk container's key and byte order (a header only), and its programs
# on that library and Qt.
set(allowed_desktop "desktop;formats/ChunkKey.h;platform")
set(allowed_desktop_programs "desktop;platform")
set(app_folders "app;window;widgets;sheets;views;panes;library;refinement/ui")

set(failures "")
foreach(folder platform core services crystal pattern formats phaseid refinement/engine refinement/conversion
               refinement/control document desktop desktop/programs ${app_folders})
  string(REPLACE "/" "_" key "${folder}")
  if(key STREQUAL "refinement_ui")
    set(key ui)
  elseif(key STREQUAL "refinement_engine")
    set(key engine)
  elseif(key STREQUAL "refinement_conversion")
    set(key conversion)
  elseif(key STREQUAL "refinement_control")
    set(key control)
  endif()
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.inc")
  if(key STREQUAL "desktop")
    list(FILTER files EXCLUDE REGEX "/desktop/programs/")
  endif()
  if(NOT folder IN_LIST app_folders AND NOT key STREQUAL "desktop_programs")
    # Below the application no Qt header: <QWidget>, <QtCore/...> and the like.
    foreach(f IN LISTS files)
      file(STRINGS "${f}" qt_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z0-9_]*[>/]")
      if(qt_lines)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
        list(APPEND failures "${rel} includes a Qt header")
      endif()
    endforeach()
  endif()
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      set(ok FALSE)
      foreach(prefix IN LISTS allowed_${key})
        string(LENGTH "${prefix}/" n)
        string(SUBSTRING "${inc}" 0 ${n} head)
        # A folder allows what is under it; a file name allows that header alone.
        if(head STREQUAL "${prefix}/" OR inc STREQUAL prefix)
          set(ok TRUE)
        endif()
      endforeach()
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      if(NOT ok)
        list(APPEND failures "${rel} includes \"${inc}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
# Only the application's own tests may include it; the tests of the layers
# below and the fuzz targets see only those layers.
file(GLOB_RECURSE others "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/fuzz/*.h"
     "${SOURCE_DIR}/fuzz/*.cpp")
list(FILTER others EXCLUDE REGEX "/tests/app_gui/")
foreach(f IN LISTS others)
  file(STRINGS "${f}" app_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(app|window|widgets|sheets|views|panes|library|refinement/ui)/")
  if(app_lines)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
    list(APPEND failures "${rel} includes the application")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the direction of the layers:\n  ${text}")
endif()
message(STATUS "Every folder includes only its own layer and those below it; only the application includes Qt.")
