# Checks that the build needs Qt 6 unless the application is turned off: a
# configuration that cannot find Qt stops with a message naming the way out,
# and the same configuration with -DVELMORA_APP=OFF succeeds without the
# application. Run by CTest as the test "qt_required":
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P check_qt_required.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Configures a build folder of its own with Qt hidden; the benchmarks are
# left out so that only what the check needs is looked for.
function(configure_without_qt folder result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/${folder}" -G "${GENERATOR}"
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVELMORA_BENCH=OFF ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")

configure_without_qt(default result output)
if(result EQUAL 0)
  string(APPEND failures "Without Qt the default configuration succeeded; it must stop.\n")
elseif(NOT output MATCHES "Qt 6 Widgets and PrintSupport not found" OR NOT output MATCHES "-DVELMORA_APP=OFF")
  string(APPEND failures "Without Qt the configuration failed without saying why and how to go on:\n${output}\n")
endif()

configure_without_qt(core_only result output -DVELMORA_APP=OFF)
if(NOT result EQUAL 0)
  string(APPEND failures "With -DVELMORA_APP=OFF the configuration without Qt failed:\n${output}\n")
else()
  file(GLOB build_files "${WORK_DIR}/core_only/build.ninja" "${WORK_DIR}/core_only/Makefile")
  foreach(f IN LISTS build_files)
    file(STRINGS "${f}" app_lines REGEX "velmora_app|test_app_gui")
    if(app_lines)
      string(APPEND failures "With -DVELMORA_APP=OFF the build still has the application or its tests.\n")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
