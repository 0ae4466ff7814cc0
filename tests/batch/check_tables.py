#!/usr/bin/env python3
"""Reads a batch run's tables with Python's csv module and checks them against the dialogue's
report of the same recordings.

usage: check_tables.py OUT_DIR TRANSCRIPT NAME...

TRANSCRIPT is the dialogue's standard output for the recordings NAME... typed in that order. For
each NAME: the maps.csv rows equal the report's summary records (interval, max, min), every
measurement reads back as an exact 32-bit float, and the report's grid dumps are the
measurements divided and truncated as the map grid takes them. Prints "ok" or what differs.
"""
import csv
import math
import re
import struct
import sys


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


AREA_MAPS = ["AQRST", "AQRS", "ASTT"]
POTENTIAL_MAPS = ["ST-0", "ST-40", "ST-80", "ST-120", "ST-160", "ST-200", "ST-240", "ST-280", "R"]
PAGE_ORDER = AREA_MAPS + POTENTIAL_MAPS
COLUMNS = {"AQRST": "AQRST (uV*ms)", "AQRS": "AQRS (uV*ms)", "ASTT": "ASTT (uV*ms)",
           "R": "R (uV)"}
for st in POTENTIAL_MAPS[:-1]:
    COLUMNS[st] = st + " (uV)"


def reports(transcript, count):
    """The twelve map reports of each recording: (grid rows, interval, max, min)."""
    lines = transcript.split("\n")
    found = []
    for k, line in enumerate(lines):
        m = re.match(r"^ int\.:\s*(-?\d+)\.\s+max:\s*(-?\d+)\.\s+min:\s*(-?\d+)\.$", line)
        if m:
            grid = [[int(v) for v in lines[k - 12 + i].split()] for i in range(10)]
            found.append((grid, *[int(v) for v in m.groups()]))
    assert len(found) == 12 * count, f"{len(found)} map reports for {count} recordings"
    return [found[12 * r:12 * r + 12] for r in range(count)]


def main():
    out_dir, transcript_file, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(transcript_file, encoding="utf-8", errors="replace") as f:
        by_recording = dict(zip(names, reports(f.read(), len(names))))
    problems = []
    with open(f"{out_dir}/maps.csv", newline="") as f:
        maps = list(csv.DictReader(f))
    with open(f"{out_dir}/measurements.csv", newline="") as f:
        measurements = list(csv.DictReader(f))
    for name, report in by_recording.items():
        rows = [r for r in maps if r["recording"] == name]
        if [r["map"] for r in rows] != PAGE_ORDER:
            problems.append(f"{name}: maps {[r['map'] for r in rows]}")
            continue
        leads = [r for r in measurements if r["recording"] == name]
        if [int(r["lead"]) for r in leads] != list(range(1, 61)):
            problems.append(f"{name}: leads {[r['lead'] for r in leads]}")
            continue
        for m, (row, (grid, interval, top, bottom)) in enumerate(zip(rows, report)):
            if (float(row["interval"]), float(row["max"]), float(row["min"])) != (
                    interval, top, bottom):
                problems.append(f"{name} {row['map']}: {row} against {interval} {top} {bottom}")
            divisor = 10000.0 if row["map"] in AREA_MAPS else 100.0
            for lead in leads:
                value = float(lead[COLUMNS[row["map"]]])
                if float32(value) != value:
                    problems.append(f"{name} lead {lead['lead']}: {value} is not a float")
                i = ord(lead["column"]) - ord("a")
                j = int(lead["ring"]) - 1
                cell = math.trunc(float32(value / divisor))
                cell = max(-32768, min(32767, cell))
                if grid[i][j] != cell:
                    problems.append(f"{name} {row['map']} lead {lead['lead']}: grid {grid[i][j]},"
                                    f" table {value} gives {cell}")
    print("ok" if not problems else "\n".join(problems[:20]))


main()
