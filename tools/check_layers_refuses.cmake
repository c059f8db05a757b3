# Checks that the layers check refuses an upward include in each of the
# application's folders: it writes a small tree of sources, each reaching one
# folder above its own, runs tools/check_layers.cmake on it and expects every
# one of them named, and nothing named in a tree that only includes downward.
# Run by CTest as "layers_refuse_upward": cmake -DWORK_DIR=... -P this file
cmake_policy(SET CMP0057 NEW)
set(cases
  "panes/Pane.cpp window/VLWindowController.h"
  "views/graph/Graph.cpp window/VLDocument.h"
  "views/Plot.cpp panes/PaneHost.h"
  "widgets/Control.h views/graph/GraphHost.h"
  "sheets/Sheet.cpp panes/PaneHost.h"
  "library/Library.cpp window/VLWindowController.h"
  "refinement/ui/Pane.cpp window/VLWindowCommands.h"
  "window/Window.cpp app/VLAppDelegate.h"
  "document/Rules.cpp widgets/QtConversions.h")
set(fine
  "window/Fine.cpp panes/PaneHost.h"
  "panes/Fine.cpp views/graph/GraphHost.h"
  "views/Fine.cpp widgets/HostPointer.h"
  "app/Fine.cpp window/VLWindowController.h")

function(write_tree root rows)
  file(REMOVE_RECURSE "${root}")
  foreach(row IN LISTS rows)
    separate_arguments(parts UNIX_COMMAND "${row}")
    list(GET parts 0 file)
    list(GET parts 1 header)
    file(WRITE "${root}/${file}" "#include \"${header}\"\n")
  endforeach()
endfunction()

function(run_check root out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${output}${error}" PARENT_SCOPE)
endfunction()

write_tree("${WORK_DIR}/upward" "${cases}")
run_check("${WORK_DIR}/upward" result text)
if(result EQUAL 0)
  message(FATAL_ERROR "The layers check passed a tree of upward includes:\n${text}")
endif()
foreach(row IN LISTS cases)
  separate_arguments(parts UNIX_COMMAND "${row}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  string(FIND "${text}" "${file} includes \"${header}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layers check did not name ${file} including ${header}:\n${text}")
  endif()
endforeach()

write_tree("${WORK_DIR}/downward" "${fine}")
run_check("${WORK_DIR}/downward" result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The layers check refused a tree that only includes downward:\n${text}")
endif()
message(STATUS "The layers check names every upward include of the application's folders.")
