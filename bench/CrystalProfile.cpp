// The profile of a crystal with 10,000 reflexions on a 100,000-point grid, for
// each peak shape, on one thread and on all cores of the shared pool; and the
// same through a crystal pattern (widths, profile and storing the points).
// Then the whole road of a large published structure: its CIF text (416
// sites, 245 of them anisotropic) read, its reflexions and intensities
// computed and its pseudo-Voigt profile drawn on 10,000 points with the
// factory settings otherwise; and each of the three steps alone.
#include "core/PeakProfiles.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"

#include "BenchCif.h"
#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReflexions = 10000;
constexpr unsigned kGridPoints = 100000;

void setUpOnce() {
    setUpHeadlessServices();
}

std::unique_ptr<VLPlotSpecs> settings(int profileType, bool doublet) {
    auto p = std::make_unique<VLPlotSpecs>();
    p->setXMinLimit(0.0);
    p->setXMaxLimit(180.0);
    p->setNumProfilePoints(kGridPoints);
    p->setProfileType(profileType);
    p->setMonochromatic(!doublet);
    return p;
}

// Reflexions from 5° to 175° two-theta, largest d-spacing first, with the
// factory instrument's half width of 0.05°.
std::vector<VLReflexion> reflexions() {
    std::vector<VLReflexion> refs(kReflexions);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> intensity(0.01, 100.0);
    for (std::size_t i = 0; i < kReflexions; ++i) {
        const double tth = 5.0 + 170.0 * static_cast<double>(i) / kReflexions;
        refs[i].twoTheta = tth;
        refs[i].dSpacing = 1.5405 / (2.0 * std::sin(tth * 3.141592653589793 / 360.0));
        refs[i].intensity = intensity(rng);
        refs[i].halfWidth = 0.05;
    }
    return refs;
}

std::vector<ProfilePeak> peaks() {
    std::vector<ProfilePeak> out;
    for (const VLReflexion& r : reflexions())
        out.push_back({r.twoTheta, r.dSpacing, r.intensity, r.halfWidth});
    return out;
}

void BM_Profile(benchmark::State& state, int type, bool parallel, bool doublet) {
    setUpOnce();
    auto p = settings(type, doublet);
    const auto list = peaks();
    ProfileOptions options;
    options.parallel = parallel;
    for (auto _ : state) {
        auto profile = computePeakProfile(list, p->instrument(), p->profileGrid(), options);
        benchmark::DoNotOptimize(profile->data());
    }
}

void BM_CrystalPatternProfile(benchmark::State& state, int type) {
    setUpOnce();
    auto p = settings(type, false);
    auto crystal = std::make_shared<VLCrystal>();
    crystal->setRefs(reflexions());
    VLCrystalPattern pattern;
    pattern.setCrystal(crystal);
    for (auto _ : state) {
        pattern.profileForPlot(*p, false);
        benchmark::DoNotOptimize(pattern.points().get());
    }
}

// An organic structure of a size that structure papers publish: P 21/c with
// 416 sites, the 245 carbon, nitrogen, oxygen and sulphur atoms anisotropic
// and the 171 hydrogens isotropic. Made here, the same from run to run.
std::string largeStructureCif() {
    std::mt19937 rng(416);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s = "data_large\n_cell_length_a 25.117(3)\n_cell_length_b 18.342(2)\n_cell_length_c 29.705(4)\n"
                    "_cell_angle_alpha 90\n_cell_angle_beta 101.27(1)\n_cell_angle_gamma 90\n"
                    "_symmetry_space_group_name_H-M 'P 1 21/c 1'\n"
                    "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, y+1/2, -z+1/2'\n'-x, -y, -z'\n"
                    "'x, -y+1/2, z+1/2'\n"
                    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                    "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n_atom_site_occupancy\n";
    constexpr int kHeavy = 245, kHydrogens = 171;
    const char* const heavy[] = {"C", "C", "C", "C", "C", "N", "C", "O", "C", "N", "C", "O", "C", "S"};
    std::vector<std::string> labels;
    for (int k = 0; k < kHeavy; ++k) {
        const char* type = heavy[k % 14];
        labels.push_back(platform::format("%s%d", type, k + 1));
        s += platform::format("%s %s %.5f(3) %.5f(4) %.5f(3) 0.0%03d(5) Uani 1\n", labels.back().c_str(), type,
                              u(rng), u(rng), u(rng), 150 + static_cast<int>(200 * u(rng)));
    }
    for (int k = 0; k < kHydrogens; ++k)
        s += platform::format("H%d H %.4f %.4f %.4f 0.0%03d Uiso 1\n", k + 1, u(rng), u(rng), u(rng),
                              300 + static_cast<int>(300 * u(rng)));
    s += "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
         "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
    for (const std::string& label : labels)
        s += platform::format("%s %.4f(5) %.4f(5) %.4f(5) %.4f(4) %.4f(4) %.4f(4)\n", label.c_str(),
                              0.012 + 0.03 * u(rng), 0.012 + 0.03 * u(rng), 0.012 + 0.03 * u(rng),
                              0.008 * (u(rng) - 0.5), 0.008 * (u(rng) - 0.5), 0.008 * (u(rng) - 0.5));
    return s;
}

// The factory settings with the pseudo-Voigt shape on 10,000 points.
std::unique_ptr<VLPlotSpecs> largeStructureSettings() {
    auto p = std::make_unique<VLPlotSpecs>();
    p->setProfileType(VLProfileType::PseudoVoigt);
    p->setNumProfilePoints(10000);
    return p;
}

std::shared_ptr<VLCrystalPattern> readPattern(const platform::Bytes& bytes) {
    return readCifPattern(bytes, 416);
}

enum class Step { All, Reading, Intensities, Profile };

void BM_LargeStructure(benchmark::State& state, Step step, std::size_t threads) {
    setUpOnce();
    const std::string text = largeStructureCif();
    const platform::Bytes bytes(text.begin(), text.end());
    auto plot = largeStructureSettings();
    auto prepared = readPattern(bytes);
    prepared->prepareForPlot(*plot, false);
    const std::size_t reflexions = prepared->crystal()->refs().size();
    platform::setParallelLoopWidth(threads);
    for (auto _ : state) {
        switch (step) {
        case Step::All: {
            auto pattern = readPattern(bytes);
            pattern->prepareForPlot(*plot, false);
            benchmark::DoNotOptimize(pattern->points().get());
            break;
        }
        case Step::Reading:
            benchmark::DoNotOptimize(readPattern(bytes).get());
            break;
        case Step::Intensities:
            prepared->crystal()->diffractForPlot(*plot, false, std::nullopt);
            break;
        case Step::Profile:
            prepared->profileForPlot(*plot, false);
            benchmark::DoNotOptimize(prepared->points().get());
            break;
        }
    }
    platform::setParallelLoopWidth(0);
    state.counters["reflexions"] = static_cast<double>(reflexions);
}

// Rows are named after the peak shape, "one thread" or "all cores", and
// "doublet" where the second line of the X-ray doublet is added.
const char* const kShapeNames[] = {"Delta", "Lorentzian", "Gaussian", "PseudoVoigt"};

const bool registered = [] {
    for (int type = 1; type <= 4; ++type)
        for (bool parallel : {false, true}) {
            const std::string name =
                std::string("Profile/") + kShapeNames[type - 1] + (parallel ? "/all cores" : "/one thread");
            benchmark::RegisterBenchmark(name.c_str(), BM_Profile, type, parallel, false)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("Profile/PseudoVoigt/all cores/doublet", BM_Profile, 4, true, true)
        ->Unit(benchmark::kMillisecond);
    for (int type = 1; type <= 4; ++type)
        benchmark::RegisterBenchmark((std::string("CrystalPatternProfile/") + kShapeNames[type - 1]).c_str(),
                                     BM_CrystalPatternProfile, type)
            ->Unit(benchmark::kMillisecond);
    const std::pair<const char*, Step> steps[] = {{"read, diffract and profile", Step::All},
                                                  {"reading", Step::Reading},
                                                  {"reflexions and intensities", Step::Intensities},
                                                  {"profile", Step::Profile}};
    for (const auto& [name, step] : steps)
        for (std::size_t threads : {1, 0})
            benchmark::RegisterBenchmark((std::string("LargeStructureCIF/") + name +
                                          (threads == 1 ? "/one thread" : "/all cores"))
                                             .c_str(),
                                         BM_LargeStructure, step, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
