// What the window benchmarks share: the application offscreen with its
// defaults in memory and the delegate as the service object, one file written
// for the windows to open, and the large structure they open.
#pragma once

#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "window/VLDocumentController.h"

#include <QByteArray>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace velmora::bench {

class Application {
public:
    Application(const std::string& fileName, const std::string& contents) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<VLApplication>(argc, argv);
        platform::UserDefaults::useInMemoryStore();
        velmora::registerModelFactoryDefaults();
        delegate = std::make_shared<VLAppDelegate>();
        VLAppController::setAppController(delegate);
        path = platform::temporaryDirectory() + "/" + fileName;
        platform::writeFileAtomically(path, contents);
    }
    ~Application() {
        // Windows and the log go before the application object does.
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        VLAppController::setAppController(nullptr);
        delegate.reset();
        app.reset();
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    std::string path; // the file written for the windows

private:
    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<VLApplication> app;
    std::shared_ptr<VLAppDelegate> delegate;
};

// A monoclinic cell of `sites` sites of eight elements in P 1, as a CIF, the
// same from run to run.
inline std::string randomStructureText(int sites) {
    static const char* const kElements[] = {"C", "N", "O", "Fe", "Si", "Al", "Ca", "Mg"};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text =
        "data_four_hundred_sites\n"
        "_cell_length_a 15.2\n_cell_length_b 16.4\n_cell_length_c 17.1\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 97.5\n_cell_angle_gamma 90\n"
        "_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n"
        "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    for (int i = 0; i < sites; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%s%d %s %.5f %.5f %.5f\n", kElements[i % 8], i + 1, kElements[i % 8],
                      unit(rng), unit(rng), unit(rng));
        text += line;
    }
    return text;
}

} // namespace velmora::bench
