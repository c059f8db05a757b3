#!/usr/bin/python3
"""Prints the reference tables of tests/crystal/ReferenceDiffractionTest.cpp.

Run at development time only (the build and the tests never need it):

    apt-get install -y python3-cctbx python3-gemmi
    tools/make_reference_reflexions.py > /tmp/tables.txt

Classes, multiplicities and structure factors come from cctbx; the classes
are checked against gemmi's reciprocal asymmetric unit, and every structure
factor against the sum written out here at every member of its class (which
also shows that the anisotropic |F|^2 is the same for all of them).
Conventions, the same as the tests':
  - reflexions: d > dMin, systematic absences removed, Friedel pairs merged;
    one class per orbit of the Laue group, multiplicity = size of the orbit;
    the representative is cctbx's asymmetric-unit index.
  - X-ray scattering factors: International Tables Vol. C, Table 6.1.1.4,
    the coefficients of resources/Scattering Factors/XSF.txt, checked one by
    one against cctbx's "it1992" table and by value against gemmi's IT92.
  - F = sum over every atom of the cell of occ * f(s) * T * exp(2 pi i h.x),
    T = exp(-8 pi^2 Uiso s^2) or exp(-2 pi^2 h^T N U N h) with N the diagonal
    of the reciprocal edges (U as CIF Uij in A^2), rotated for each copy.
  - relative intensity: |F|^2 * m * Lp over its largest value, constant-
    wavelength X-rays of 1.5406 A, Lp = (1 + cos^2 2t) / (2 sin 2t sin t).
"""

import math
import os

import gemmi
from cctbx import adptbx, crystal, miller, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

LAMBDA = 1.5406
HERE = os.path.dirname(os.path.abspath(__file__))
XSF = os.path.join(HERE, "..", "resources", "Scattering Factors", "XSF.txt")

# (a) Reflexion lists: symbol as our tables spell it, cctbx symbol, cell, dMin.
LISTS = [
    ("P 63/m m c", "P 63/m m c", (3.2094, 3.2094, 5.2108, 90, 90, 120), 0.79),
    ("P -3 m 1", "P -3 m 1", (3.142, 3.142, 5.0, 90, 90, 120), 1.02),
    ("R -3 m", "R -3 m :R", (5.0, 5.0, 5.0, 50, 50, 50), 1.1),
    ("C 2/c", "C 1 2/c 1", (10.0, 8.0, 7.0, 90, 131.6, 90), 1.9),
    ("P -1", "P -1", (5.1, 6.3, 7.4, 71.5, 103.2, 117.8), 2.3),
]

# (b) Isotropic structures: symbol, cctbx symbol, origin choice as our code
# numbers it, cell, dMin, sites (label, element, x, y, z, Uiso).
STRUCTURES = [
    ("P n m a", "P n m a", 0, (10.19, 5.98, 4.75, 90, 90, 90), 1.9, [
        ("Mg1", "Mg", 0.0, 0.0, 0.0, 0.006),
        ("Mg2", "Mg", 0.2774, 0.25, 0.9915, 0.006),
        ("Si1", "Si", 0.0940, 0.25, 0.4262, 0.004),
        ("O1", "O", 0.0913, 0.25, 0.7657, 0.007),
        ("O2", "O", 0.4474, 0.25, 0.2215, 0.007),
        ("O3", "O", 0.1628, 0.0331, 0.2777, 0.008),
    ]),
    ("F d -3 m", "F d -3 m :2", 2, (8.0832, 8.0832, 8.0832, 90, 90, 90), 1.0, [
        ("Mg1", "Mg", 0.125, 0.125, 0.125, 0.005),
        ("Al1", "Al", 0.5, 0.5, 0.5, 0.004),
        ("O1", "O", 0.2624, 0.2624, 0.2624, 0.006),
    ]),
    ("C 2/c", "C 1 2/c 1", 0, (9.746, 8.899, 5.251, 90, 105.63, 90), 2.0, [
        ("Ca1", "Ca", 0.0, 0.3015, 0.25, 0.009),
        ("Mg1", "Mg", 0.0, 0.9082, 0.25, 0.005),
        ("Si1", "Si", 0.2862, 0.0933, 0.2293, 0.004),
        ("O1", "O", 0.1156, 0.0873, 0.1422, 0.006),
        ("O2", "O", 0.3611, 0.2500, 0.3180, 0.008),
        ("O3", "O", 0.3505, 0.0176, 0.9953, 0.007),
    ]),
    ("P 63 m c", "P 63 m c", 0, (3.2498, 3.2498, 5.2066, 90, 90, 120), 0.85, [
        ("Zn1", "Zn", 1 / 3, 2 / 3, 0.0, 0.007),
        ("O1", "O", 1 / 3, 2 / 3, 0.382, 0.009),
    ]),
]

# (c) An anisotropic structure: sites (label, element, x, y, z, U11 U22 U33 U23 U13 U12).
ANISOTROPIC = ("P 21 3", "P 21 3", (5.93, 5.93, 5.93, 90, 90, 90), 1.2, [
    ("Ni1", "Ni", 0.024, 0.024, 0.024, (0.010, 0.010, 0.010, 0.002, 0.002, 0.002)),
    ("S1", "S", 0.14, 0.29, 0.43, (0.012, 0.020, 0.009, 0.003, -0.002, 0.004)),
])


def scattering_factors(elements):
    """Our X-ray table, checked against cctbx's IT1992 table (kept in single
    precision there) and gemmi's IT92; the structure factors use our
    coefficients so that both sides start from the same numbers."""
    rows = {}
    with open(XSF) as f:
        for line in f:
            if line.startswith("!") or not line.strip():
                continue
            parts = line.split()
            rows[parts[0]] = [float(v) for v in parts[1:10]]
    table = {}
    for e in elements:
        g = xray_scattering.it1992(e).fetch()
        ours = rows[e]
        theirs = []
        for a, b in zip(g.array_of_a(), g.array_of_b()):
            theirs += [a, b]
        theirs.append(g.c())
        assert all(abs(x - y) <= 1e-6 * abs(x) for x, y in zip(ours, theirs)), (e, ours, theirs)
        table[e] = xray_scattering.gaussian(ours[0:8:2], ours[1:8:2], ours[8])
        for s in (0.0, 0.2, 0.5):
            assert abs(table[e].at_stol(s) - g.at_stol(s)) < 1e-5, (e, s)
            assert abs(table[e].at_stol(s) - gemmi.Element(e).it92.calculate_sf(s * s)) < 1e-4, (e, s)
    return table


def reference_set(symbol, cell, d_min):
    cs = crystal.symmetry(unit_cell=cell, space_group_symbol=symbol)
    ms = miller.build_set(cs, anomalous_flag=False, d_min=0.95 * d_min)
    assert not ms.sys_absent_flags().data().count(True)
    # No d so close to dMin that rounding could decide on which side it lies.
    assert min(abs(d - d_min) for d in ms.d_spacings().data()) > 1e-3, symbol
    ms = ms.select(ms.d_spacings().data() > d_min).sort(by_value="resolution", reverse=False)
    return cs, ms


def check_with_gemmi(symbol, cell, d_min, ms):
    """The same classes and multiplicities from gemmi."""
    sg = gemmi.SpaceGroup(symbol.replace(" :", ":"))
    uc = gemmi.UnitCell(*cell)
    ops = sg.operations()
    asu = gemmi.ReciprocalAsu(sg)
    n = [int(math.ceil(p / d_min)) + 1 for p in cell[:3]]
    classes = {}
    for h in range(-n[0], n[0] + 1):
        for k in range(-n[1], n[1] + 1):
            for l in range(-n[2], n[2] + 1):
                if (h, k, l) == (0, 0, 0) or uc.calculate_d([h, k, l]) <= d_min:
                    continue
                if ops.is_systematically_absent([h, k, l]):
                    continue
                rep = tuple(asu.to_asu([h, k, l], ops)[0])
                classes[rep] = classes.get(rep, 0) + 1
    ours = sorted((round(uc.calculate_d(list(r)), 6), m) for r, m in classes.items())
    theirs = sorted((round(d, 6), m) for d, m in zip(ms.d_spacings().data(), ms.multiplicities().data()))
    assert ours == theirs, (symbol, len(ours), len(theirs))


def lp(d):
    t = math.asin(LAMBDA / (2 * d))
    c2 = math.cos(2 * t)
    return (1 + c2 * c2) / 2 / (math.sin(2 * t) * math.sin(t))


def structure(cs, sites, factors):
    scatterers = flex.xray_scatterer()
    for label, element, x, y, z, u in sites:
        if isinstance(u, tuple):
            u11, u22, u33, u23, u13, u12 = u
            u_star = adptbx.u_cif_as_u_star(cs.unit_cell(), (u11, u22, u33, u12, u13, u23))
            scatterers.append(xray.scatterer(label=label, site=(x, y, z), u=u_star, scattering_type=element))
        else:
            scatterers.append(xray.scatterer(label=label, site=(x, y, z), u=u, scattering_type=element))
    xs = xray.structure(special_position_settings=cs.special_position_settings(), scatterers=scatterers)
    xs.scattering_type_registry(custom_dict={s[1]: factors[s[1]] for s in sites})
    return xs


def f_calc(xs, ms):
    return ms.structure_factors_from_scatterers(xs, algorithm="direct").f_calc()


def coordinate(x):
    """Thirds written as fractions, so that both sides hold the same double."""
    if abs(3 * x - round(3 * x)) < 1e-12 and abs(x - round(x)) > 1e-12:
        return "%d / 3.0" % round(3 * x)
    return "%g" % x


def cell_text(cell):
    return "{" + ", ".join("%g" % v for v in cell) + "}"


def u_star_of(cs, u):
    u11, u22, u33, u23, u13, u12 = u
    return adptbx.u_cif_as_u_star(cs.unit_cell(), (u11, u22, u33, u12, u13, u23))


def direct_f(cs, sites, factors, hkl):
    """F written out: every distinct copy R x + t of each site with its own
    tensor R U* R^T, as a check of the library at every member of a class."""
    d = cs.unit_cell().d(hkl)
    total = 0j
    for label, element, x, y, z, u in sites:
        seen = []
        for op in cs.space_group().all_ops():
            r = op.r().as_double()
            t = op.t().as_double()
            p = [sum(r[3 * i + j] * (x, y, z)[j] for j in range(3)) + t[i] for i in range(3)]
            p = [v - math.floor(v + 1e-9) for v in p]
            if any(max(abs(a - b) for a, b in zip(p, q)) < 1e-6 for q in seen):
                continue
            seen.append(p)
            if isinstance(u, tuple):
                us = u_star_of(cs, u)
                m = [[us[0], us[3], us[4]], [us[3], us[1], us[5]], [us[4], us[5], us[2]]]
                rm = [[r[3 * i + j] for j in range(3)] for i in range(3)]
                rot = [[sum(rm[i][a] * m[a][b] * rm[j][b] for a in range(3) for b in range(3))
                        for j in range(3)] for i in range(3)]
                q = sum(hkl[i] * rot[i][j] * hkl[j] for i in range(3) for j in range(3))
                temp = math.exp(-2 * math.pi ** 2 * q)
            else:
                temp = math.exp(-8 * math.pi ** 2 * u / (4 * d * d))
            phase = 2 * math.pi * sum(hkl[i] * p[i] for i in range(3))
            total += factors[element].at_d_star_sq(1 / (d * d)) * temp * complex(math.cos(phase),
                                                                                 math.sin(phase))
    return total


def check_direct(cs, sites, factors, ms, f):
    for hkl, v in zip(ms.indices(), f.data()):
        for member in miller.sym_equiv_indices(cs.space_group(), hkl).indices():
            for h in (member.h(), tuple(-i for i in member.h())):
                w = direct_f(cs, sites, factors, h)
                assert abs(abs(w) ** 2 - abs(v) ** 2) <= 1e-9 * (1 + abs(v) ** 2), (hkl, h, v, w)


def print_rows(rows):
    for i in range(0, len(rows), 4):
        print("     " + ", ".join("{%d, %d, %d, %d, %.7g}" % r for r in rows[i:i + 4]) + ",")


def print_sites(sites):
    for label, element, x, y, z, u in sites:
        u = "{%s}" % ", ".join("%g" % v for v in u) if isinstance(u, tuple) else "%g" % u
        print('     {"%s", "%s", %s, %s, %s, %s},' % (label, element, coordinate(x), coordinate(y),
                                                     coordinate(z), u))


def main():
    elements = sorted({s[1] for c in STRUCTURES for s in c[5]} | {s[1] for s in ANISOTROPIC[4]})
    factors = scattering_factors(elements)

    print("const ListCase kLists[] = {")
    for ours, symbol, cell, d_min in LISTS:
        _, ms = reference_set(symbol, cell, d_min)
        check_with_gemmi(symbol, cell, d_min, ms)
        print("    // %s: %d classes" % (ours, ms.size()))
        print('    {"%s", %s, %g, {' % (ours, cell_text(cell), d_min))
        print_rows([h + (m, d) for h, m, d in
                    zip(ms.indices(), ms.multiplicities().data(), ms.d_spacings().data())])
        print("     }},")
    print("};")

    print("const IntensityCase kIntensities[] = {")
    for ours, symbol, origin, cell, d_min, sites in STRUCTURES:
        cs, ms = reference_set(symbol, cell, d_min)
        f = f_calc(structure(cs, sites, factors), ms)
        check_direct(cs, sites, factors, ms, f)
        values = [abs(v) ** 2 * m * lp(d) for v, m, d in
                  zip(f.data(), ms.multiplicities().data(), ms.d_spacings().data())]
        top = max(values)
        # Classes that the sites extinguish exactly are left out, as our list leaves them out;
        # no other class is so weak that rounding could decide.
        kept = [h + (m, v / top) for h, m, v in zip(ms.indices(), ms.multiplicities().data(), values)
                if v / top > 1e-12]
        assert all(r[4] > 1e-7 for r in kept), ours
        print("    // %s: %d classes, %d more extinguished by the sites" % (ours, len(kept), ms.size() - len(kept)))
        print('    {"%s", %d, %s, %g,' % (ours, origin, cell_text(cell), d_min))
        print("     {")
        print_sites(sites)
        print("     },")
        print("     {")
        print_rows(kept)
        print("     }},")
    print("};")

    ours, symbol, cell, d_min, sites = ANISOTROPIC
    cs, ms = reference_set(symbol, cell, d_min)
    xs = structure(cs, sites, factors)
    for i, site in enumerate(sites):  # each tensor obeys its site symmetry and is positive definite
        u_star = u_star_of(cs, site[5])
        assert xs.site_symmetry_table().get(i).is_compatible_u_star(u_star), site[0]
        assert min(adptbx.eigenvalues(adptbx.u_star_as_u_cart(cs.unit_cell(), u_star))) > 0, site[0]
    f = f_calc(xs, ms)
    check_direct(cs, sites, factors, ms, f)
    print("const Cell kAnisotropicCell%s;" % cell_text(cell))
    print("constexpr double kAnisotropicDMin = %g;" % d_min)
    print("const AnisotropicAtom kAnisotropicAtoms[] = {")
    print_sites(sites)
    print("};")
    print("// %d classes" % ms.size())
    print("const std::vector<Row> kAnisotropicClasses = {")
    print_rows([h + (m, abs(v) ** 2) for h, m, v in
                zip(ms.indices(), ms.multiplicities().data(), f.data())])
    print("};")


if __name__ == "__main__":
    main()
