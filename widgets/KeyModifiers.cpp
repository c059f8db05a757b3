#include "widgets/KeyModifiers.h"

#include <QGuiApplication>

bool isOptionKeyDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

bool isShiftKeyDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}
