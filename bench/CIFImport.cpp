// Reading a CIF of many atom sites: one loop of positions and occupancies and
// a second, anisotropic loop whose rows are merged into the sites by label.
#include "HeadlessServices.h"

#include "crystal/VLCrystal.h"
#include "formats/VLCIFFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

std::string cifWithSites(long count, bool anisotropic) {
    std::string s = "data_many\n_cell_length_a 40.0(1)\n_cell_length_b 41.0(1)\n_cell_length_c 42.0(2)\n"
                    "_cell_angle_alpha 90\n_cell_angle_beta 95.5(3)\n_cell_angle_gamma 90\n"
                    "_symmetry_space_group_name_H-M 'P 1 21/c 1'\n"
                    "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, y+1/2, -z+1/2'\n'-x, -y, -z'\n"
                    "'x, -y+1/2, z+1/2'\n"
                    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                    "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n";
    const char* elements[] = {"C", "N", "O", "Fe", "Si"};
    for (long k = 0; k < count; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(count);
        s += platform::format("%s%ld %s %.5f(3) %.5f(4) %.5f(3) 1 0.0%03ld(2)\n", elements[k % 5], k,
                              elements[k % 5], f, 0.5 * f + 0.01, 1.0 - f * 0.9, 100 + k % 800);
    }
    if (anisotropic) {
        s += "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
             "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
        for (long k = 0; k < count; ++k)
            s += platform::format("%s%ld 0.0120(3) 0.0130(3) 0.0110(3) 0.0010(2) 0.0005(2) -0.0002(2)\n",
                                  elements[k % 5], k);
    }
    return s;
}

void readOnce(const platform::Bytes& bytes, long expectedSites) {
    VLCIFFileImporter importer(bytes);
    importer.setShowErrors(false);
    if (!importer.importData()) throw std::runtime_error("CIF not read");
    auto patterns = importer.patterns();
    auto* pattern = dynamic_cast<VLCrystalPattern*>(patterns->front().get());
    if (static_cast<long>(pattern->crystal()->sites().size()) != expectedSites)
        throw std::runtime_error("wrong site count");
    benchmark::DoNotOptimize(pattern);
}

void BM_ReadCIFSites(benchmark::State& state) {
    setUpHeadlessServices();
    const std::string text = cifWithSites(state.range(0), state.range(1) != 0);
    const platform::Bytes bytes(text.begin(), text.end());
    for (auto _ : state) readOnce(bytes, state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadCIFSites)
    ->ArgsProduct({{100, 1000, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
