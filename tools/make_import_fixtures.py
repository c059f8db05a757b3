#!/usr/bin/python3
"""Writes the small fixtures of the structure-exchange (twdx), XRDML and
binary crystal-document readers into tests/data/ and seeds the fuzz corpora
with them. Run from the source root: /usr/bin/python3 tools/make_import_fixtures.py
With --check it also parses the XRDML fixtures with xml.etree and prints the
x and y arrays the reader must give (kept as tables in the tests)."""

import os
import struct
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# One monoclinic crystal, P 21/c (b unique), shared by the twdx and
# crystal-document fixtures; the tests build the same crystal in code.
CELL = (5.1, 6.2, 7.3, 90.0, 101.5, 90.0)
# rotation rows and translation of x,y,z; -x,1/2+y,1/2-z; -x,-y,-z; x,1/2-y,1/2+z
OPERATORS = [
    ((1, 0, 0, 0, 1, 0, 0, 0, 1), (0.0, 0.0, 0.0)),
    ((-1, 0, 0, 0, 1, 0, 0, 0, -1), (0.0, 0.5, 0.5)),
    ((-1, 0, 0, 0, -1, 0, 0, 0, -1), (0.0, 0.0, 0.0)),
    ((1, 0, 0, 0, -1, 0, 0, 0, 1), (0.0, 0.5, 0.5)),
]
# packed codes: per axis a translation index and a term index
CODES = [0x000204, 0x014245, 0x010305, 0x004344]
# label, element, occupancy, x, y, z (general positions: four atoms each)
SITES = [
    ("Fe1", "Fe", 1.0, 0.125, 0.25, 0.375),
    ("O1", "O", 1.0, 0.25, 0.625, 0.125),
]
# x,y,z; y,x,-z; -x,-y,-z; -y,-x,z on a cell with gamma 100 degrees
DIAGONAL_CODES = [0x000204, 0x020005, 0x010305, 0x030104]
DIAGONAL_CELL = (5.0, 5.0, 7.0, 90.0, 90.0, 100.0)
DIAGONAL_SITES = [
    ("Na1", "Na", 1.0, 0.1, 0.2, 0.3),
    ("Cl1", "Cl", 1.0, 0.0, 0.0, 0.0),
    ("Cl2", "Cl", 1.0, 0.25, 0.25, 0.0),
]
UISO = 0.0125
BETA = (0.004, 0.003, 0.002, 0.0001, 0.0002, 0.0003)  # b11 b22 b33 b23 b13 b12


def atoms_of(x, y, z):
    out = []
    for rot, t in OPERATORS:
        p = [rot[3 * i] * x + rot[3 * i + 1] * y + rot[3 * i + 2] * z + t[i] for i in range(3)]
        p = [v % 1.0 for v in p]
        if not any(all(abs(a - b) < 1e-5 for a, b in zip(p, q)) for q in out):
            out.append(p)
    return out


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---- twdx: chunk containers ------------------------------------------------------------------

def chunk(key, payload):
    return key.encode() + struct.pack("<I", len(payload)) + payload


def text(s):
    return s.encode("utf-8")


def site_container(label, element, occ, x, y, z, uiso=None, beta=None, count_byte=None):
    occu = bytes([1 if count_byte is None else count_byte])
    sym = element.encode()
    occu += bytes([len(sym)]) + sym + struct.pack("<f", occ)
    out = chunk("OCCU", occu)
    if label is not None:
        out += chunk("LABL", text(label))
    out += chunk("FRAC", struct.pack("<3d", x, y, z))
    if beta is not None:
        out += chunk("BANI", struct.pack("<6d", *beta))
    if uiso is not None:
        out += chunk("UISO", struct.pack("<d", uiso))
    return out


def structure(kind="Crystal", name="Monoclinic", visible=True, label_first=True, count_byte=None,
              symbol="P 1 21/c 1"):
    out = b""
    if kind is not None:
        out += chunk("TYPE", text(kind))
    if name is not None:
        out += chunk("NAME", text(name))
    if visible:
        out += chunk("VISI", b"\x01")
    out += chunk("Ell?", b"\x01")
    out += chunk("DCEL", struct.pack("<6d", *CELL))
    if symbol is not None:
        out += chunk("SPGR", text(symbol))
    out += chunk("LTYP", b"P")
    out += chunk("OSHF", struct.pack("<3d", 0, 0, 0))
    out += chunk("ORG#", struct.pack("<i", 0))
    geps = struct.pack("<I", len(OPERATORS))
    for rot, t in OPERATORS:
        geps += struct.pack("<9i", *rot) + struct.pack("<3d", *t)
    out += chunk("GEPS", geps)
    out += chunk("CEN?", b"\x01")
    out += chunk("INV?", b"\x01")
    l0, e0, o0, x0, y0, z0 = SITES[0]
    l1, e1, o1, x1, y1, z1 = SITES[1]
    sites = [
        site_container(l0 if label_first else None, e0, o0, x0, y0, z0, uiso=UISO, beta=BETA),
        site_container(l1, e1, o1, x1, y1, z1, uiso=UISO, count_byte=count_byte),
    ]
    sits = struct.pack("<I", len(sites))
    for s in sites:
        sits += struct.pack("<I", len(s)) + s
    out += chunk("SITS", sits)
    return out


def twdx(structures, version=1):
    out = b""
    if version is not None:
        out += chunk("FVER", struct.pack("<I", version))
    strs = b""
    for s in structures:
        strs += struct.pack("<I", len(s)) + s
    return out + chunk("STRS", strs)


def write_twdx():
    files = {
        "crystal.twdx": twdx([structure()]),
        # a molecule, then a crystal without NAME-less trouble: one pattern
        "molecule_and_crystal.twdx": twdx([structure(kind="Molecule", name="Benzene"),
                                           structure(name="Second", visible=False, label_first=False,
                                                     count_byte=200)], version=10),
        "newer.twdx": twdx([structure()], version=11),
        # operators without a symbol: the crystal keeps them as they are
        "operators_only.twdx": twdx([structure(symbol=None)], version=None),
    }
    for name, data in files.items():
        write("tests/data/twdx/" + name, data)
    write("fuzz/corpus/twdx/crystal.twdx", files["crystal.twdx"])
    write("fuzz/corpus/twdx/molecule_and_crystal.twdx", files["molecule_and_crystal.twdx"])


# ---- binary crystal documents ------------------------------------------------------------------

class Doc:
    def __init__(self, little):
        self.e = "<" if little else ">"
        self.blocks = []  # (tag, body)

    def add(self, tag, body):
        self.blocks.append((tag, body))

    def p(self, fmt, *v):
        return struct.pack(self.e + fmt, *v)


def symm(d, symbol, codes, shift=(0.0, 0.0, 0.0), letter=b"P"):
    body = symbol.encode().ljust(21, b"\0")[:21] + letter + d.p("3f", *shift) + d.p("H", len(codes))
    for c in codes:
        body += d.p("I", c)
    return body


def cell(d):
    return d.p("6f", *CELL)


def element_code(d, symbol):
    s = symbol.ljust(2)
    return d.p("H", (ord(s[0]) << 8) | ord(s[1]))


def aun7(d, sites, atom_counts, label_length=None):
    body = d.p("I", len(sites))
    for (label, el, occ, x, y, z), n in zip(sites, atom_counts):
        lab = label.encode()
        body += bytes([1]) + element_code(d, el) + d.p("f", occ) + b"\0" * 4
        body += bytes([len(lab) if label_length is None else label_length]) + lab + b"\0" * 6
        body += d.p("3f", x, y, z) + b"\0" * 8 + d.p("I", n) + b"\0"
    return body


def auni(d, sites):
    body = d.p("I", len(sites))
    for label, el, occ, x, y, z in sites:
        body += bytes([1]) + element_code(d, el) + d.p("f", occ) + b"\0"
        body += label.encode().ljust(6, b"\0")[:6] + b"\0" * 3 + d.p("3f", x, y, z) + b"\0" * 4
        body += d.p("H", 4) + b"\0"
    return body


def auel(d, count=None):
    body = d.p("I", len(SITES) if count is None else count)
    body += b"\0\0" + d.p("H", 1) + d.p("f", UISO) + d.p("6f", *([0.0] * 6))
    body += b"\0\0" + d.p("H", 3) + d.p("f", 0.0) + d.p("6f", *BETA)
    return body


def ato7(d, expected=None, site_index=None):
    records = []
    for i, (_, _, _, x, y, z) in enumerate(SITES):
        for p in atoms_of(x, y, z):
            records.append((i if site_index is None else site_index, p))
    body = d.p("I", len(records)) + d.p("I", len(records) if expected is None else expected) + b"\0" * 12
    for i, p in records:
        body += b"\0" * 4 + d.p("I", i) + b"\0" * 5 + d.p("3f", *p) + d.p("I", 1) + d.p("I", 0)
    return body


def atom_legacy(d):
    lists = [atoms_of(x, y, z) for (_, _, _, x, y, z) in SITES]
    body = b"\0\0" + b"".join(d.p("H", len(a)) for a in lists)
    for a in lists:
        for p in a:
            body += b"\0" * 4 + d.p("3f", *p) + bytes([2]) + b"\0" * 5
    return body


def document(d, tag=b"TWDF", version=8, creator=b"8.1.0", paren=False, second_form=False, map_extra=None):
    """Header, the blocks, then the block map listing every block (itself included)."""
    if second_form:
        head = b"\0" * 4 + tag + b"\0" * 72 + creator.ljust(10, b"\0") + b"MAPO"
    else:
        flags = (b"(" if paren else b"\0") + b"\0" * 12 + struct.pack("b", version)
        head = tag + flags + creator.ljust(10, b"\0") + b"MAPO"
    offsets, body, at = [], b"", len(head)
    for tag_, b in d.blocks:
        offsets.append(at + len(body))
        body += tag_.encode() + b
    map_at = len(head) + len(body)
    offsets.append(map_at)
    if map_extra is not None:
        offsets = map_extra(offsets)
    fmap = b"FMAP" + d.p("H", len(offsets)) + b"".join(d.p("I", o) for o in offsets)
    head = head[:-4] + d.p("I", map_at)
    return head + body + fmap


def current_doc(little=False, **kw):
    d = Doc(little)
    d.add("SYMM", symm(d, "P 1 21/c 1", CODES))
    d.add("CELL", cell(d))
    d.add("XTRA", b"unknown block skipped by the map")
    d.add("AUN7", aun7(d, SITES, [4, 4]))
    d.add("AUEL", auel(d))
    d.add("ATO7", ato7(d, **kw))
    return d


def write_crystal_documents():
    files = {}
    files["current.twdf"] = document(current_doc())
    files["little_endian.twdf"] = document(current_doc(little=True), version=9, creator=b"9.0.0")
    files["atom_mismatch.twdf"] = document(current_doc(expected=7))
    d = Doc(False)
    d.add("SYMM", symm(d, "P 1 21/c 1", []))
    d.add("CELL", cell(d))
    d.add("AUNI", auni(d, SITES))
    d.add("ATOM", atom_legacy(d))
    files["legacy.crystal"] = document(d, tag=b"TWD5", creator=b"6.2.0", paren=True)
    d = Doc(False)
    d.add("SYMM", symm(d, "", CODES))
    d.add("CELL", cell(d))
    d.add("AUN7", aun7(d, SITES, [4, 4]))
    files["detect.twdf"] = document(d, second_form=True, creator=b"7.0.1")
    # Operators of a setting the space-group tables do not hold (a two-fold
    # axis along a+b and a centre of symmetry) and no symbol; the atoms are
    # left to the reader.
    d = Doc(False)
    d.add("SYMM", symm(d, "", DIAGONAL_CODES))
    d.add("CELL", d.p("6f", *DIAGONAL_CELL))
    d.add("AUN7", aun7(d, DIAGONAL_SITES, [4, 1, 2]))
    files["own_operators.twdf"] = document(d)
    d = Doc(False)
    d.add("SYMM", symm(d, "P 1 21/c 1", CODES))
    d.add("CELL", cell(d))
    d.add("AUN7", aun7(d, SITES, [4, 4]))
    d.add("ATO7", ato7(d, site_index=5))
    files["bad_site_index.twdf"] = document(d)
    d = current_doc()
    files["bad_map.twdf"] = document(d, map_extra=lambda o: o[:3])
    files["molecule.twdf"] = document(current_doc(), tag=b"TWM5")
    files["obsolete.twdf"] = document(current_doc(), version=4)
    files["newer.twdf"] = document(current_doc(), version=10)
    for name, data in files.items():
        write("tests/data/crystal/" + name, data)
    for name in ("current.twdf", "little_endian.twdf", "legacy.crystal", "detect.twdf", "bad_map.twdf",
                 "own_operators.twdf"):
        write("fuzz/corpus/crystal_document/" + name, files[name])


# ---- XRDML ------------------------------------------------------------------------------------

XRDML_ASCENDING = """<?xml version="1.0" encoding="UTF-8"?>
<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5" status="Completed">
\t<comment>
\t\t<entry>Quartz – Probe &amp; Co.</entry>
\t</comment>
\t<sample type="To be analyzed">
\t\t<id>S-17</id>
\t\t<name>Quarz–Probe é</name>
\t</sample>
\t<xrdMeasurement measurementType="Scan" status="Completed">
\t\t<usedWavelength intended="K-Alpha 1">
\t\t\t<kAlpha1 unit="Angstrom">1.5405980</kAlpha1>
\t\t</usedWavelength>
\t\t<scan appendNumber="0" mode="Continuous" scanAxis="Gonio" status="Completed">
\t\t\t<dataPoints>
\t\t\t\t<positions axis="Omega" unit="deg">
\t\t\t\t\t<startPosition>5.000000</startPosition>
\t\t\t\t\t<endPosition>10.000000</endPosition>
\t\t\t\t</positions>
\t\t\t\t<positions axis="2Theta" unit="deg">
\t\t\t\t\t<startPosition>10.000000</startPosition>
\t\t\t\t\t<endPosition>20.000000</endPosition>
\t\t\t\t</positions>
\t\t\t\t<commonCountingTime unit="seconds">1.00</commonCountingTime>
\t\t\t\t<intensities unit="counts">12 15 19 30
\t\t\t\t\t250 1200 240
\t\t\t\t\t31 18 16 13</intensities>
\t\t\t</dataPoints>
\t\t</scan>
\t\t<scan appendNumber="1" mode="Continuous" scanAxis="Gonio" status="Completed">
\t\t\t<dataPoints>
\t\t\t\t<positions axis="2Theta" unit="deg">
\t\t\t\t\t<startPosition>30</startPosition>
\t\t\t\t\t<endPosition>40</endPosition>
\t\t\t\t</positions>
\t\t\t\t<intensities unit="counts">1 2 3</intensities>
\t\t\t</dataPoints>
\t\t</scan>
\t</xrdMeasurement>
</xrdMeasurements>"""

XRDML_DESCENDING = """<?xml version="1.0" encoding="UTF-8"?>
<xrdMeasurements>
<xrdMeasurement measurementType="Scan">
<scan appendNumber="0">
<dataPoints>
<positions axis="2Theta" unit="deg"><startPosition>30.0</startPosition><endPosition>20.0</endPosition></positions>
<positions axis="Omega" unit="deg"><commonPosition>10.0</commonPosition></positions>
<counts unit="counts">5 7 9 11 13</counts>
</dataPoints>
</scan>
</xrdMeasurement>
</xrdMeasurements>"""


def xrdml_reference(path):
    """x and y of the first scan by an independent XML parse."""
    root = ET.parse(path).getroot()
    ns = {"": root.tag[1:].split("}")[0]} if root.tag.startswith("{") else {}
    q = (lambda t: "{%s}%s" % (ns[""], t)) if ns else (lambda t: t)
    scan = root.find(".//" + q("scan"))
    dp = scan.find(q("dataPoints"))
    ys = dp.find(q("intensities"))
    if ys is None:
        ys = dp.find(q("counts"))
    y = [float(v) for v in ys.text.split()]
    n = len(y)
    factors = dp.find(q("beamAttenuationFactors"))
    if factors is not None:
        y = [v * float(f) for v, f in zip(y, factors.text.split())]
    for pos in dp.findall(q("positions")):
        if pos.get("axis") == "2Theta":
            listed = pos.find(q("listPositions"))
            if listed is not None:
                x = [float(v) for v in listed.text.split()]
            else:
                start = float(pos.find(q("startPosition")).text)
                end = float(pos.find(q("endPosition")).text)
                x = [start + k * (end - start) / (n - 1) for k in range(n)]
    pts = sorted(zip(x, y))
    name = root.find(".//" + q("sample") + "/" + q("name"))
    return (name.text if name is not None else None), pts


def write_xrdml():
    files = {"ascending.xrdml": XRDML_ASCENDING, "descending.xrdml": XRDML_DESCENDING}
    for name, data in files.items():
        write("tests/data/xrdml/" + name, data.encode("utf-8"))
        write("fuzz/corpus/xrdml/" + name, data.encode("utf-8"))
    if "--check" in sys.argv:
        # The fixtures of attenuation factors and listed positions are written by hand.
        for name in list(files) + ["attenuated.xrdml", "listed.xrdml"]:
            title, pts = xrdml_reference(os.path.join(ROOT, "tests/data/xrdml", name))
            print(name, repr(title))
            for x, y in pts:
                print("    {%r, %r}," % (x, y))


if __name__ == "__main__":
    write_twdx()
    write_crystal_documents()
    write_xrdml()
