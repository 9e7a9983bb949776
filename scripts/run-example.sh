#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the bundled example
# fit. The result file is written to results/example-fit.txt.
# Then takes the bundled reference and annotation (examples/vcf) to 0-fold and
# 4-fold site classes, the bundled VCF to spectra of those classes, fits them,
# and writes the report and the figure: results/vcf-report.txt and
# results/vcf-figure.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DDFESCAN_TESTS=OFF -DDFESCAN_BENCH=OFF
mkdir -p results
ex=examples/fit
build/dfescan --surface results/example-fit.surface.tsv "$ex/settings.txt" results/example-fit.txt \
    "$ex/selected.sfs" "$ex/neutral.sfs" > results/example-fit.log 2> results/example-fit.stderr
tail -n 4 results/example-fit.log
echo "Result file: $root/results/example-fit.txt (progress log: results/example-fit.log)"
# Its likelihood surface gives the profile and interval of every searched
# parameter; two other fits of the same data (examples/compare) are then
# compared with it.
build/dfescan-report "$ex/settings.txt" results/example-fit.txt --observed "$ex/selected.sfs" \
    --surface results/example-fit.surface.tsv --tsv results/example-fit-report.tsv \
    > results/example-fit-report.txt
build/dfescan-plot results/example-fit-report.tsv results/example-fit-figure.png
sed -n '/^Profile likelihood/,$p' results/example-fit-report.txt
echo "Report: $root/results/example-fit-report.txt, figure: $root/results/example-fit-figure.png"

# The same data fitted with two other distributions, compared with the fit above.
cx=examples/compare
for fit in two-masses gamma-shape-0.4; do
    build/dfescan "$cx/$fit.txt" "results/compare-$fit.txt" "$ex/selected.sfs" "$ex/neutral.sfs" \
        > "results/compare-$fit.log" 2> "results/compare-$fit.stderr"
done
build/dfescan-report --compare "$ex/settings.txt" results/example-fit.txt \
    "$cx/two-masses.txt" results/compare-two-masses.txt \
    "$cx/gamma-shape-0.4.txt" results/compare-gamma-shape-0.4.txt | tee results/compare.txt

# From the reference, its annotation and the VCF to a figure.
vx=examples/vcf
build/dfescan-sfs sites --fasta "$vx/reference.fa" --gtf "$vx/annotation.gtf" --out results/sites \
    2> results/sites.log
build/dfescan-sfs vcf --vcf "$vx/example.vcf" --n 20 \
    --neutral-bed results/sites.4fold.bed --selected-bed results/sites.0fold.bed \
    --out results/vcf 2> results/vcf-sfs.log
build/dfescan --surface results/vcf-fit.surface.tsv "$vx/settings.txt" results/vcf-fit.txt \
    results/vcf.selected.sfs results/vcf.neutral.sfs > results/vcf-fit.log 2> results/vcf-fit.stderr
build/dfescan-report "$vx/settings.txt" results/vcf-fit.txt --observed results/vcf.selected.sfs \
    --surface results/vcf-fit.surface.tsv --tsv results/vcf-report.tsv > results/vcf-report.txt
build/dfescan-plot results/vcf-report.tsv results/vcf-figure.png
sed -n '/^Share of new mutations/,/^$/p' results/vcf-report.txt
# The profiles of the VCF fit: the simulation's shape 0.3 and scale 40 lie in the intervals.
sed -n '/^Profile likelihood/,$p' results/vcf-report.txt
echo "Report: $root/results/vcf-report.txt, figure: $root/results/vcf-figure.png (site classes: results/sites.*, spectra: results/vcf.*.sfs)"
