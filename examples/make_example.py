#!/usr/bin/env python3
"""Makes the data of the example fit (examples/fit/neutral.sfs, selected.sfs).

Usage: python3 examples/make_example.py DFESCAN_BINARY

The program itself gives the expected spectra at known parameters, in its
report mode (run type 1 without an observed spectrum):

1. distrib 0 at the true demography: the expected neutral spectrum, written
   unchanged to neutral.sfs (the program reads an *expected* neutral
   spectrum);
2. distrib 6 (gamma on -gamma) at the true shape and scale, with that
   neutral file: the expected selected spectrum;
3. each bin of the selected spectrum replaced by a Poisson count drawn with
   Python's own generator from a fixed seed, written to selected.sfs.

Running it again reproduces the files exactly.
"""
import math
import os
import random
import re
import subprocess
import sys
import tempfile

# The parameters that made the data.
TRUE = {
    "samplesize": 20,
    "Ne": 50,
    "THETA": 500,
    "tdiv": 5,
    "TAU": 0.4,     # time since the population grew
    "OMEGA": 0.5,   # its size before that, relative to today's
    "shape": 0.3,   # gamma distribution of -gamma
    "scale": 300,
}
SEED = 20240517

SETTINGS = """fixed = 1
poisson = 1
samplesize = {samplesize}
Ne = {Ne}
THETA = {THETA}
tdiv = {tdiv}
num_epochs = 2
TAU = {TAU} {TAU} 1
OMEGA = {OMEGA} {OMEGA} 1
distrib = {distrib}
{plines}I 4 0 -1
I 1 -1 0
read_in_snps = 0
run_type = 1
input_grids = 0
output_grids = 0
num_iters = 1
"""


def report(binary, workdir, distrib, plines, neutral_file):
    """Expected spectrum bins 1..n of one report run."""
    settings = os.path.join(workdir, "report.txt")
    out = os.path.join(workdir, "report-out.txt")
    with open(settings, "w") as f:
        f.write(SETTINGS.format(distrib=distrib, plines=plines, **TRUE))
    subprocess.run([binary, settings, out, neutral_file], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        values = [float(m.group(1)) for m in re.finditer(r"expected sfs\[\d+\]=(\S+)", f.read())]
    assert len(values) == TRUE["samplesize"], values
    return values


def poisson(rng, mean):
    """Exact Poisson draw: a sum of draws of mean at most 10 by the product
    method (a sum of independent Poisson counts is a Poisson count)."""
    count = 0
    while mean > 0:
        part = min(mean, 10.0)
        mean -= part
        limit, k, t = math.exp(-part), 0, rng.random()
        while t > limit:
            k += 1
            t *= rng.random()
        count += k
    return count


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fit")
    with tempfile.TemporaryDirectory() as work:
        placeholder = os.path.join(work, "ones.sfs")
        with open(placeholder, "w") as f:
            f.write(" ".join(["1"] * TRUE["samplesize"]) + "\n")
        neutral = report(binary, work, 0, "", placeholder)
        neutral_file = os.path.join(here, "neutral.sfs")
        with open(neutral_file, "w") as f:
            f.write("\n".join("%.6f" % v for v in neutral) + "\n")
        plines = "P {shape} {shape} 1\nP {scale} {scale} 1\n".format(**TRUE)
        selected = report(binary, work, 6, plines, neutral_file)
    rng = random.Random(SEED)
    counts = [poisson(rng, v) for v in selected]
    with open(os.path.join(here, "selected.sfs"), "w") as f:
        f.write("\n".join(str(c) for c in counts) + "\n")
    print("expected selected:", " ".join("%.2f" % v for v in selected))
    print("drawn counts:     ", " ".join(str(c) for c in counts))


if __name__ == "__main__":
    main()
