#!/usr/bin/python3
"""Reads a Velmora document (file version 7) or undo snapshot with nothing but
the struct module, independently of the C++ reader, and prints its tree.

Every container must consist of whole chunks, every record list must fill
its payload exactly and every known key must have its kind's width; any
departure is reported and the exit status is 1. Development-time tool:

    /usr/bin/python3 tools/read_document.py FILE.vmrx [--quiet]
"""
import struct
import sys

problems = []


def problem(where, text):
    problems.append(f"{where}: {text}")


def chunks(data, where):
    """The (key, payload) pairs of one container level."""
    out, p = [], 0
    while len(data) - p >= 8:
        key = data[p:p + 4].decode("latin-1")
        (length,) = struct.unpack_from("<I", data, p + 4)
        if length > len(data) - p - 8:
            problem(where, f"chunk {key!r} of {length} bytes runs past the end")
            return out
        out.append((key, data[p + 8:p + 8 + length]))
        p += 8 + length
    if p != len(data):
        problem(where, f"{len(data) - p} bytes left over")
    return out


def as_dict(pairs):
    return {k: v for k, v in pairs}


WIDTH = {"bool": 1, "char": 1, "int": 4, "uint": 4, "double": 8, "point": 16, "size": 16,
         "rect": 32, "colour": 32, "vector": 24}
FORMAT = {"bool": "<B", "char": "<B", "int": "<i", "uint": "<I", "double": "<d", "point": "<2d",
          "size": "<2d", "rect": "<4d", "colour": "<4d", "vector": "<3d"}


def value(kind, payload, where, key):
    if kind == "string":
        try:
            return payload.decode("utf-8")
        except UnicodeDecodeError:
            problem(where, f"{key} is not UTF-8")
            return None
    if len(payload) != WIDTH[kind]:
        problem(where, f"{key} holds {len(payload)} bytes, a {kind} {WIDTH[kind]}")
        return None
    v = struct.unpack(FORMAT[kind], payload)
    return v[0] if len(v) == 1 else v


def typed(pairs, schema, where):
    d = {}
    for key, payload in pairs:
        if key in schema and schema[key] not in ("container", "list", "blocks", "strings", "cell"):
            d[key] = value(schema[key], payload, where, key)
        elif key not in schema:
            problem(where, f"unknown key {key!r}")
    return d


WINS = {"*PAT": "bool", "*PRM": "bool", "*REF": "bool", "VTL?": "bool", "PATW": "double", "REFH": "double",
        "ITab": "int", "*NOT": "bool", "*TLS": "bool", "VPAN": "strings", "RECT": "rect"}
PLOT = {"TXCL": "colour", "TXNM": "string", "TXSZ": "double", "XLBL": "string", "XUni": "string",
        "YLBL": "string", "TITL": "string", "GRCL": "colour", "RUCL": "colour", "GBCL": "colour",
        "*TIP": "bool", "*CUR": "bool", "*RUL": "bool", "*LOU": "bool", "*GRD": "bool", "*LGD": "bool",
        "*TIT": "bool", "*GBk": "bool", "LOG?": "bool", "FLM?": "bool", "FLM#": "char", "FLMG": "double",
        "SIM#": "char", "PRO#": "char", "AXS#": "char", "XCUR": "double", "RMIN": "point", "RMAX": "point",
        "LUPt": "point", "LUSz": "size", "LUMg": "double", "XMIN": "double", "XMAX": "double",
        "YMIN": "double", "YMAX": "double", "LMIN": "double", "LMAX": "double", "FTTH": "double",
        "MON?": "bool", "LAM1": "double", "LAM2": "double", "LAMR": "double", "eLAM": "double",
        "FTEM": "double", "DMIN": "double", "MAX?": "bool", "MAXR": "uint", "NPTS": "uint",
        "TEDX": "double", "FEDX": "double", "TTOF": "double", "DTOF": "double", "RTOF": "double",
        "PETA": "double", "!OVL": "bool", "FWHM": "double"}
BASE = {"CON?": "bool", "CRY?": "bool", "TITL": "string", "SEL?": "bool", "VIS?": "bool", "COLR": "colour",
        "LIN#": "char", "MRK#": "char", "LNSZ": "double", "MKSZ": "double", "SHD?": "bool", "FLL?": "bool",
        "OPAC": "double", "LBA#": "char", "LBCL": "colour", "ROL?": "bool", "*LAH": "bool", "*LOU": "bool",
        "*LFR": "bool", "*LSH": "bool", "XOFF": "double", "YOFF": "double", "XMIX": "double",
        "RELS": "double", "RFN#": "char", "CHLD": "blocks"}
LABELS = {"*LBL": "bool", "DSP?": "bool", "TTH?": "bool", "NAM?": "bool", "INT?": "bool"}
OBS = dict(LABELS, **{"TYPE": "string", "BASE": "container", "PNTS": "list", "ASYS": "bool", "SMTH": "bool",
                      "SMRD": "int", "RMBK": "bool", "BNOD": "list", "BKCL": "colour", "BKL#": "char",
                      "BKLW": "double", "*BkS": "bool", "BPRO": "list", "PEAK": "list", "#PKS": "int",
                      "SMIN": "int", "PMIN": "double", "PIDT": "double", "ESDS": "list"})
SIM = dict(LABELS, **{"TYPE": "string", "BASE": "container", "CRYS": "container", "*OVL": "bool",
                      "OVCL": "colour", "OVL#": "char", "OVLW": "double", "LMIN": "double", "HKL?": "bool"})
MIX = dict(LABELS, **{"TYPE": "string", "BASE": "container", "=TOT": "bool", "EXP?": "bool",
                      "XLBL": "double", "HKL?": "bool"})
RFNE = {"PROF": "string", "FMIN": "double", "FMAX": "double", "OBST": "string", "GOFT": "double",
        "RWP%": "double", "REX%": "double", "ROWS": "list"}
CRYS = {"DCEL": "cell", "DVOL": "double", "SPGR": "string", "NOTE": "string", "LTYP": "char",
        "OSHF": "vector", "ORG#": "char", "GEPS": "list", "ELL?": "bool", "AUNI": "list", "REFS": "list",
        "IMAX": "double", "SIZE": "double", "STRN": "double", "CEN?": "bool", "POC?": "bool", "POC#": "int",
        "POV#": "int", "POVe": "vector", "POAm": "double"}


def fixed_records(payload, count_format, record_size, where):
    if len(payload) < struct.calcsize(count_format):
        problem(where, "no room for the count")
        return 0
    (n,) = struct.unpack_from(count_format, payload)
    rest = len(payload) - struct.calcsize(count_format)
    if n * record_size != rest:
        problem(where, f"count {n} of {record_size}-byte records, {rest} bytes follow")
    return n


def strings(payload, where):
    (n,) = struct.unpack_from("<I", payload)
    p, out = 4, []
    for _ in range(n):
        (m,) = struct.unpack_from("<I", payload, p)
        out.append(payload[p + 4:p + 4 + m].decode("utf-8"))
        p += 4 + m
    if p != len(payload):
        problem(where, "list of texts does not fill its payload")
    return out


def sites(payload, where):
    (n,) = struct.unpack_from("<I", payload)
    p, out = 4, []
    try:
        for _ in range(n):
            m = payload[p]
            p += 1
            occupants = []
            for _ in range(m):
                s = payload[p]
                symbol = payload[p + 1:p + 1 + s].decode("utf-8")
                (occ,) = struct.unpack_from("<d", payload, p + 1 + s)
                occupants.append((symbol, occ))
                p += 1 + s + 8
            lock = payload[p]
            t = payload[p + 1]
            label = payload[p + 2:p + 2 + t].decode("utf-8")
            p += 2 + t
            xyz = struct.unpack_from("<3d", payload, p)
            (atoms,) = struct.unpack_from("<I", payload, p + 24)
            p += 28 + 24 * atoms
            include, has_ellipsoid = payload[p], payload[p + 1]
            p += 2
            ellipsoid = None
            if has_ellipsoid:
                (uiso,) = struct.unpack_from("<d", payload, p)
                aniso = payload[p + 8]
                p += 9
                ellipsoid = ("aniso", uiso, struct.unpack_from("<9d", payload, p)) if aniso else ("iso", uiso)
                if aniso:
                    p += 72
            out.append(dict(label=label, occupants=occupants, lock=bool(lock), xyz=xyz, atoms=atoms,
                            include=bool(include), ellipsoid=ellipsoid))
    except (IndexError, struct.error, UnicodeDecodeError) as e:
        problem(where, f"site record cut short ({e})")
        return out
    if p != len(payload):
        problem(where, f"{len(payload) - p} bytes after the last site")
    return out


def reflexions(payload, where):
    n = fixed_records(payload, "<I", 79, where)
    return [struct.unpack_from("<3hB9d", payload, 4 + 79 * i) for i in range(n)
            if 4 + 79 * (i + 1) <= len(payload)]


def crystal(payload, where):
    pairs = chunks(payload, where)
    d = typed(pairs, CRYS, where)
    raw = as_dict(pairs)
    c = dict(symbol=d.get("SPGR"), ltyp=chr(d["LTYP"]) if d.get("LTYP") is not None else None,
             volume=d.get("DVOL"))
    if "DCEL" in raw:
        if len(raw["DCEL"]) != 48:
            problem(where, "DCEL is not 6 doubles")
        else:
            c["cell"] = struct.unpack("<6d", raw["DCEL"])
    if "GEPS" in raw:
        n = fixed_records(raw["GEPS"], "<B", 60, where + "/GEPS")
        c["operators"] = [struct.unpack_from("<9i3d", raw["GEPS"], 1 + 60 * i) for i in range(n)
                          if 1 + 60 * (i + 1) <= len(raw["GEPS"])]
    c["sites"] = sites(raw["AUNI"], where + "/AUNI") if "AUNI" in raw else None
    c["refs"] = reflexions(raw["REFS"], where + "/REFS") if "REFS" in raw else None
    return c


def patterns(payload, where, depth=0):
    out, p, i = [], 0, 0
    while p < len(payload):
        if len(payload) - p < 4:
            problem(where, "block length cut short")
            break
        (n,) = struct.unpack_from("<I", payload, p)
        if n > len(payload) - p - 4:
            problem(where, f"block of {n} bytes runs past the end")
            break
        out.append(pattern(payload[p + 4:p + 4 + n], f"{where}[{i}]", depth))
        p += 4 + n
        i += 1
    return out


def point_list(payload, where):
    n = fixed_records(payload, "<I", 16, where)
    return [struct.unpack_from("<2d", payload, 4 + 16 * i) for i in range(n) if 4 + 16 * (i + 1) <= len(payload)]


def pattern(block, where, depth):
    pairs = chunks(block, where)
    raw = as_dict(pairs)
    kind = raw.get("TYPE", b"").decode("utf-8", "replace")
    schema = {"Obs": OBS, "Sim": SIM, "Mix": MIX}.get(kind)
    if schema is None:
        problem(where, f"pattern type {kind!r}")
        return dict(type=kind)
    d = typed(pairs, schema, where)
    base_pairs = chunks(raw.get("BASE", b""), where + "/BASE")
    base = typed(base_pairs, BASE, where + "/BASE")
    result = dict(type=kind, title=base.get("TITL"), fields=d, base=base, children=[])
    if "CHLD" in as_dict(base_pairs):
        result["children"] = patterns(as_dict(base_pairs)["CHLD"], where + "/CHLD", depth + 1)
    if kind == "Obs":
        for key in ("PNTS", "BPRO"):
            if key in raw:
                result[key] = point_list(raw[key], f"{where}/{key}")
        if "BNOD" in raw:
            n = fixed_records(raw["BNOD"], "<I", 48, where + "/BNOD")
            result["BNOD"] = [struct.unpack_from("<6d", raw["BNOD"], 4 + 48 * i) for i in range(n)]
        if "ESDS" in raw:
            n = min(fixed_records(raw["ESDS"], "<I", 8, where + "/ESDS"), max(len(raw["ESDS"]) - 4, 0) // 8)
            result["ESDS"] = list(struct.unpack_from(f"<{n}d", raw["ESDS"], 4))
        if "PEAK" in raw:
            n = fixed_records(raw["PEAK"], "<I", 33, where + "/PEAK")
            result["PEAK"] = [struct.unpack_from("<4dB", raw["PEAK"], 4 + 33 * i) for i in range(n)]
    if kind == "Sim" and "CRYS" in raw:
        result["crystal"] = crystal(raw["CRYS"], where + "/CRYS")
    return result


def refinement(payload, where):
    """The refinement's setup and results; each row depth, value flag, name, path, value and esd."""
    pairs = chunks(payload, where)
    result = typed(pairs, RFNE, where)
    rows_payload = as_dict(pairs).get("ROWS")
    if rows_payload is None:
        return result
    if len(rows_payload) < 4:
        problem(where + "/ROWS", "no room for the count")
        return result
    (n,) = struct.unpack_from("<I", rows_payload)
    p, rows, last = 4, [], -1
    try:
        for i in range(n):
            depth, has_value, name_length = struct.unpack_from("<BBH", rows_payload, p)
            p += 4
            name = rows_payload[p:p + name_length].decode("utf-8")
            p += name_length
            (path_length,) = struct.unpack_from("<H", rows_payload, p)
            path = rows_payload[p + 2:p + 2 + path_length].decode("utf-8")
            p += 2 + path_length
            v, e = struct.unpack_from("<2d", rows_payload, p)
            p += 16
            if depth > last + 1:
                problem(where + "/ROWS", f"row {i + 1} has no group above it")
            last = depth
            rows.append((depth, name, path, v if has_value else None, e if has_value else None))
    except (struct.error, UnicodeDecodeError) as e:
        problem(where + "/ROWS", f"a row does not read: {e}")
    if p != len(rows_payload):
        problem(where + "/ROWS", f"{len(rows_payload) - p} bytes after the rows")
    result["ROWS"] = rows
    return result


def read(data):
    top = chunks(data, "file")
    keys = [k for k, _ in top]
    raw = as_dict(top)
    doc = dict(keys=keys)
    if "FVER" in raw:
        doc["version"] = value("int", raw["FVER"], "file", "FVER")
    for key in ("VMRX", "VERS", "PLAT"):
        if key in raw:
            doc[key] = value("string", raw[key], "file", key)
    if "NOTE" in raw and not raw["NOTE"].startswith(b"{\\rtf"):
        problem("file", "NOTE is not RTF")
    if "PREV" in raw and not raw["PREV"].startswith(b"\xff\xd8\xff"):
        problem("file", "PREV is not a JPEG")
    if "WINS" in raw:
        pairs = chunks(raw["WINS"], "WINS")
        doc["WINS"] = typed(pairs, WINS, "WINS")
        if "VPAN" in as_dict(pairs):
            doc["WINS"]["VPAN"] = strings(as_dict(pairs)["VPAN"], "WINS/VPAN")
    if "PLOT" in raw:
        doc["PLOT"] = typed(chunks(raw["PLOT"], "PLOT"), PLOT, "PLOT")
    if "PATI" in raw:
        n = fixed_records(raw["PATI"], "<i", 4, "PATI")
        doc["PATI"] = list(struct.unpack_from(f"<{n}i", raw["PATI"], 4))
    doc["patterns"] = patterns(raw.get("PATS", b""), "PATS")
    if "RFNE" in raw:
        doc["RFNE"] = refinement(raw["RFNE"], "RFNE")
    return doc


def show(p, indent=0):
    pad = "  " * indent
    line = f"{pad}{p['type']} {p.get('title')!r}"
    if p.get("base", {}).get("RFN#"):
        line += f", refinement role {p['base']['RFN#']}"
    if "PNTS" in p:
        line += f", {len(p['PNTS'])} points"
    if "BNOD" in p:
        line += f", {len(p['BNOD'])} nodes"
    if "PEAK" in p:
        line += f", {len(p['PEAK'])} peaks"
    c = p.get("crystal")
    if c:
        line += (f", crystal {c['symbol']!r} {c.get('cell')}, {len(c.get('operators') or [])} operators, "
                 f"{len(c['sites'] or [])} sites, {len(c['refs'] or [])} reflexions")
    print(line)
    if c and c["sites"]:
        for s in c["sites"]:
            print(f"{pad}    site {s['label']!r} {s['occupants']} at {s['xyz']}, {s['atoms']} atoms, "
                  f"ellipsoid {s['ellipsoid'][0] if s['ellipsoid'] else None}")
    for child in p["children"]:
        show(child, indent + 1)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    data = open(sys.argv[1], "rb").read()
    doc = read(data)
    if "--quiet" not in sys.argv:
        print(f"{len(data)} bytes; top level {doc['keys']}; version {doc.get('version')}; {doc.get('VERS')!r}")
        if "WINS" in doc:
            print(f"window: {doc['WINS']}")
        if "PLOT" in doc:
            plot = doc["PLOT"]
            print(f"plot: axis {plot.get('AXS#')}, profile {plot.get('PRO#')}, {plot.get('NPTS')} points "
                  f"from {plot.get('LMIN')} to {plot.get('LMAX')}, lambda {plot.get('LAM1')}, "
                  f"{len(plot)} keys")
        if "PATI" in doc:
            print(f"list positions: {doc['PATI']}")
        for p in doc["patterns"]:
            show(p)
        if "RFNE" in doc:
            r = doc["RFNE"]
            print(f"refinement: {r.get('PROF')!r} from {r.get('FMIN')} to {r.get('FMAX')} on {r.get('OBST')!r}, "
                  f"GoF {r.get('GOFT')}, Rwp {r.get('RWP%')}, Rexp {r.get('REX%')}")
            for depth, name, _, v, e in r.get("ROWS", []):
                print(f"    {'  ' * depth}{name}" + (f" = {v} ({e})" if v is not None else ""))
    for text in problems:
        print("PROBLEM", text)
    print("OK" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
