# Precompiled headers. Parsing the standard library (and Qt, in the
# application) again in every file is a large part of its compile time; a
# precompiled header is parsed once and loaded by every file of the targets
# that use it (CMake adds it with -include, so the sources keep their own
# includes). Only headers from outside the project go in: they change with the
# system, not with our edits, so an edit never invalidates a whole target.
#
# Measured with GCC 12 on the sanitized Debug build, each file compiled with
# and without at the same time on two cores: test files 10 % faster with the
# standard library's header, application files 15 % faster with Qt's. A
# header also holding GoogleTest was no faster for the tests than the
# standard library's alone, which the libraries share with them at no cost.
option(VELMORA_PCH "Precompiled headers for the libraries, the application and the tests" ON)

set(VELMORA_PCH_STANDARD
    <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <unordered_map>
    <utility> <variant> <vector>)
set(VELMORA_PCH_QT
    <QAction> <QApplication> <QColor> <QImage> <QMainWindow> <QMenu> <QMessageBox> <QPainter> <QPixmap>
    <QString> <QTimer> <QWidget>)

# velmora_precompile_headers(<target> [QT]): the standard library, plus Qt
# Widgets for the application library. The first target of each kind makes the
# precompiled header and the later ones reuse it: their compile options are the
# same (the macros some of them add appear in no header of the set; a Qt target
# is position-independent and the others are not, hence a kind of its own).
function(velmora_precompile_headers target)
  cmake_parse_arguments(P "QT" "" "" ${ARGN})
  if(NOT VELMORA_PCH)
    return()
  endif()
  set(kind STANDARD)
  set(headers ${VELMORA_PCH_STANDARD})
  if(P_QT)
    set(kind QT)
    list(APPEND headers ${VELMORA_PCH_QT})
    # Every file of the target now sees Qt's headers, the Qt-free ones too
    # (views/graph/GraphRules.cpp has a method emit()): no lower-case keyword
    # macros there; the application's code says Q_EMIT.
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  endif()
  get_property(maker GLOBAL PROPERTY VELMORA_PCH_MAKER_${kind})
  if(maker)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY VELMORA_PCH_MAKER_${kind} ${target})
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without the headers' times in it, a copy of the precompiled header from
    # the compiler cache is valid in another checkout.
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()
