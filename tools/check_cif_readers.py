#!/usr/bin/python3
"""Reads the CIF files that the CIF writer test leaves in a folder with two
independent readers (gemmi's read_small_structure and PyCifRW) and prints
what each reads: cell, operators, sites, occupancies and U values, with Ueq
recomputed from the anisotropic U where there is one. Development time only:

    mkdir -p /tmp/cif && VELMORA_CIF_DUMP_DIR=/tmp/cif \
        build/tests/test_formats --gtest_filter=CIFWriter.Independent*
    /usr/bin/python3 tools/check_cif_readers.py /tmp/cif
"""
import glob
import math
import os
import sys

import CifFile
import gemmi
import numpy as np


def ueq(cell, u):
    """Ueq = trace(A N U N A^T) / 3 with A the orthogonalisation matrix."""
    a = np.array(cell.orthogonalization_matrix.tolist())
    n = np.diag([cell.reciprocal().a, cell.reciprocal().b, cell.reciprocal().c])
    return float(np.trace(a @ n @ u @ n @ a.T) / 3.0)


def main(folder):
    failures = 0
    for path in sorted(glob.glob(os.path.join(folder, "*.cif"))):
        st = gemmi.read_small_structure(path)
        block = CifFile.ReadCif(path).first_block()
        c = st.cell
        print(f"== {os.path.basename(path)}: block {st.name}")
        print(f"   gemmi cell {c.a:.4f} {c.b:.4f} {c.c:.4f} {c.alpha:.4f} {c.beta:.4f} {c.gamma:.4f}")
        ops = block["_symmetry_equiv_pos_as_xyz"]
        gemmi_ops = {gemmi.Op(o).triplet() for o in ops}
        print(f"   operators: {len(ops)} lines, {len(gemmi_ops)} distinct for gemmi; group {st.spacegroup_hm!r}")
        labels = block["_atom_site_label"]
        if len(set(labels)) != len(labels):
            print("   !! repeated atom-site labels")
            failures += 1
        for site in st.sites:
            row = labels.index(site.label)
            occ = float(block["_atom_site_occupancy"][row])
            line = (f"   {site.label:6s} {site.type_symbol:3s} occ {site.occ:.4f}/{occ:.4f} "
                    f"xyz {site.fract.x:.4f} {site.fract.y:.4f} {site.fract.z:.4f} uiso {site.u_iso:.4f}")
            if site.aniso.nonzero():
                u = site.aniso
                m = np.array([[u.u11, u.u12, u.u13], [u.u12, u.u22, u.u23], [u.u13, u.u23, u.u33]])
                eq = ueq(c, m)
                line += (f" U {u.u11:.4f} {u.u22:.4f} {u.u33:.4f} {u.u12:.4f} {u.u13:.4f} {u.u23:.4f}"
                         f" Ueq(from U) {eq:.4f}")
                if not math.isclose(eq, site.u_iso, abs_tol=1e-4):
                    print(line)
                    print("   !! U_iso_or_equiv differs from the Ueq of the written tensor")
                    failures += 1
                    continue
            print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
