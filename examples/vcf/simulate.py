#!/usr/bin/env python3
"""Writes example.vcf: a small simulated sample for the VCF-to-figure example.

20 diploid samples (40 chromosomes) on one chromosome. Each site is neutral
(INFO/CLASS=neutral) or selected (CLASS=selected); INFO/AA gives the
ancestral allele. Derived-allele frequencies follow the Poisson random field
model at equilibrium: a site with scaled coefficient gamma has population
frequency x with density proportional to
    (1 - exp(-2 gamma (1 - x))) / ((1 - exp(-2 gamma)) x (1 - x))
(1/x when gamma = 0), on the grid x = i/200. Neutral sites have gamma = 0;
selected sites draw -gamma from a gamma distribution (shape 0.3, scale 40).
Both classes get the same mutation rate THETA, so that the neutral spectrum
is about THETA/j. The sample is drawn binomially from x, and 2% of the
genotypes are set missing. A few records are there to be skipped: indels,
multi-allelic sites, sites with an unknown ancestral allele and sites in
neither class. Only sites that vary in the sample or are fixed for the
derived allele are written, as in a real VCF.

Run: python3 simulate.py > example.vcf   (fixed seed: the same file every time)
"""
import math
import random

SEED = 20240611
SAMPLES = 20
THETA = 60.0
GRID = 200
SHAPE, SCALE = 0.3, 40.0
MISSING = 0.02
FIXED_SITES = {"neutral": 12, "selected": 5}


def density(x, gamma):
    if abs(gamma) < 1e-7:
        return 1.0 / x
    # Written with non-positive exponents for gamma < 0 (the only case used).
    s = 2.0 * gamma
    return (math.exp(s * x) - math.exp(s)) / ((1.0 - math.exp(s)) * x * (1.0 - x))


def frequency_weights(gamma):
    xs = [i / GRID for i in range(1, GRID)]
    ws = [density(x, gamma) / GRID for x in xs]
    return xs, ws


def main():
    rng = random.Random(SEED)
    neutral_x, neutral_w = frequency_weights(0.0)
    neutral_mass = sum(neutral_w)

    sites = []  # (class, derived count among 40 chromosomes)
    for cls in ("neutral", "selected"):
        # Number of mutations: Poisson with mean THETA * neutral mass, by
        # counting exponential gaps (no external library).
        mean = THETA * neutral_mass
        count, t = 0, rng.expovariate(1.0)
        while t < mean:
            count += 1
            t += rng.expovariate(1.0)
        for _ in range(count):
            gamma = 0.0 if cls == "neutral" else -rng.gammavariate(SHAPE, SCALE)
            xs, ws = (neutral_x, neutral_w) if gamma == 0.0 else frequency_weights(gamma)
            # Selection lowers the number of segregating sites: keep the
            # mutation with the ratio of its total mass to the neutral one.
            if rng.random() >= sum(ws) / neutral_mass:
                continue
            x = rng.choices(xs, weights=ws)[0]
            k = sum(1 for _ in range(2 * SAMPLES) if rng.random() < x)
            if 0 < k:
                sites.append((cls, k))
        sites.extend((cls, 2 * SAMPLES) for _ in range(FIXED_SITES[cls]))
    rng.shuffle(sites)

    bases = "ACGT"
    print("##fileformat=VCFv4.2")
    print("##source=examples/vcf/simulate.py seed %d" % SEED)
    print("##contig=<ID=1,length=10000000>")
    print('##INFO=<ID=AA,Number=1,Type=String,Description="Ancestral allele">')
    print('##INFO=<ID=CLASS,Number=1,Type=String,Description="Site class: neutral or selected">')
    print('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    print("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] +
                    ["S%02d" % (i + 1) for i in range(SAMPLES)]))
    pos = 1000
    for n, (cls, k) in enumerate(sites):
        pos += rng.randint(50, 5000)
        ancestral = rng.choice(bases)
        derived = rng.choice([b for b in bases if b != ancestral])
        # A third of the sites carry the derived allele as REF.
        ref_is_derived = rng.random() < 1 / 3
        ref, alt = (derived, ancestral) if ref_is_derived else (ancestral, derived)
        carriers = set(rng.sample(range(2 * SAMPLES), k))
        info = "AA=%s;CLASS=%s" % (ancestral, cls)
        if n % 60 == 7:
            info = "AA=.;CLASS=%s" % cls          # ancestral allele unknown
        elif n % 60 == 23:
            info = "AA=%s" % ancestral            # in neither class
        if n % 90 == 41:
            alt = alt + "," + rng.choice([b for b in bases if b not in (ref, alt)])  # multi-allelic
        if n % 90 == 67:
            ref = ref + "T"                        # an indel
        gts = []
        for s in range(SAMPLES):
            alleles = []
            for c in (2 * s, 2 * s + 1):
                derived_here = c in carriers
                alleles.append("1" if derived_here != ref_is_derived else "0")
            gt = "/".join(alleles)
            if rng.random() < MISSING:
                gt = "./."
            gts.append(gt)
        print("\t".join(["1", str(pos), ".", ref, alt, ".", "PASS", info, "GT"] + gts))


if __name__ == "__main__":
    main()
