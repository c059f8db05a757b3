// Reading CIF text of the shapes real files have: many atom sites in two
// loops merged by label, a collection of small structures (many data blocks
// with the loops of a published structure), a long powder-pattern loop, and a
// large file of a macromolecular atom loop that the reader scans but builds
// nothing from. Every text is made here, the same from run to run. With
// VELMORA_CIF_BENCH_TEXTS=<folder> each text is also written there, named
// for its benchmark, so that another reader can be timed on the same text
// (tools/time_cif_texts.py).
#include "HeadlessServices.h"

#include "crystal/VLCrystal.h"
#include "formats/VLCIFFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

const char* const kElements[] = {"C", "N", "O", "Fe", "Si"};

std::string cifWithSites(long count, bool anisotropic) {
    std::string s =
        "data_many\n_cell_length_a 40.0(1)\n_cell_length_b 41.0(1)\n_cell_length_c 42.0(2)\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 95.5(3)\n_cell_angle_gamma 90\n"
        "_symmetry_space_group_name_H-M 'P 1 21/c 1'\n"
        "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, y+1/2, -z+1/2'\n'-x, -y, -z'\n"
        "'x, -y+1/2, z+1/2'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
        "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n";
    for (long k = 0; k < count; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(count);
        s += platform::format("%s%ld %s %.5f(3) %.5f(4) %.5f(3) 1 0.0%03ld(2)\n", kElements[k % 5], k,
                              kElements[k % 5], f, 0.5 * f + 0.01, 1.0 - f * 0.9, 100 + k % 800);
    }
    if (anisotropic) {
        s += "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
             "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
        for (long k = 0; k < count; ++k)
            s += platform::format("%s%ld 0.0120(3) 0.0130(3) 0.0110(3) 0.0010(2) 0.0005(2) -0.0002(2)\n",
                                  kElements[k % 5], k);
    }
    return s;
}

// One block as a structure paper's CIF gives it: citation, a text field,
// cell, operators, 24 atom sites (8 hydrogens), the anisotropic loop and the
// geometry loops that the reader passes over.
std::string publishedStructureBlock(long n) {
    std::string s = platform::format("data_%07ld\n", 2000000 + n);
    s += "_audit_creation_method 'SHELXL-97'\n_chemical_formula_sum 'C12 H8 Fe N2 O2'\n"
         "_chemical_formula_weight 268.05\n_symmetry_cell_setting monoclinic\n"
         "_journal_name_full 'Acta Crystallographica Section E'\n_journal_year 2009\n_journal_volume 65\n"
         "_journal_page_first m1234\n_journal_page_last m1235\n"
         "_publ_section_title\n;\nA ferrocene derivative: di-\\m-oxo-bis[(2,2'-bipyridine)iron(III)]\n"
         "measured at 100 K\n;\nloop_\n_publ_author_name\n'Smith, J. A.'\n'M\\\"uller, K.'\n'O''Brien, P.'\n";
    s += platform::format("_cell_length_a %.4f(3)\n_cell_length_b %.4f(4)\n_cell_length_c %.4f(5)\n"
                          "_cell_angle_alpha 90\n_cell_angle_beta %.3f(2)\n_cell_angle_gamma 90\n"
                          "_cell_volume 1123.4(2)\n_cell_formula_units_Z 4\n",
                          7.0 + 0.001 * static_cast<double>(n % 97),
                          11.5 + 0.002 * static_cast<double>(n % 53), 13.25,
                          95.0 + 0.01 * static_cast<double>(n % 41));
    s += "_symmetry_space_group_name_H-M 'P 21/c'\n_symmetry_Int_Tables_number 14\nloop_\n"
         "_symmetry_equiv_pos_site_id\n_symmetry_equiv_pos_as_xyz\n1 'x, y, z'\n2 '-x, y+1/2, -z+1/2'\n"
         "3 '-x, -y, -z'\n4 'x, -y-1/2, z-1/2'\n";
    s += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
         "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n_atom_site_occupancy\n"
         "_atom_site_calc_flag\n_atom_site_refinement_flags\n";
    const char* heavy[] = {"Fe1", "O1", "O2", "N1", "N2", "C1", "C2",  "C3",
                           "C4",  "C5", "C6", "C7", "C8", "C9", "C10", "C11"};
    for (int k = 0; k < 16; ++k) {
        const double f = 0.03 * k + 0.001 * static_cast<double>(n % 11);
        const char* label = heavy[k];
        const std::string type = k == 0 ? "Fe" : std::string(1, label[0]);
        s += platform::format("%s %s %.5f(2) %.5f(3) %.5f(2) 0.0%03d(4) Uani 1 d .\n", label, type.c_str(),
                              0.1 + f, 0.2 + 0.5 * f, 0.9 - f, 150 + 7 * k);
    }
    for (int k = 0; k < 8; ++k)
        s += platform::format("H%d H %.4f %.4f %.4f 0.0%03d Uiso 1 calc R\n", k + 1, 0.11 + 0.05 * k,
                              0.31 + 0.02 * k, 0.71 - 0.04 * k, 300 + k);
    s +=
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
        "_atom_site_aniso_U_23\n_atom_site_aniso_U_13\n_atom_site_aniso_U_12\n";
    for (const char* label : heavy)
        s += platform::format("%s 0.0150(5) 0.0170(5) 0.0140(5) -0.0010(4) 0.0030(4) 0.0005(4)\n", label);
    s += "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n_geom_bond_distance\n"
         "_geom_bond_site_symmetry_2\n_geom_bond_publ_flag\n";
    for (int k = 0; k < 30; ++k)
        s += platform::format("%s %s %.4f(%d) . ?\n", heavy[k % 16], heavy[(k + 1) % 16], 1.35 + 0.01 * k,
                              2 + k % 3);
    s +=
        "loop_\n_geom_angle_atom_site_label_1\n_geom_angle_atom_site_label_2\n_geom_angle_atom_site_label_3\n"
        "_geom_angle\n_geom_angle_site_symmetry_1\n_geom_angle_site_symmetry_3\n_geom_angle_publ_flag\n";
    for (int k = 0; k < 40; ++k)
        s += platform::format("%s %s %s %.2f(%d) . 3_665 ?\n", heavy[k % 16], heavy[(k + 1) % 16],
                              heavy[(k + 2) % 16], 109.5 + 0.1 * k, 1 + k % 9);
    s += "_refine_ls_R_factor_gt 0.0345\n_refine_ls_wR_factor_ref 0.0876\n";
    return s;
}

std::string publishedStructures(long blocks) {
    std::string s = "#\\#CIF_1.1\n# a collection of small structures\n";
    for (long n = 0; n < blocks; ++n) s += publishedStructureBlock(n) + "\n";
    return s;
}

// A structure with its powder pattern: the measured, calculated and
// background counts of every step.
std::string powderPattern(long rows) {
    std::string s =
        "data_powder\n_cell_length_a 5.4309(1)\n_cell_length_b 5.4309(1)\n_cell_length_c 5.4309(1)\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "_symmetry_space_group_name_H-M 'F d -3 m'\n_pd_meas_2theta_range_min 5.000\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
        "_atom_site_fract_z\n_atom_site_B_iso_or_equiv\nSi1 Si 0.125 0.125 0.125 0.47(2)\n"
        "loop_\n_pd_proc_point_id\n_pd_proc_2theta_corrected\n_pd_proc_intensity_total\n"
        "_pd_calc_intensity_total\n_pd_proc_intensity_bkg_calc\n";
    for (long k = 0; k < rows; ++k) {
        const double counts = 1200.0 + 900.0 * static_cast<double>((k * 37) % 101) / 101.0;
        s += platform::format("%ld %.4f %.1f(%d) %.2f %.2f\n", k + 1, 5.0 + 0.01 * static_cast<double>(k),
                              counts, 30 + static_cast<int>(k % 20), counts * 0.98,
                              1100.0 + 0.01 * static_cast<double>(k));
    }
    return s;
}

// A macromolecular file: its atom loop in the dotted names of that
// dictionary, which the reader scans to the end and takes nothing from.
std::string macromolecularAtoms(long rows) {
    std::string s = "data_1ABC\n_entry.id 1ABC\n_cell.length_a 61.200\n_cell.length_b 61.200\n"
                    "_cell.length_c 97.100\n_symmetry.space_group_name_H-M 'P 43 21 2'\nloop_\n"
                    "_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
                    "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
                    "_atom_site.label_entity_id\n_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n"
                    "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
                    "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n"
                    "_atom_site.pdbx_PDB_model_num\n";
    const char* atoms[] = {"N", "CA", "C", "O", "CB"};
    const char* residues[] = {"ALA", "GLY", "SER", "LEU", "LYS", "GLU"};
    for (long k = 0; k < rows; ++k) {
        const long residue = k / 5 + 1;
        const char* atom = atoms[k % 5];
        s += platform::format(
            "ATOM %ld %c %s . %s A 1 %ld ? %.3f %.3f %.3f 1.00 %.2f %ld A 1\n", k + 1, atom[0], atom,
            residues[residue % 6], residue, 10.0 + 0.013 * static_cast<double>(k % 3000),
            -5.0 + 0.007 * static_cast<double>(k % 5000), 20.0 + 0.011 * static_cast<double>(k % 4000),
            15.0 + 0.01 * static_cast<double>(k % 2000), residue);
    }
    return s;
}

// One reading of the text; `crystals` of them expected (none for text that
// holds no crystal the reader builds).
void readOnce(const platform::Bytes& bytes, std::size_t crystals, long sitesOfFirst) {
    VLCIFFileImporter importer(bytes);
    importer.setShowErrors(false);
    const bool read = importer.importData();
    auto patterns = importer.patterns();
    if ((crystals > 0 && !read) || !patterns || patterns->size() != crystals)
        throw std::runtime_error("CIF read into another number of crystals");
    if (crystals > 0) {
        auto* pattern = dynamic_cast<VLCrystalPattern*>(patterns->front().get());
        if (static_cast<long>(pattern->crystal()->sites().size()) != sitesOfFirst)
            throw std::runtime_error("wrong site count");
    }
    benchmark::DoNotOptimize(patterns);
}

// Writes the text of a benchmark to the folder VELMORA_CIF_BENCH_TEXTS names, if any.
void writeText(const std::string& benchmarkName, const std::string& text) {
    const char* folder = std::getenv("VELMORA_CIF_BENCH_TEXTS");
    if (!folder || !*folder) return;
    std::string file = benchmarkName;
    for (char& c : file)
        if (c == '/' || c == ' ') c = '_';
    std::ofstream(std::string(folder) + "/" + file + ".cif", std::ios::binary) << text;
}

void readText(benchmark::State& state, const std::string& name, const std::string& text, std::size_t crystals,
              long sitesOfFirst) {
    setUpHeadlessServices();
    writeText(name, text);
    const platform::Bytes bytes(text.begin(), text.end());
    for (auto _ : state) readOnce(bytes, crystals, sitesOfFirst);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void registerAll() {
    // Registers one reading under its name; `make` gives the text when the benchmark runs.
    auto add = [](const std::string& name, auto make, std::size_t crystals, long sitesOfFirst) {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            readText(state, name, make(), crystals, sitesOfFirst);
        })->Unit(benchmark::kMillisecond);
    };
    for (const long sites : {100L, 1000L, 4000L})
        for (const bool aniso : {false, true})
            add(platform::format("CIF/atom sites/%ld%s", sites, aniso ? " with anisotropic loop" : ""),
                [=] { return cifWithSites(sites, aniso); }, 1, sites);
    for (const long blocks : {1L, 300L})
        add(platform::format("CIF/published structures/%ld blocks", blocks),
            [=] { return publishedStructures(blocks); }, static_cast<std::size_t>(blocks), 24);
    add("CIF/powder pattern loop/8000 rows", [] { return powderPattern(8000); }, 1, 1);
    add("CIF/macromolecular atom loop/25000 rows", [] { return macromolecularAtoms(25000); }, 0, 0);
}

const bool registered = (registerAll(), true);

} // namespace

BENCHMARK_MAIN();
