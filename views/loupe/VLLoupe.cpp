#include "views/loupe/VLLoupe.h"

#include <QCoreApplication>

LoupeRegistry* LoupeRegistry::shared() {
    return dynamic_cast<LoupeRegistry*>(QCoreApplication::instance());
}
