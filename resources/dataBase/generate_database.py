#!/usr/bin/env python3
"""Writes the materials database of the program from the element tables of
the periodictable package: one "<symbol>.txt" per element and, under
formFactors, the element's X-ray form-factor table "<symbol>.nff" without the
rows whose f1 is not tabulated (-9999). File names are lower case.

Layout of a material file (CR LF lines):
  1 description
  2 atomic density in 1e28 atoms per m^3 (empty when unknown)
  3 coherent nuclear scattering length in fm (empty when unknown)
  4 information only (absorption cross-section), not read by the program
  5 f and the photon energy in eV (copper K-alpha) at which it holds
  6 f' and the same energy
  7 magnetic moment in Bohr magnetons per atom

Usage: generate_database.py <output folder>
"""
import math
import os
import sys

import periodictable
from periodictable import elements
from periodictable.core import get_data_path

# Moments of the elements that are ferromagnetic at room temperature or
# below (Bohr magnetons per atom); every other element has none.
MOMENTS = {"Fe": 2.22, "Co": 1.72, "Ni": 0.62, "Gd": 7.63}

# Photon constants of the program, so that the energy written here gives back
# the copper K-alpha wavelength in its wavelength box.
HC = 1.98647878935044e-25  # J m
EV = 1.60219e-19  # J


def number(v):
    return "%.10g" % v


def read_table(path):
    """Rows (energy, f1, f2) of an .nff table, without untabulated f1."""
    rows = []
    with open(path, encoding="latin-1") as f:
        title = f.readline().rstrip("\r\n")
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            e, f1, f2 = (float(x) for x in fields[:3])
            if f1 == -9999:
                continue
            rows.append((e, f1, f2, line.rstrip("\r\n")))
    return title, rows


def interpolate(rows, energy):
    """Straight line between the rows around `energy`, as the program does."""
    previous = None
    for e, f1, f2, _ in rows:
        if e >= energy:
            if previous is None:
                return None
            pe, pf1, pf2 = previous
            return (((f1 - pf1) * (energy - pe)) / (e - pe) + pf1,
                    ((f2 - pf2) * (energy - pe)) / (e - pe) + pf2)
        previous = (e, f1, f2)
    return None


def write_lines(path, lines):
    with open(path, "w", encoding="cp1252", errors="replace", newline="") as f:
        for line in lines:
            f.write(line + "\r\n")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_database.py <output folder>")
    out = sys.argv[1]
    ff_out = os.path.join(out, "formFactors")
    os.makedirs(ff_out, exist_ok=True)
    xsf = get_data_path("xsf")

    cu_lambda = elements.Cu.K_alpha * 1e-10  # m
    energy = round(HC / cu_lambda / EV, 2)

    written = 0
    for el in elements:
        if el.number == 0:
            continue
        sym = el.symbol
        density = None
        if el.density is not None and el.mass:
            density = el.density / el.mass * 6.02214076e23 * 1e6 / 1e28
        b_c = el.neutron.b_c if el.neutron.has_sld() else None
        table = os.path.join(xsf, sym.lower() + ".nff")
        rows = []
        if os.path.exists(table):
            title, rows = read_table(table)
            write_lines(os.path.join(ff_out, sym.lower() + ".nff"),
                        [title] + [r[3] for r in rows])
        if density is None and b_c is None and not rows:
            continue
        f = interpolate(rows, energy) if rows else None
        absorption = el.neutron.absorption
        lines = [
            "%s %s (Z = %d)" % (sym, el.name, el.number),
            number(density) if density is not None else "",
            number(b_c) if b_c is not None and not math.isnan(b_c) else "",
            ("absorption cross-section %s barn at 1.798 A" % number(absorption))
            if absorption is not None else "absorption cross-section unknown",
            "%s %s" % (number(f[0]) if f else "0", number(energy)),
            "%s %s" % (number(f[1]) if f else "0", number(energy)),
            number(MOMENTS.get(sym, 0)),
        ]
        write_lines(os.path.join(out, sym.lower() + ".txt"), lines)
        written += 1
    print("materials database: %d elements in %s" % (written, out))


if __name__ == "__main__":
    main()
