#include "widgets/ApplicationServices.h"

#include "services/VLAppController.h"

ApplicationServices* ApplicationServices::shared() {
    return dynamic_cast<ApplicationServices*>(VLAppController::appController());
}
