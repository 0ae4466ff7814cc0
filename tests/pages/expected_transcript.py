"""The console transcript of one cycle, derived from a recording's three files apart from the
program: its own reader (whitespace-separated numbers, one row per line, as the example
recordings are written), its own measurement arithmetic (float32 emulated with struct), its own
map grids and report records.

    expected_transcript.py DATA_DIR NAME   -> the lines from the sample-file line to the last
                                              map report, UTF-8, on standard output
"""
import math
import struct
import sys

GAIN_TABLE = [32.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25]
UNMAPPED = {25, 32, 39, 46}


def f32(x: float) -> float:
    return struct.unpack("<f", struct.pack("<f", x))[0]


def real15(value: float) -> str:
    """A real in the 15 columns of a free-form output line, for the gains (0.1 to 10^7)."""
    exponent = int(f"{value:.6e}".split("e")[1])
    assert -1 <= exponent <= 6
    return f"{value:#.{6 - exponent}f}".rjust(11) + "    "


def whole5(value: float) -> str:
    text = f"{int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)}."
    if text == "-0.":
        text = "0."
    return text.rjust(5) if len(text) <= 5 else "*****"


def main() -> None:
    folder, name = sys.argv[1], sys.argv[2]
    stem = name.split(" ")[0]
    out = []

    ds_path = ("d:\\data\\map\\" + stem + ".ds").ljust(30)
    se_path = ("d:\\data\\map\\" + stem + ".se").ljust(32)
    out.append(" 次のデータを読み込みました。 :" + ds_path)

    with open(f"{folder}/{stem}.ds") as f:
        rows = [[f32(float(v)) for v in line.split()[:64]] for line in f if line.strip()][:1024]
    samples = lambda i, c: rows[i - 1][c - 1]  # noqa: E731

    with open(f"{folder}/{stem}.id", "rb") as f:
        header = f.read(2047)
    d = header[20:30].decode("ascii")
    date = f"20{d[0:2]}:{d[2:4]}:{d[4:6]} time@{d[6:8]}:{d[8:10]}".ljust(26)
    amp_code = header[1696]
    gain = GAIN_TABLE[amp_code]
    out.append(" date  " + date)
    out.append(" amp  : x" + real15(gain) + " " + chr(amp_code))
    out.append(" 次のファイルを読み込みました。   :" + se_path)

    with open(f"{folder}/{stem}.se") as f:
        line = f.readline().rstrip("\n").ljust(20)
    qrs, _, j_point, t_end = (int(line[k:k + 5].replace(" ", "") or "0") for k in range(0, 20, 5))

    def v(i, c):
        return (gain * samples(i, c)) * 0.3125

    def area(c, first, last):
        total = 0.0
        for i in range(first, last + 1):
            total = f32(v(i, c) + total)  # stored as a float after every term
        return total

    table = {}
    k = 0
    for c in range(1, 65):
        if c in UNMAPPED:
            continue
        k += 1
        r = 0
        for i in range(qrs, j_point + 1):
            if r <= samples(i, c):
                r = math.trunc(samples(i, c))
        table[k] = [area(c, qrs, t_end), area(c, qrs, j_point), area(c, j_point, t_end)]
        table[k] += [f32(v(j_point + 40 * n, c)) for n in range(8)]
        table[k].append(f32((r * gain) * 0.3125))

    maps = [
        (0, 10000, "aqrst ", 20), (1, 10000, "aqrs", 20), (2, 10000, "astt", 20),
        (3, 100, "ST-0(0.1mV) ", 10), (4, 100, "ST-40(0.1mV)", 10), (5, 100, "ST-80(0.1mV)", 10),
        (6, 100, "ST-120(0.1mV) ", 10), (7, 100, "ST-160(0.1mV)", 10),
        (8, 100, "ST-200(0.1mV)", 10), (9, 100, "ST-240(0.1mV) ", 10),
        (10, 100, "ST-280(0.1mV)", 10), (11, 100, "R(0.1mV)", 50),
    ]
    rule = " " + "*" * 42
    for column, divisor, label, interval in maps:
        grid = [[0] * 6 for _ in range(11)]
        for i in range(10):
            for jj in range(6):
                q = f32(table[6 * i + jj + 1][column] / divisor)
                grid[i][jj] = max(-32768, min(32767, math.trunc(q)))
        grid[10] = list(grid[0])
        out.append(" " + label)
        for i in range(11):
            out.append(" " + "".join(str(value).rjust(10) for value in grid[i]))
        out.append(rule)
        values = [grid[i][jj] for i in range(10) for jj in range(6)]
        out.append(" int.:" + whole5(interval) + "      max:" + whole5(max(values)) +
                   "      min:" + whole5(min(values)))
        out.append(rule)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
