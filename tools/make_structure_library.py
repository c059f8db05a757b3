#!/usr/bin/python3
"""Writes the structure library of resources/Structures: textbook crystal
structures as CIF files, each with its published cell, coordinates and the
reference they come from. Development time only (python3-gemmi): every file is
read back with gemmi, its density compared with the published density of the
substance and its shortest interatomic distance checked, and the table of
cells, atoms in the cell and densities that the library test compares with our
own reader is written to tests/document/LibraryStructureReferences.inc.

  /usr/bin/python3 tools/make_structure_library.py
"""
import math
import os
import sys

import gemmi

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "Structures")
INC = os.path.join(ROOT, "tests", "document", "LibraryStructureReferences.inc")
# Structure files of the gallery: copies of library entries, which opening
# imports into a new document.
GALLERY = os.path.join(ROOT, "resources", "Gallery", "02 Structure Files")
GALLERY_COPIES = ["Minerals/Corundum", "Minerals/Quartz (alpha)", "Minerals/Calcite",
                  "Elements/Semiconductors and Carbon/Silicon", "Inorganics/Halides/Sodium chloride (halite)"]

WYCKOFF1 = ("Wyckoff, R. W. G.", 1963, "Crystal Structures, 2nd ed., Vol. 1", "Interscience, New York", None, None)
WYCKOFF2 = ("Wyckoff, R. W. G.", 1964, "Crystal Structures, 2nd ed., Vol. 2", "Interscience, New York", None, None)
WYCKOFF3 = ("Wyckoff, R. W. G.", 1965, "Crystal Structures, 2nd ed., Vol. 3", "Interscience, New York", None, None)

def ref(authors, year, title, journal, volume, pages):
    return (authors, year, title, journal, volume, pages)

# folder, file title, mineral or common name, systematic name, space group
# (gemmi's extended H-M), cell, sites (label, element, x, y, z), Uiso (Å²;
# a typical value where the source gives none), reference, published density (g/cm³).
S = []
def add(folder, title, common, systematic, sg, cell, sites, ref_, density, uiso=0.008, note=None):
    if len(cell) == 1:
        cell = (cell[0], cell[0], cell[0], 90, 90, 90)
    elif len(cell) == 2:
        cell = (cell[0], cell[0], cell[1], 90, 90, 120) if sg.startswith(("P 6", "P 3", "P -3", "R", "P 63")) \
            else (cell[0], cell[0], cell[1], 90, 90, 90)
    elif len(cell) == 3:
        cell = (cell[0], cell[1], cell[2], 90, 90, 90)
    S.append(dict(folder=folder, title=title, common=common, systematic=systematic, sg=sg, cell=cell,
                  sites=sites, ref=ref_, density=density, uiso=uiso, **({"note": note} if note else {})))

M = "Elements/Metals"
for name, el, a, d in [("Aluminium", "Al", 4.0495, 2.70), ("Copper", "Cu", 3.6149, 8.93), ("Nickel", "Ni", 3.5238, 8.91),
                       ("Silver", "Ag", 4.0862, 10.50), ("Gold", "Au", 4.0782, 19.30), ("Lead", "Pb", 4.9502, 11.34),
                       ("Platinum", "Pt", 3.9242, 21.45), ("Palladium", "Pd", 3.8907, 12.02)]:
    add(M, name, name, name.lower(), "F m -3 m", (a,), [(el + "1", el, 0, 0, 0)], WYCKOFF1, d)
for name, el, a, d in [("Iron (alpha)", "Fe", 2.8665, 7.87), ("Tungsten", "W", 3.1652, 19.25),
                       ("Molybdenum", "Mo", 3.1470, 10.22), ("Chromium", "Cr", 2.8839, 7.19),
                       ("Vanadium", "V", 3.0240, 6.11), ("Niobium", "Nb", 3.3004, 8.57),
                       ("Tantalum", "Ta", 3.3058, 16.65), ("Sodium", "Na", 4.2906, 0.97)]:
    add(M, name, name, name.split(" ")[0].lower(), "I m -3 m", (a,), [(el + "1", el, 0, 0, 0)], WYCKOFF1, d)
for name, el, a, c, d in [("Magnesium", "Mg", 3.2094, 5.2108, 1.74), ("Zinc", "Zn", 2.6649, 4.9468, 7.14),
                          ("Titanium (alpha)", "Ti", 2.9508, 4.6855, 4.51), ("Cobalt (hcp)", "Co", 2.5071, 4.0695, 8.90),
                          ("Cadmium", "Cd", 2.9794, 5.6186, 8.65), ("Beryllium", "Be", 2.2858, 3.5843, 1.85)]:
    add(M, name, name, name.split(" ")[0].lower(), "P 63/m m c", (a, c), [(el + "1", el, 1 / 3, 2 / 3, 0.25)], WYCKOFF1, d)

E = "Elements/Semiconductors and Carbon"
add(E, "Silicon", "Silicon", "silicon", "F d -3 m:1", (5.4309,), [("Si1", "Si", 0, 0, 0)], WYCKOFF1, 2.329)
add(E, "Germanium", "Germanium", "germanium", "F d -3 m:1", (5.6575,), [("Ge1", "Ge", 0, 0, 0)], WYCKOFF1, 5.323)
add(E, "Diamond", "Diamond", "carbon", "F d -3 m:1", (3.5668,), [("C1", "C", 0, 0, 0)], WYCKOFF1, 3.515, 0.002)
add(E, "Graphite (hexagonal)", "Graphite", "carbon", "P 63/m m c", (2.464, 6.711),
    [("C1", "C", 0, 0, 0.25), ("C2", "C", 1 / 3, 2 / 3, 0.25)], WYCKOFF1, 2.26)
add(E, "Tin (beta, white)", "White tin", "tin", "I 41/a m d:1", (5.8318, 3.1819), [("Sn1", "Sn", 0, 0, 0)], WYCKOFF1, 7.29)

H = "Inorganics/Halides"
for name, common, a_, b_, a, d in [("Sodium chloride", "Halite", "Na", "Cl", 5.6402, 2.165),
                                   ("Potassium chloride", "Sylvite", "K", "Cl", 6.2917, 1.99),
                                   ("Potassium bromide", None, "K", "Br", 6.6000, 2.75),
                                   ("Lithium fluoride", "Griceite", "Li", "F", 4.0270, 2.64),
                                   ("Silver chloride", "Chlorargyrite", "Ag", "Cl", 5.5491, 5.56)]:
    add(H, name + (" (%s)" % common.lower() if common else ""), common or name, name.lower(), "F m -3 m", (a,),
        [(a_ + "1", a_, 0, 0, 0), (b_ + "1", b_, 0.5, 0.5, 0.5)], WYCKOFF1, d)
for name, b_, a, d in [("Caesium chloride", "Cl", 4.123, 3.99), ("Caesium bromide", "Br", 4.2953, 4.44),
                       ("Caesium iodide", "I", 4.5667, 4.51)]:
    add(H, name, name, name.lower(), "P m -3 m", (a,), [("Cs1", "Cs", 0, 0, 0), (b_ + "1", b_, 0.5, 0.5, 0.5)], WYCKOFF1, d)
add(H, "Calcium fluoride (fluorite)", "Fluorite", "calcium fluoride", "F m -3 m", (5.4626,),
    [("Ca1", "Ca", 0, 0, 0), ("F1", "F", 0.25, 0.25, 0.25)], WYCKOFF1, 3.18)
add(H, "Copper(I) chloride (nantokite)", "Nantokite", "copper(I) chloride", "F -4 3 m", (5.4202,),
    [("Cu1", "Cu", 0, 0, 0), ("Cl1", "Cl", 0.25, 0.25, 0.25)], WYCKOFF1, 4.14)
add(H, "Cadmium iodide", "Cadmium iodide", "cadmium iodide", "P -3 m 1", (4.24, 6.84),
    [("Cd1", "Cd", 0, 0, 0), ("I1", "I", 1 / 3, 2 / 3, 0.25)],
    ref("Bozorth, R. M.", 1922, "The crystal structures of the cadmium halides", "J. Am. Chem. Soc.", 44, "2232-2236"), 5.67)

O = "Inorganics/Oxides"
for name, common, el, a, d in [("Magnesium oxide", "Periclase", "Mg", 4.2112, 3.58), ("Calcium oxide", "Lime", "Ca", 4.8105, 3.35),
                               ("Nickel oxide", "Bunsenite", "Ni", 4.1771, 6.81)]:
    add(O, "%s (%s)" % (name, common.lower()), common, name.lower(), "F m -3 m", (a,),
        [(el + "1", el, 0, 0, 0), ("O1", "O", 0.5, 0.5, 0.5)], WYCKOFF1, d)
for name, common, el, a, d in [("Cerium dioxide", "Cerianite", "Ce", 5.4113, 7.22), ("Uranium dioxide", "Uraninite", "U", 5.4704, 10.96),
                               ("Thorium dioxide", "Thorianite", "Th", 5.5997, 10.00)]:
    add(O, "%s (%s)" % (name, common.lower()), common, name.lower(), "F m -3 m", (a,),
        [(el + "1", el, 0, 0, 0), ("O1", "O", 0.25, 0.25, 0.25)], WYCKOFF1, d)
add(O, "Lithium oxide", "Lithium oxide", "lithium oxide", "F m -3 m", (4.6114,),
    [("O1", "O", 0, 0, 0), ("Li1", "Li", 0.25, 0.25, 0.25)], WYCKOFF1, 2.01)
add(O, "Copper(I) oxide (cuprite)", "Cuprite", "copper(I) oxide", "P n -3 m:1", (4.2685,),
    [("O1", "O", 0, 0, 0), ("Cu1", "Cu", 0.25, 0.25, 0.25)],
    ref("Restori, R. & Schwarzenbach, D.", 1986, "Charge density in cuprite, Cu2O", "Acta Cryst. B", 42, "201-208"), 6.10)
add(O, "Zinc oxide (zincite)", "Zincite", "zinc oxide", "P 63 m c", (3.2495, 5.2069),
    [("Zn1", "Zn", 1 / 3, 2 / 3, 0), ("O1", "O", 1 / 3, 2 / 3, 0.3825)],
    ref("Abrahams, S. C. & Bernstein, J. L.", 1969, "Remeasurement of the structure of hexagonal ZnO", "Acta Cryst. B", 25,
        "1233-1236"), 5.61)
add(O, "Strontium titanate", "Tausonite", "strontium titanate", "P m -3 m", (3.905,),
    [("Sr1", "Sr", 0, 0, 0), ("Ti1", "Ti", 0.5, 0.5, 0.5), ("O1", "O", 0, 0.5, 0.5)], WYCKOFF2, 5.12)
add(O, "Rhenium trioxide", "Rhenium trioxide", "rhenium trioxide", "P m -3 m", (3.7477,),
    [("Re1", "Re", 0, 0, 0), ("O1", "O", 0.5, 0, 0)], WYCKOFF1, 7.38)

N = "Inorganics/Chalcogenides and Pnictides"
add(N, "Lead sulfide (galena)", "Galena", "lead sulfide", "F m -3 m", (5.9362,),
    [("Pb1", "Pb", 0, 0, 0), ("S1", "S", 0.5, 0.5, 0.5)], WYCKOFF1, 7.60)
for name, common, a_, b_, a, d in [("Zinc sulfide (sphalerite)", "Sphalerite", "Zn", "S", 5.4093, 4.10),
                                   ("Gallium arsenide", None, "Ga", "As", 5.6533, 5.32),
                                   ("Gallium phosphide", None, "Ga", "P", 5.4505, 4.14),
                                   ("Indium phosphide", None, "In", "P", 5.8687, 4.81),
                                   ("Cadmium telluride", None, "Cd", "Te", 6.481, 5.85)]:
    add(N, name, common or name, name.split(" (")[0].lower(), "F -4 3 m", (a,),
        [(a_ + "1", a_, 0, 0, 0), (b_ + "1", b_, 0.25, 0.25, 0.25)], WYCKOFF1, d)
for name, common, a_, b_, a, c, u, d, r in [
        ("Zinc sulfide (wurtzite)", "Wurtzite", "Zn", "S", 3.8227, 6.2607, 0.375, 4.09, WYCKOFF1),
        ("Cadmium sulfide (greenockite)", "Greenockite", "Cd", "S", 4.1367, 6.7161, 0.377, 4.82, WYCKOFF1)]:
    add(N, name, common, name.split(" (")[0].lower(), "P 63 m c", (a, c),
        [(a_ + "1", a_, 1 / 3, 2 / 3, 0), (b_ + "1", b_, 1 / 3, 2 / 3, u)], r, d)
add(N, "Nickel arsenide (nickeline)", "Nickeline", "nickel arsenide", "P 63/m m c", (3.619, 5.025),
    [("Ni1", "Ni", 0, 0, 0), ("As1", "As", 1 / 3, 2 / 3, 0.25)], WYCKOFF1, 7.78)
add(N, "Molybdenum disulfide (molybdenite)", "Molybdenite", "molybdenum disulfide", "P 63/m m c", (3.160, 12.294),
    [("Mo1", "Mo", 1 / 3, 2 / 3, 0.25), ("S1", "S", 1 / 3, 2 / 3, 0.621)],
    ref("Dickinson, R. G. & Pauling, L.", 1923, "The crystal structure of molybdenite", "J. Am. Chem. Soc.", 45, "1466-1471"),
    5.06)
add(N, "Iron disulfide (pyrite)", "Pyrite", "iron disulfide", "P a -3", (5.4179,),
    [("Fe1", "Fe", 0, 0, 0), ("S1", "S", 0.3848, 0.3848, 0.3848)],
    ref("Brostigen, G. & Kjekshus, A.", 1969, "Redetermined crystal structure of FeS2 (pyrite)", "Acta Chem. Scand.", 23,
        "2186-2188"), 5.01)

C = "Inorganics/Carbides and Nitrides"
add(C, "Silicon carbide (3C)", "Moissanite-3C", "silicon carbide", "F -4 3 m", (4.3596,),
    [("Si1", "Si", 0, 0, 0), ("C1", "C", 0.25, 0.25, 0.25)], WYCKOFF1, 3.21, 0.004)
add(C, "Titanium carbide", "Khamrabaevite", "titanium carbide", "F m -3 m", (4.3274,),
    [("Ti1", "Ti", 0, 0, 0), ("C1", "C", 0.5, 0.5, 0.5)], WYCKOFF1, 4.93)
add(C, "Titanium nitride", "Osbornite", "titanium nitride", "F m -3 m", (4.2417,),
    [("Ti1", "Ti", 0, 0, 0), ("N1", "N", 0.5, 0.5, 0.5)], WYCKOFF1, 5.40)
for name, el, a, c, u, d in [("Gallium nitride", "Ga", 3.190, 5.189, 0.377, 6.15), ("Aluminium nitride", "Al", 3.110, 4.980, 0.382, 3.26)]:
    add(C, name, name, name.lower(), "P 63 m c", (a, c), [(el + "1", el, 1 / 3, 2 / 3, 0), ("N1", "N", 1 / 3, 2 / 3, u)],
        ref("Schulz, H. & Thiemann, K. H.", 1977, "Crystal structure refinement of AlN and GaN", "Solid State Commun.", 23,
            "815-819"), d)

I = "Inorganics/Intermetallics"
add(I, "Copper gold (Cu3Au)", "Auricupride", "copper gold", "P m -3 m", (3.7485,),
    [("Au1", "Au", 0, 0, 0), ("Cu1", "Cu", 0, 0.5, 0.5)], WYCKOFF1, 12.2)

MI = "Minerals"
add(MI, "Quartz (alpha)", "Quartz", "silicon dioxide", "P 32 2 1", (4.9160, 5.4054),
    # The reference puts the twofold axis along a at z = 0; here the origin of the International Tables
    # (z + 1/6), where it lies at z = 1/6.
    [("Si1", "Si", 0.4697, 0, 1 / 6), ("O1", "O", 0.4135, 0.2669, 0.1191 + 1 / 6)],
    ref("Levien, L., Prewitt, C. T. & Weidner, D. J.", 1980, "Structure and elastic properties of quartz at pressure",
        "Am. Mineral.", 65, "920-930"), 2.65,
    note="The reference's z coordinates plus 1/6: the origin of the International Tables.")
add(MI, "Cristobalite (alpha)", "Cristobalite", "silicon dioxide", "P 41 21 2", (4.9709, 6.9278),
    [("Si1", "Si", 0.3003, 0.3003, 0), ("O1", "O", 0.2392, 0.1044, 0.1787)],
    ref("Downs, R. T. & Palmer, D. C.", 1994, "The pressure behavior of alpha cristobalite", "Am. Mineral.", 79, "9-14"), 2.33)
add(MI, "Calcite", "Calcite", "calcium carbonate", "R -3 c:H", (4.9896, 17.0610),
    [("Ca1", "Ca", 0, 0, 0), ("C1", "C", 0, 0, 0.25), ("O1", "O", 0.25706, 0, 0.25)],
    ref("Effenberger, H., Mereiter, K. & Zemann, J.", 1981,
        "Crystal structure refinements of magnesite, calcite, rhodochrosite, siderite, smithonite, and dolomite, "
        "with discussion of some aspects of the stereochemistry of calcite type carbonates", "Z. Kristallogr.", 156,
        "233-243"), 2.71)
add(MI, "Corundum", "Corundum", "aluminium oxide", "R -3 c:H", (4.7602, 12.9933),
    [("Al1", "Al", 0, 0, 0.35216), ("O1", "O", 0.30624, 0, 0.25)],
    ref("Lewis, J., Schwarzenbach, D. & Flack, H. D.", 1982,
        "Electric field gradients and charge density in corundum, alpha-Al2O3", "Acta Cryst. A", 38, "733-739"), 3.99)
add(MI, "Hematite", "Hematite", "iron(III) oxide", "R -3 c:H", (5.038, 13.772),
    [("Fe1", "Fe", 0, 0, 0.3553), ("O1", "O", 0.3059, 0, 0.25)],
    ref("Blake, R. L., Hessevick, R. E., Zoltai, T. & Finger, L. W.", 1966, "Refinement of the hematite structure",
        "Am. Mineral.", 51, "123-129"), 5.26)
add(MI, "Rutile", "Rutile", "titanium dioxide", "P 42/m n m", (4.5937, 2.9587),
    [("Ti1", "Ti", 0, 0, 0), ("O1", "O", 0.30478, 0.30478, 0)],
    ref("Abrahams, S. C. & Bernstein, J. L.", 1971, "Rutile: normal probability plot analysis and accurate measurement of "
        "crystal structure", "J. Chem. Phys.", 55, "3206-3211"), 4.25)
add(MI, "Anatase", "Anatase", "titanium dioxide", "I 41/a m d:1", (3.7842, 9.5146),
    [("Ti1", "Ti", 0, 0, 0), ("O1", "O", 0, 0, 0.2081)],
    ref("Horn, M., Schwerdtfeger, C. F. & Meagher, E. P.", 1972, "Refinement of the structure of anatase at several "
        "temperatures", "Z. Kristallogr.", 136, "273-281"), 3.89)
add(MI, "Cassiterite", "Cassiterite", "tin dioxide", "P 42/m n m", (4.737, 3.185),
    [("Sn1", "Sn", 0, 0, 0), ("O1", "O", 0.307, 0.307, 0)],
    ref("Baur, W. H.", 1956, "Ueber die Verfeinerung der Kristallstrukturbestimmung einiger Vertreter des Rutiltyps: "
        "TiO2, SnO2, GeO2 und MgF2", "Acta Cryst.", 9, "515-520"), 6.99)
add(MI, "Spinel", "Spinel", "magnesium aluminium oxide", "F d -3 m:2", (8.0800,),
    [("Mg1", "Mg", 0.125, 0.125, 0.125), ("Al1", "Al", 0.5, 0.5, 0.5), ("O1", "O", 0.2624, 0.2624, 0.2624)], WYCKOFF3, 3.58)
add(MI, "Magnetite", "Magnetite", "iron(II,III) oxide", "F d -3 m:2", (8.3941,),
    [("Fe1", "Fe", 0.125, 0.125, 0.125), ("Fe2", "Fe", 0.5, 0.5, 0.5), ("O1", "O", 0.2549, 0.2549, 0.2549)],
    ref("Fleet, M. E.", 1981, "The structure of magnetite", "Acta Cryst. B", 37, "917-920"), 5.20)
add(MI, "Zircon", "Zircon", "zirconium silicate", "I 41/a m d:2", (6.607, 5.982),
    [("Zr1", "Zr", 0, 0.75, 0.125), ("Si1", "Si", 0, 0.25, 0.375), ("O1", "O", 0, 0.0661, 0.1953)],
    ref("Robinson, K., Gibbs, G. V. & Ribbe, P. H.", 1971, "The structure of zircon: a comparison with garnet",
        "Am. Mineral.", 56, "782-790"), 4.67)
add(MI, "Anglesite", "Anglesite", "lead sulfate", "P n m a", (8.482, 5.398, 6.959),
    [("Pb1", "Pb", 0.1879, 0.25, 0.1671), ("S1", "S", 0.0633, 0.25, 0.6842), ("O1", "O", 0.9082, 0.25, 0.5956),
     ("O2", "O", 0.1935, 0.25, 0.5433), ("O3", "O", 0.0810, 0.0265, 0.8090)],
    ref("Miyake, M., Minato, I., Morikawa, H. & Iwai, S.", 1978, "Crystal structures and sulphate force constants of "
        "barite, celestite, and anglesite", "Am. Mineral.", 63, "506-510"), 6.32)
add(MI, "Brucite", "Brucite", "magnesium hydroxide", "P -3 m 1", (3.1442, 4.7660),
    [("Mg1", "Mg", 0, 0, 0), ("O1", "O", 1 / 3, 2 / 3, 0.2216), ("H1", "H", 1 / 3, 2 / 3, 0.4303)],
    ref("Zigan, F. & Rothbauer, R.", 1967, "Neutronenbeugungsmessungen am Brucit", "Neues Jahrb. Mineral. Monatsh.", None,
        "137-143"), 2.38)


def fmt(v):
    s = "%.5f" % v
    s = s.rstrip("0")
    return s + "0" if s.endswith(".") else s


def quote(text):
    return "'" + text + "'" if "'" not in text else '"' + text + '"'


def cif_text(s):
    sg = gemmi.SpaceGroup(s["sg"])
    a, b, c, al, be, ga = s["cell"]
    authors, year, title, journal, volume, pages = s["ref"]
    counts = {}
    for _, el, *_ in s["sites"]:
        counts[el] = counts.get(el, 0)
    lines = ["# %s: a textbook crystal structure of the Velmora structure library." % s["title"],
             "# Cell and coordinates are the published values of the reference below;",
             "# the displacement parameters are typical values, not the reference's."]
    if "note" in s:
        lines.append("# " + s["note"])
    lines += [
"# Written by tools/make_structure_library.py.",
             "data_" + "".join(ch for ch in s["title"].lower() if ch.isalnum()),
             "_chemical_name_mineral %s" % quote(s["common"]),
             "_chemical_name_systematic %s" % quote(s["systematic"]),
             "_publ_author_name %s" % quote(authors),
             "_journal_year %d" % year,
             "_publ_section_title",
             ";", title, ";",
             "_journal_name_full %s" % quote(journal)]
    if volume is not None:
        lines.append("_journal_volume %d" % volume)
    if pages:
        first, _, last = pages.partition("-")
        lines.append("_journal_page_first %s" % first)
        if last:
            lines.append("_journal_page_last %s" % last)
    lines += ["_cell_length_a %s" % fmt(a), "_cell_length_b %s" % fmt(b), "_cell_length_c %s" % fmt(c),
              "_cell_angle_alpha %s" % fmt(al), "_cell_angle_beta %s" % fmt(be), "_cell_angle_gamma %s" % fmt(ga),
              "_space_group_name_H-M_alt %s" % quote(sg.xhm()), "_space_group_name_Hall %s" % quote(sg.hall.strip()),
              "_space_group_IT_number %d" % sg.number,
              "loop_", "_space_group_symop_operation_xyz"]
    lines += ["'%s'" % op.triplet() for op in sg.operations()]
    lines += ["loop_", "_atom_site_label", "_atom_site_type_symbol", "_atom_site_fract_x", "_atom_site_fract_y",
              "_atom_site_fract_z", "_atom_site_occupancy", "_atom_site_U_iso_or_equiv"]
    for label, el, x, y, z in s["sites"]:
        lines.append("%s %s %s %s %s 1.0 %s" % (label, el, fmt(x), fmt(y), fmt(z), fmt(s["uiso"])))
    return "\n".join(lines) + "\n"


def check(path, s):
    st = gemmi.read_small_structure(path)
    sites = st.get_all_unit_cell_sites()
    mass = sum(site.element.weight * site.occ for site in sites)
    density = mass / (st.cell.volume * 0.602214076)
    if abs(density - s["density"]) > 0.03 * s["density"]:
        sys.exit("%s: density %.3f, published %.3f" % (path, density, s["density"]))
    # The shortest distance between atoms of the cell and their images.
    shortest = 1e9
    for i, p in enumerate(sites):
        for q in sites:
            for du in (-1, 0, 1):
                for dv in (-1, 0, 1):
                    for dw in (-1, 0, 1):
                        f = gemmi.Fractional(q.fract.x + du, q.fract.y + dv, q.fract.z + dw)
                        d = st.cell.orthogonalize(p.fract).dist(st.cell.orthogonalize(f))
                        if d > 1e-3:
                            shortest = min(shortest, d)
    if shortest < (0.9 if any(site.element.name == "H" for site in sites) else 1.2):
        sys.exit("%s: atoms %.3f Å apart" % (path, shortest))
    return len(sites), density, shortest, st.cell


def main():
    rows = []
    titles = set()
    for s in S:
        assert s["title"] not in titles, s["title"]
        titles.add(s["title"])
        folder = os.path.join(OUT, s["folder"])
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, s["title"] + ".cif")
        with open(path, "w") as f:
            f.write(cif_text(s))
        n, density, shortest, cell = check(path, s)
        rows.append((os.path.join(s["folder"], s["title"] + ".cif"), cell, n, density))
        print("%-55s %3d atoms  %7.3f g/cm3  shortest %.3f A" % (s["title"], n, density, shortest))
    with open(INC, "w") as f:
        f.write("// Written by tools/make_structure_library.py from python3-gemmi's reading of each shipped\n"
                "// structure: path, cell (Å, degrees), atoms in the unit cell, density (g/cm³).\n")
        for path, cell, n, density in rows:
            f.write('{"%s", %s, %s, %s, %s, %s, %s, %d, %.4f},\n' % (
                path, fmt(cell.a), fmt(cell.b), fmt(cell.c), fmt(cell.alpha), fmt(cell.beta), fmt(cell.gamma), n,
                density))
    os.makedirs(GALLERY, exist_ok=True)
    for entry in GALLERY_COPIES:
        with open(os.path.join(OUT, entry + ".cif")) as f:
            text = f.read()
        with open(os.path.join(GALLERY, os.path.basename(entry) + ".cif"), "w") as f:
            f.write(text)
    print(len(rows), "structures")


if __name__ == "__main__":
    main()
