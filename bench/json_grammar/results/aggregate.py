#!/usr/bin/env python3
"""Joins the runs of bench_json_grammar in this folder into one table.

baseline-N.txt: the benchmark as built by default; haswell-N.txt: built with
-DVORN_BENCH_ONDEMAND_ARCH=haswell (only the On-Demand reader differs). Each
cell: the median of the runs' medians (the fastest single run).
Usage: aggregate.py [FOLDER]
"""
import glob
import re
import statistics
import sys

CELL = re.compile(r"([\d.]+) (µs|ms) \(([\d.]+) (µs|ms)\)")


def micros(value, unit):
    return float(value) * (1000 if unit == "ms" else 1)


def parse(path):
    rows, columns = {}, None
    for line in open(path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("| input | bytes |"):
            columns = cells[2:]
        elif columns and line.startswith("| ") and len(cells) == len(columns) + 2 and CELL.match(cells[2]):
            times = [CELL.match(c).groups() for c in cells[2:]]
            rows[cells[0]] = {col: (micros(t[0], t[1]), micros(t[2], t[3])) for col, t in zip(columns, times)}
    return rows


def shown(us):
    if us >= 1000:
        return f"{us / 1000:.2f} ms"
    return f"{us:.0f} µs" if us >= 100 else f"{us:.1f} µs" if us >= 10 else f"{us:.2f} µs"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    base = [parse(f) for f in sorted(glob.glob(folder + "/baseline-*.txt"))]
    haswell = [parse(f) for f in sorted(glob.glob(folder + "/haswell-*.txt"))]
    ondemand = "simdjson On-Demand"
    columns = [c for c in next(iter(base[0].values())) if c != ondemand]
    names = columns[:4] + [ondemand + " (baseline: fallback)", ondemand + " (haswell)"] + columns[4:]
    print("| input | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for row in base[0]:
        cells = []
        for name in names:
            if name.endswith("(baseline: fallback)"):
                runs = [r[row][ondemand] for r in base]
            elif name.endswith("(haswell)"):
                runs = [r[row][ondemand] for r in haswell]
            else:
                runs = [r[row][name] for r in base + haswell]
            cells.append(f"{shown(statistics.median(m for m, _ in runs))} ({shown(min(f for _, f in runs))})")
        print(f"| {row} | " + " | ".join(cells) + " |")


main()
