#!/usr/bin/env python3
"""Writes the example's reference, annotation and VCF (reference.fa,
annotation.gtf, example.vcf, beside this script).

The reference holds two chromosomes of random sequence with 40 protein-
coding genes each, on both strands, of three to five exons; the coding
sequences are random sense codons between ATG and a stop codon (one gene
lacks its first bases and starts in frame 2), and the annotation gives one
transcript per gene with its exon and CDS lines (the CDS includes the stop
codon). The degeneracy of every coding position is worked out here from the
genetic code: neutral sites are placed on 4-fold degenerate positions and
selected sites on 0-fold ones, so that the classes dfescan-sfs sites finds
in the reference are the classes of the records.

The VCF: 20 diploid samples (40 chromosomes). Each site is neutral
(INFO/CLASS=neutral) or selected (CLASS=selected); INFO/AA gives the
ancestral allele. Derived-allele frequencies follow the Poisson random field
model at equilibrium: a site with scaled coefficient gamma has population
frequency x with density proportional to
    (1 - exp(-2 gamma (1 - x))) / ((1 - exp(-2 gamma)) x (1 - x))
(1/x when gamma = 0), on the grid x = i/200. Neutral sites have gamma = 0;
selected sites draw -gamma from a gamma distribution (shape 0.3, scale 40).
Both classes are drawn with the same mutation rate THETA, so that the
neutral spectrum is about THETA/j; the neutral records are then thinned, each
kept with the probability L_neutral / L_selected (the numbers of 4-fold and
0-fold positions), by a generator of their own, so that both classes have the
same mutation rate per site while the selected records stay those of a
simulation without the thinning. The sample is drawn binomially from x, and 2% of the
genotypes are set missing. REF is the reference base; at a third of the
sites it is the derived allele. A few records are there to be skipped:
indels, multi-allelic sites, sites with an unknown ancestral allele and
sites in neither class (placed outside the coding sequence). Only sites that
vary in the sample or are fixed for the derived allele are written, as in a
real VCF.

Run: python3 simulate.py   (fixed seed: the same files every time)
"""
import math
import os
import random

SEED = 20240611
SAMPLES = 20
THETA = 600.0
GRID = 200
SHAPE, SCALE = 0.3, 40.0
MISSING = 0.02
FIXED_SITES = {"neutral": 12, "selected": 5}
CHROMOSOMES = ("1", "2")
GENES_PER_CHROMOSOME = 40
BASES = "ACGT"
COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A"}

# The standard genetic code in the usual printed order (T, C, A, G).
CODE_BASES = "TCAG"
CODE = ("FFLLSSSSYY**CC*W" "LLLLPPPPHHQQRRRR" "IIIMTTTTNNKKSSRR" "VVVVAAAADDEEGGGG")


def amino_acid(codon):
    i = [CODE_BASES.index(b) for b in codon]
    return CODE[16 * i[0] + 4 * i[1] + i[2]]


SENSE = [a + b + c for a in BASES for b in BASES for c in BASES if amino_acid(a + b + c) != "*"]
STOPS = ["TAA", "TAG", "TGA"]


def synonymous(codon, p):
    """How many of the three other bases at position p keep the amino acid."""
    return sum(1 for b in BASES if b != codon[p] and
               amino_acid(codon[:p] + b + codon[p + 1:]) == amino_acid(codon))


def reverse_complement(s):
    return "".join(COMPLEMENT[b] for b in reversed(s))


def make_gene(rng, prefix):
    """A gene region in transcript orientation: its bases, the exon intervals
    (0-based, half-open, in region coordinates) and the class of every coding
    position (region coordinate -> "0", "4" or None)."""
    codons = ["ATG"] + [rng.choice(SENSE) for _ in range(rng.randint(90, 150))] + [rng.choice(STOPS)]
    coding = "".join(rng.choice(BASES) for _ in range(prefix)) + "".join(codons)
    exons = rng.randint(3, 5)
    cuts = sorted(rng.sample(range(20, len(coding) - 20), exons - 1))
    pieces = [coding[a:b] for a, b in zip([0] + cuts, cuts + [len(coding)])]
    region, intervals, coding_at = "", [], []
    for i, piece in enumerate(pieces):
        if i > 0:
            region += "GT" + "".join(rng.choice(BASES) for _ in range(rng.randint(80, 300))) + "AG"
        intervals.append((len(region), len(region) + len(piece)))
        coding_at.extend(range(len(region), len(region) + len(piece)))
        region += piece
    classes = {}
    for c in range(len(codons) - 1):  # the terminal stop is not classified
        codon = codons[c]
        for p in range(3):
            same = synonymous(codon, p)
            classes[coding_at[prefix + 3 * c + p]] = "0" if same == 0 else "4" if same == 3 else None
    return region, intervals, classes


def make_reference(rng):
    """Chromosome sequences, GTF lines and the 0-fold, 4-fold and non-coding
    positions (chromosome, 0-based position)."""
    sequences, gtf = {}, []
    sites = {"0": [], "4": [], "noncoding": []}
    gene_no = 0
    for chrom in CHROMOSOMES:
        seq = ""
        coding = set()
        for g in range(GENES_PER_CHROMOSOME):
            gene_no += 1
            seq += "".join(rng.choice(BASES) for _ in range(rng.randint(300, 800)))
            prefix = 2 if gene_no == 4 else 0
            region, intervals, classes = make_gene(rng, prefix)
            strand = "+" if g % 2 == 0 else "-"
            start = len(seq)
            length = len(region)
            if strand == "-":
                region = reverse_complement(region)
                to_genome = lambda r: start + length - 1 - r
                intervals = [(start + length - b, start + length - a) for a, b in intervals]
            else:
                to_genome = lambda r: start + r
                intervals = [(start + a, start + b) for a, b in intervals]
            seq += region
            for r, cls in classes.items():
                pos = to_genome(r)
                coding.add(pos)
                if cls:
                    sites[cls].append((chrom, pos))
            gene, tx = "gene%02d" % gene_no, "tx%02d" % gene_no
            attrs = 'gene_id "%s"; transcript_id "%s";' % (gene, tx)
            lo, hi = min(a for a, _ in intervals), max(b for _, b in intervals)
            gtf.append([chrom, "simulate", "gene", lo + 1, hi, ".", strand, ".", 'gene_id "%s";' % gene])
            gtf.append([chrom, "simulate", "transcript", lo + 1, hi, ".", strand, ".", attrs])
            pairs, done = [], 0  # coding bases before this exon, the prefix included
            for a, b in intervals:
                frame = (3 - (done - prefix) % 3) % 3
                pairs.append([[chrom, "simulate", "exon", a + 1, b, ".", strand, ".", attrs],
                              [chrom, "simulate", "CDS", a + 1, b, ".", strand, frame, attrs]])
                done += b - a
            for pair in sorted(pairs, key=lambda pair: pair[0][3]):  # genome order
                gtf.extend(pair)
        seq += "".join(rng.choice(BASES) for _ in range(rng.randint(300, 800)))
        sequences[chrom] = seq
        # Non-coding positions away from the genes' coding bases.
        sites["noncoding"].extend((chrom, p) for p in range(len(seq)) if p not in coding)
    return sequences, gtf, sites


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


def draw_sites(rng):
    """(class, derived count among the 40 chromosomes) of every written site."""
    neutral_x, neutral_w = frequency_weights(0.0)
    neutral_mass = sum(neutral_w)
    sites = []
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
    return sites


def main():
    rng = random.Random(SEED)
    thinning = random.Random(SEED + 1)
    here = os.path.dirname(os.path.abspath(__file__))
    sequences, gtf, positions = make_reference(rng)
    # An index of the previous reference would no longer match it.
    index = os.path.join(here, "reference.fa.fai")
    if os.path.exists(index):
        os.remove(index)
    with open(os.path.join(here, "reference.fa"), "w") as f:
        for chrom in CHROMOSOMES:
            f.write(">%s simulated\n" % chrom)
            seq = sequences[chrom]
            for i in range(0, len(seq), 60):
                f.write(seq[i:i + 60] + "\n")
    with open(os.path.join(here, "annotation.gtf"), "w") as f:
        f.write("# simulated by examples/vcf/simulate.py seed %d\n" % SEED)
        for line in gtf:
            f.write("\t".join(str(x) for x in line) + "\n")

    # The neutral class is thinned to the selected class's rate per site.
    keep_neutral = len(positions["4"]) / len(positions["0"])
    sites = draw_sites(rng)
    # Each site gets a position of its class, none used twice.
    pools = {"neutral": positions["4"], "selected": positions["0"], "noncoding": positions["noncoding"]}
    for pool in pools.values():
        rng.shuffle(pool)
    records = []
    for n, (cls, k) in enumerate(sites):
        unclassed = n % 60 == 23   # in neither class
        pool = pools["noncoding" if unclassed else cls]
        if not pool:
            raise SystemExit("not enough %s positions in the reference" % cls)
        chrom, pos = pool.pop()
        records.append((CHROMOSOMES.index(chrom), pos, n, cls, k, unclassed))
    records.sort()

    with open(os.path.join(here, "example.vcf"), "w") as f:
        def out(fields):
            f.write("\t".join(fields) + "\n")
        f.write("##fileformat=VCFv4.2\n")
        f.write("##source=examples/vcf/simulate.py seed %d\n" % SEED)
        for chrom in CHROMOSOMES:
            f.write("##contig=<ID=%s,length=%d>\n" % (chrom, len(sequences[chrom])))
        f.write('##INFO=<ID=AA,Number=1,Type=String,Description="Ancestral allele">\n')
        f.write('##INFO=<ID=CLASS,Number=1,Type=String,Description="Site class: neutral or selected">\n')
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        out(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] +
            ["S%02d" % (i + 1) for i in range(SAMPLES)])
        for c, pos, n, cls, k, unclassed in records:
            seq = sequences[CHROMOSOMES[c]]
            ref = seq[pos]
            other = rng.choice([b for b in BASES if b != ref])
            # A third of the sites carry the derived allele as REF.
            ref_is_derived = rng.random() < 1 / 3
            ancestral = other if ref_is_derived else ref
            alt = other
            carriers = set(rng.sample(range(2 * SAMPLES), k))
            info = "AA=%s;CLASS=%s" % (ancestral, cls)
            if n % 60 == 7:
                info = "AA=.;CLASS=%s" % cls          # ancestral allele unknown
            elif unclassed:
                info = "AA=%s" % ancestral
            if n % 90 == 41:
                alt = alt + "," + rng.choice([b for b in BASES if b not in (ref, other)])  # multi-allelic
            if n % 90 == 67 and pos + 1 < len(seq):
                ref, alt = seq[pos:pos + 2], ref       # an indel (a deletion)
            gts = []
            for s in range(SAMPLES):
                alleles = []
                for chromosome in (2 * s, 2 * s + 1):
                    derived_here = chromosome in carriers
                    alleles.append("1" if derived_here != ref_is_derived else "0")
                gt = "/".join(alleles)
                if rng.random() < MISSING:
                    gt = "./."
                gts.append(gt)
            # Every draw of the record is made before the thinning, so the
            # records after it are the same with or without it.
            if cls == "neutral" and not unclassed and thinning.random() >= keep_neutral:
                continue
            out([CHROMOSOMES[c], str(pos + 1), ".", ref, alt, ".", "PASS", info, "GT"] + gts)


if __name__ == "__main__":
    main()
