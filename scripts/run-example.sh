#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the bundled example
# fit. The result file is written to results/example-fit.txt.
# Then runs the study of examples/vcf: the bundled reference and annotation to
# 0-fold and 4-fold site classes, the bundled VCF to the spectra of those
# classes and their numbers of sites, one fit to both spectra
# (--neutral-data), the report and the figure: results/vcf-report.txt and
# results/vcf-figure.png; then a block bootstrap of the fit of the selected
# spectrum, results/vcf-boot-report.txt.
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

# The study: from the reference, its annotation and the VCF to site classes,
# the two spectra and the numbers of sites, one fit of the demography, the
# distribution and theta to both spectra, the report and the figure.
vx=examples/vcf
build/dfescan-sfs sites --fasta "$vx/reference.fa" --gtf "$vx/annotation.gtf" --out results/sites \
    2> results/sites.log
build/dfescan-sfs vcf --vcf "$vx/example.vcf" --n 20 \
    --neutral-bed results/sites.4fold.bed --selected-bed results/sites.0fold.bed \
    --out results/vcf --bootstrap-blocks 5000 --replicates 100 --seed 1 2> results/vcf-sfs.log
# results/vcf.sites holds "selected = L_SELECTED" and "neutral = L_NEUTRAL".
l_selected=$(sed -n 's/^selected = //p' results/vcf.sites)
l_neutral=$(sed -n 's/^neutral = //p' results/vcf.sites)
build/dfescan --neutral-data "$l_selected" "$l_neutral" --surface results/vcf-fit.surface.tsv \
    "$vx/study.txt" results/vcf-fit.txt results/vcf.selected.sfs results/vcf.neutral.sfs \
    > results/vcf-fit.log 2> results/vcf-fit.stderr
build/dfescan-report "$vx/study.txt" results/vcf-fit.txt --observed results/vcf.selected.sfs \
    --neutral results/vcf.neutral.sfs --surface results/vcf-fit.surface.tsv \
    --tsv results/vcf-report.tsv > results/vcf-report.txt
build/dfescan-plot results/vcf-report.tsv results/vcf-figure.png
sed -n '/^Share of new mutations/,/^$/p' results/vcf-report.txt
sed -n '/^Two spectra/,/^Neutral spectrum/p' results/vcf-report.txt | sed '$d'
# The profiles of the study: the simulation's constant size, shape 0.3 and
# scale 40 lie in the intervals.
sed -n '/^Profile likelihood/,$p' results/vcf-report.txt
echo "Report: $root/results/vcf-report.txt, figure: $root/results/vcf-figure.png (site classes: results/sites.*, spectra and site numbers: results/vcf.*)"

# A block bootstrap of the fit of the selected spectrum (settings.txt as
# run type 3) over the replicate spectra of 5 kb blocks written above.
build/dfescan --replicates results/vcf.boot.selected.sfs "$vx/bootstrap.txt" results/vcf-boot.txt \
    results/vcf.selected.sfs results/vcf.neutral.sfs > results/vcf-boot.log 2> results/vcf-boot.stderr
build/dfescan-report "$vx/bootstrap.txt" results/vcf-boot.txt --observed results/vcf.selected.sfs \
    > results/vcf-boot-report.txt
sed -n '/^Fitted parameters/,/^$/p' results/vcf-boot-report.txt
echo "Block bootstrap: $root/results/vcf-boot-report.txt (replicates: results/vcf.boot.*)"
