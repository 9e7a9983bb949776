#!/usr/bin/env bash
# Runs stopped by SIGKILL resume from their checkpoint to the bytes of an
# uninterrupted run; checkpoints of another run are refused untouched; a
# record cut off by the kill is recomputed quietly and a damaged one with a
# warning.
# Usage: checkpoint_test.sh DFESCAN CHECKPOINT_STOPPER DATA_DIR
set -u
bin=$(realpath "$1")
stopper=$(realpath "$2")
data=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data"/* "$work"/
cd "$work" || exit 1
fail=0
failed() { echo "FAIL: $*"; fail=1; }
# The stopper, whose SIGKILL is expected (run as a background job, so that
# the shell does not report it).
stopped() { "$stopper" "$@" >/dev/null 2>&1 & wait $! 2>/dev/null; }
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }

# Case name, then the arguments of the run (out.txt is its output file,
# grid.txt its output grid file when it writes one, surf.tsv its likelihood
# surface: the rows of the points replayed from the checkpoint come from it).
# A bootstrap at fixed demography keeps one record per resample, with the
# spectra it added to the cache that the later resamples read (the grid file
# holds them all, in the order they were computed); with --refine each
# resample's refine is one more record, with the spectra it added. Over a
# searched demography each outer evaluation of a resample's refine is a
# record after the resample's grid points.
# rows.txt is a grid of one
# coefficient per point, three rows of TAU, which the two worker processes
# of --threads 2 take in pieces, handing the solver's run on (three take a
# row each).
cases=("search|search.txt out.txt snp.txt grid.txt neut.txt"
       "bootstrap|--surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "misid|--misid 0 0.2 4 --surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "neutral-data|--neutral-data 3 2 --surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "fixed-demography|--surface surf.tsv fixed-bootstrap.txt out.txt snp.txt grid.txt neut.txt"
       "fixed-refine|--refine --surface surf.tsv fixed-bootstrap.txt out.txt snp.txt grid.txt neut.txt"
       "refine|--refine --surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "rows|rows.txt out.txt snp.txt grid.txt neut.txt")

# same LABEL REF_DIR: the outputs of the last run match those in REF_DIR.
same() {
    for f in stdout out.txt grid.txt surf.tsv; do
        [ -f "$2/$f" ] || continue
        cmp -s <(norm "$2/$f") <(norm "$f") || failed "$1: $f differs from the uninterrupted run"
    done
}

for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a args <<<"${c#*|}"
    mkdir -p "ref-$name"
    rm -f grid.txt surf.tsv
    "$bin" --threads 1 "${args[@]}" >stdout 2>stderr || failed "$name: reference run failed"
    cp stdout stderr out.txt "ref-$name"/
    [ -f grid.txt ] && mv grid.txt "ref-$name"/
    [ -f surf.tsv ] && mv surf.tsv "ref-$name"/
    records=$(grep -c 'LL=' stdout)

    # Killed after the k-th record, resumed (with other thread counts).
    for k in 1 2 5; do
        rm -f ck out.txt grid.txt surf.tsv surf.tsv.partial
        stopped $k --threads 2 --checkpoint ck "${args[@]}"
        rc=$?
        [ $rc -eq 137 ] || failed "$name: the run stopped after record $k gave status $rc"
        "$bin" --checkpoint ck --threads 3 "${args[@]}" >stdout 2>stderr ||
            failed "$name k=$k: the resumed run failed"
        same "$name k=$k" "ref-$name"
        cmp -s stderr "ref-$name/stderr" || failed "$name k=$k: standard error differs"
    done

    # Killed twice, then resumed; then run again on the finished checkpoint.
    rm -f ck
    stopped 2 --checkpoint ck "${args[@]}"
    stopped 1 --checkpoint ck "${args[@]}"
    "$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "$name: resume after two kills failed"
    same "$name, two kills" "ref-$name"
    cp ck "ck-$name"
    "$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "$name: rerun of a finished checkpoint failed"
    same "$name, finished checkpoint" "ref-$name"
    cmp -s ck "ck-$name" || failed "$name: a run that replays every record changed its checkpoint"
    [ "$records" -gt 0 ] || failed "$name: no progress line in the reference"
done

# The refine's outer search over the demography: each outer evaluation is a
# record after the 12 grid points, so a run killed during the outer search
# replays the grid and the evaluations it kept and computes the rest to the
# uninterrupted bytes (the output grid file holds the refined demography's
# spectra).
args=(--refine --surface surf.tsv refine.txt out.txt snp.txt grid.txt neut.txt)
mkdir -p ref-outer
rm -f grid.txt surf.tsv
"$bin" --threads 1 "${args[@]}" >stdout 2>stderr || failed "outer: reference run failed"
cp stdout stderr out.txt "ref-outer"/ && mv grid.txt surf.tsv ref-outer/
grep -q '^refine: outer evaluation 14 ' ref-outer/stdout || failed "outer: fewer outer evaluations than the kills need"
grep -q '^refined OMEGA = ' ref-outer/out.txt || failed "outer: no refined block"
for k in 5 14 21; do
    rm -f ck out.txt grid.txt surf.tsv surf.tsv.partial
    stopped $k --threads 2 --checkpoint ck "${args[@]}"
    rc=$?
    [ $rc -eq 137 ] || failed "outer: the run stopped after record $k gave status $rc"
    "$bin" --checkpoint ck --threads 3 "${args[@]}" >stdout 2>stderr || failed "outer k=$k: the resumed run failed"
    same "outer k=$k" ref-outer
    cmp -s stderr ref-outer/stderr || failed "outer k=$k: standard error differs"
done
cp ck ck-outer
"$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "outer: rerun of a finished checkpoint failed"
same "outer, finished checkpoint" ref-outer
cmp -s ck ck-outer || failed "outer: a run that replays every record changed its checkpoint"

# A real SIGKILL at a random moment of the search.
read -r -a args <<<"${cases[0]#*|}"
rm -f ck
"$bin" --threads 1 --checkpoint ck "${args[@]}" >/dev/null 2>&1 &
pid=$!
sleep "0.$(( RANDOM % 15 ))"
kill -9 $pid 2>/dev/null
wait $pid 2>/dev/null
"$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "resume after a random kill failed"
same "random kill" ref-search

# The last record cut off: recomputed without a word.
cp ck-search ck
python3 -c "import os,sys; os.truncate(sys.argv[1], os.path.getsize(sys.argv[1]) - 7)" ck
"$bin" --checkpoint ck "${args[@]}" >stdout 2>stderr || failed "resume after a cut-off record failed"
same "cut-off record" ref-search
cmp -s stderr ref-search/stderr || failed "cut-off record: standard error differs"
cmp -s ck ck-search || failed "cut-off record: the checkpoint was not completed"

# A header cut off while it was written: written again.
cp ck-search ck
python3 -c "import os,sys; os.truncate(sys.argv[1], 30)" ck
"$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "resume after a cut-off header failed"
same "cut-off header" ref-search
cmp -s ck ck-search || failed "cut-off header: the checkpoint was not rebuilt"

# A damaged byte in the second record: a warning, and the file cut there.
cp ck-search ck
python3 - ck <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = b.index(b'end\n') + 4
at += 32 + struct.unpack('<Q', b[at:at + 8])[0]   # past the first record
b[at + 32 + 30] ^= 0x20
open(sys.argv[1], 'wb').write(b)
PY
"$bin" --checkpoint ck "${args[@]}" >stdout 2>stderr || failed "resume after a damaged record failed"
same "damaged record" ref-search
grep -q "record 2 is damaged" stderr || failed "damaged record: no warning naming record 2"
cmp -s ck ck-search || failed "damaged record: the checkpoint was not rebuilt"

# Another run's checkpoint is refused, named and left as it is, and so is
# the output file the command line names (its second argument).
refused() {  # label, expected text, then the command line
    local label=$1 want=$2
    shift 2
    cp ck-search ck
    printf 'an earlier output\n' >"$2"
    "$bin" --checkpoint ck "$@" >stdout 2>/dev/null
    rc=$?
    [ $rc -eq 1 ] || failed "$label: status $rc, expected 1"
    grep -q "$want" stdout || failed "$label: no message '$want'"
    cmp -s ck ck-search || failed "$label: the checkpoint was changed"
    [ "$(cat "$2")" = "an earlier output" ] || failed "$label: the output file was changed"
}
sed 's/THETA = 200/THETA = 201/' search.txt >other.txt
cp search.txt saved.txt && cp other.txt search.txt
refused "changed settings" "other contents of the settings file search.txt" "${args[@]}"
cp saved.txt search.txt
{ cat snp.txt; echo 1; } >snp2.txt
cp snp.txt saved-snp.txt && cp snp2.txt snp.txt
refused "changed SNP file" "other contents of the SNP file snp.txt" "${args[@]}"
cp saved-snp.txt snp.txt
refused "other command line" 'another command line: it has "out.txt" where this one has "out2.txt"' \
    search.txt out2.txt snp.txt grid.txt neut.txt
cp ck-search ck
"$bin" --checkpoint ck --accurate "${args[@]}" >stdout 2>/dev/null
grep -q 'another command line: it has "search.txt" where this one has "--accurate"' stdout ||
    failed "an option more: no message naming the word"
cmp -s ck ck-search || failed "an option more: the checkpoint was changed"
# A damaged digest in the header is damage, not another input.
cp ck-search ck-good
sed -i '0,/^file settings/s/^\(file settings [0-9]* \)./\1x/' ck-search
refused "damaged header" "has a damaged header" "${args[@]}"
# A checkpoint of the previous format is refused: it cannot be resumed.
cp ck-good ck-search
sed -i 's/^format 2$/format 1/' ck-search
refused "earlier format" "was written in checkpoint format 1, which this version" "${args[@]}"
printf 'not a checkpoint\n' >ck-search
refused "foreign file" "is not a checkpoint file" "${args[@]}"
cp ck-good ck-search

# An input missing on resume is reported as missing (the run's own
# message), and the checkpoint is left as it is.
cp ck-search ck
mv snp.txt snp-away.txt
"$bin" --checkpoint ck "${args[@]}" >stdout 2>/dev/null
rc=$?
mv snp-away.txt snp.txt
[ $rc -eq 1 ] || failed "missing SNP file: status $rc, expected 1"
grep -q "other contents" stdout && failed "missing SNP file: reported as other contents"
cmp -s ck ck-search || failed "missing SNP file: the checkpoint was changed"

# The checkpoint of an accurate run names the version of its numerics; one of
# other numerics (here the previous one, 2; its header otherwise whole, with
# its check line made anew) is refused and left as it is.
rm -f ck
"$bin" --accurate --checkpoint ck "${args[@]}" >stdout 2>/dev/null || failed "accurate run failed"
python3 - ck ck-old <<'PY' || failed "accurate checkpoint: no numerics line"
import sys
b = open(sys.argv[1], 'rb').read()
at = b.find(b'\nnumerics accurate ')
if at < 0:
    sys.exit(1)
b = b[:at + 1] + b'numerics accurate 2' + b[b.index(b'\n', at + 1):]
check = b.index(b'\ncheck ') + 1
h = 0xcbf29ce484222325
for byte in b[:check]:
    h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
b = b[:check + 6] + b'%016x' % h + b[check + 22:]
open(sys.argv[2], 'wb').write(b)
PY
cp ck-old ck
"$bin" --accurate --checkpoint ck "${args[@]}" >stdout 2>/dev/null
rc=$?
[ $rc -eq 1 ] || failed "earlier numerics: status $rc, expected 1"
grep -q "was not written by the numerics of this version of --accurate" stdout ||
    failed "earlier numerics: no message"
cmp -s ck ck-old || failed "earlier numerics: the checkpoint was changed"

# A checkpoint or surface file named like a file the run reads or writes is
# refused before anything is written, and that file is left as it was.
own_name() {  # label, option, its file, the file to keep
    local label=$1 option=$2 name=$3 keep=$4
    cp "$keep" kept
    rm -f ck
    "$bin" "$option" "$name" "${args[@]}" >stdout 2>/dev/null
    rc=$?
    [ $rc -eq 1 ] || failed "$label: status $rc, expected 1"
    grep -q "give it a name of its own" stdout || failed "$label: no message"
    cmp -s "$keep" kept || failed "$label: $keep was changed"
}
read -r -a args <<<"${cases[0]#*|}"
own_name "checkpoint named like the SNP file" --checkpoint snp.txt snp.txt
own_name "checkpoint through another path to the settings" --checkpoint ./search.txt search.txt
own_name "surface named like the neutral file" --surface neut.txt neut.txt
printf 'an earlier output\n' >out.txt
own_name "checkpoint named like the output file" --checkpoint out.txt out.txt

# Two runs on one checkpoint at once. The first pauses after its first
# record (STOPPER_PAUSE); the second, started meanwhile, is refused at once
# with a message naming the file, and the first then finishes with the bytes
# of an uninterrupted run. Both the same job twice and another job (other
# data) sharing the name, as an array job with a fixed name would.
paused() {  # waits at most 20 s for the stopper's pause file $1.paused
    for _ in $(seq 2000); do [ -e "$1.paused" ] && return 0; sleep 0.01; done
    return 1
}
read -r -a args <<<"${cases[0]#*|}"
sed 's/^/1/' snp.txt >snp-other.txt
for second in same other; do
    rm -f ck go go.paused out.txt grid.txt
    STOPPER_PAUSE=go "$stopper" 1 --checkpoint ck "${args[@]}" >stdout 2>stderr &
    first=$!
    paused go || failed "$second: the first run did not pause"
    other=("${args[@]}")
    [ $second = other ] && other[2]=snp-other.txt && other[1]=out-other.txt
    timeout 20 "$bin" --checkpoint ck "${other[@]}" >stdout2 2>/dev/null
    rc=$?
    [ $rc -eq 1 ] || failed "$second: the second run gave status $rc, expected 1"
    grep -q "^Error: checkpoint file ck is in use by another run" stdout2 ||
        failed "$second: no message naming the checkpoint in use"
    touch go
    wait $first || failed "$second: the first run failed"
    same "$second job beside" ref-search
done

other=(search.txt out-other.txt snp-other.txt grid.txt neut.txt)
# The same, one run held after it digested its inputs and before it opened
# the checkpoint, while another job (other data) creates the file and
# finishes: the held run then finds the other header and is refused.
rm -f ck go go.paused
STOPPER_PAUSE_AT_HEADER=go "$stopper" 0 --checkpoint ck "${args[@]}" >stdout 2>stderr &
first=$!
paused go || failed "held header: the run did not pause"
"$bin" --checkpoint ck "${other[@]}" >/dev/null 2>&1 || failed "held header: the other job failed"
cp ck ck-other
touch go
wait $first
rc=$?
[ $rc -eq 1 ] || failed "held header: status $rc, expected 1"
grep -q "^Error: checkpoint file ck was written for another command line" stdout ||
    failed "held header: no refusal"
cmp -s ck ck-other || failed "held header: the other job's checkpoint was changed"

# Records written under another header (the other job's, put behind this
# run's header as a file system without locks might let happen) are never
# replayed: they are damaged, and every point is computed.
python3 - ck-search ck-other ck <<'PY'
import sys
mine, theirs = (open(f, 'rb').read() for f in sys.argv[1:3])
cut = lambda b: b.index(b'\nend\n') + 5
open(sys.argv[3], 'wb').write(mine[:cut(mine)] + theirs[cut(theirs):])
PY
"$bin" --checkpoint ck "${args[@]}" >stdout 2>stderr || failed "foreign records: the run failed"
same "foreign records" ref-search
grep -q "record 1 is damaged" stderr || failed "foreign records: no warning naming record 1"
cmp -s ck ck-search || failed "foreign records: the checkpoint was not rebuilt"

# Two copies of the same records, one after the other, as two runs of the
# same job appending together leave them: replayed once, nothing computed.
python3 - ck-search ck <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
at = b.index(b'\nend\n') + 5
out = bytearray(b[:at])
while at < len(b):
    n = 32 + struct.unpack('<Q', b[at:at + 8])[0]
    out += b[at:at + n] * 2
    at += n
open(sys.argv[2], 'wb').write(out)
PY
cp ck ck-twice
"$bin" --checkpoint ck "${args[@]}" >stdout 2>stderr || failed "doubled records: the run failed"
same "doubled records" ref-search
cmp -s stderr ref-search/stderr || failed "doubled records: standard error differs"
cmp -s ck ck-twice || failed "doubled records: the checkpoint was changed"

# Two runs with one surface name: the second is refused without touching
# the first's rows.
read -r -a bargs <<<"${cases[1]#*|}"
rm -f ck go go.paused surf.tsv surf.tsv.partial out.txt
STOPPER_PAUSE=go "$stopper" 1 --checkpoint ck "${bargs[@]}" >stdout 2>stderr &
first=$!
paused go || failed "surface: the first run did not pause"
cp surf.tsv.partial partial-before
timeout 20 "$bin" --surface surf.tsv bootstrap.txt out-other.txt snp.txt neut.txt >stdout2 2>/dev/null
rc=$?
[ $rc -eq 1 ] || failed "surface: the second run gave status $rc, expected 1"
grep -q "^Error: surface file surf.tsv.partial is in use by another run" stdout2 ||
    failed "surface: no message naming the file in use"
cmp -s surf.tsv.partial partial-before || failed "surface: the second run changed the first's rows"
touch go
wait $first || failed "surface: the first run failed"
same "surface beside" ref-bootstrap

# Failed writes: status 1, a message on standard error naming the file and
# the reason, and the checkpoint keeps the points completed before, so that
# a resume gives the uninterrupted bytes. /dev/full fails every write; a
# file-size limit (SIGXFSZ ignored, so that the write fails instead) fails
# the checkpoint or the surface file once it has grown.
for c in "output file|Error: cannot write output file /dev/full: No space left on device|--checkpoint ck search.txt /dev/full snp.txt grid.txt neut.txt" \
         "standard output|Error: cannot write standard output: No space left on device|--checkpoint ck search.txt out.txt snp.txt grid.txt neut.txt"; do
    IFS='|' read -r label want rest <<<"$c"
    read -r -a a <<<"$rest"
    rm -f ck
    if [ "$label" = "standard output" ]; then
        "$bin" "${a[@]}" >/dev/full 2>stderr
    else
        "$bin" "${a[@]}" >stdout 2>stderr
    fi
    rc=$?
    [ $rc -eq 1 ] || failed "$label on a full disk: status $rc, expected 1"
    grep -q "^$want\$" stderr || failed "$label on a full disk: no message '$want'"
    [ -s ck ] || failed "$label on a full disk: no checkpoint kept"
done
"$bin" --help >/dev/full 2>stderr
rc=$?
[ $rc -eq 1 ] && grep -q "^Error: cannot write standard output: No space left on device$" stderr ||
    failed "--help on a full standard output: status $rc, or no message"
# The run that failed on standard output kept its first point: it resumes.
"$bin" --checkpoint ck "${args[@]}" >stdout 2>stderr || failed "resume after a full standard output failed"
same "resume after a full standard output" ref-search

# The limit is in KiB: below the checkpoint, the surface file (1.5 KiB) and
# standard output, above the output file.
for c in "checkpoint|2|Error: cannot write checkpoint file ck: File too large|--checkpoint ck ${cases[0]#*|}" \
         "surface|1|Error: cannot write surface file surf.tsv.partial: File too large|${cases[1]#*|}"; do
    IFS='|' read -r label limit want rest <<<"$c"
    read -r -a a <<<"$rest"
    rm -f ck surf.tsv surf.tsv.partial
    (trap '' XFSZ; ulimit -f "$limit"; exec "$bin" "${a[@]}" >/dev/null 2>stderr)
    rc=$?
    [ $rc -eq 1 ] || failed "$label past a size limit: status $rc, expected 1"
    grep -q "^$want\$" stderr || failed "$label past a size limit: no message '$want'"
    [ ! -e surf.tsv ] || failed "$label past a size limit: the surface file was renamed"
    [ ! -e surf.tsv.partial ] || ! awk -F '\t' 'NR == 1 { n = NF } NF != n' surf.tsv.partial | grep -q . ||
        failed "$label past a size limit: surf.tsv.partial holds a partial row"
    "$bin" "${a[@]}" >stdout 2>/dev/null || failed "$label: the resume failed"
    same "$label: resume after a size limit" "ref-$([ $label = surface ] && echo bootstrap || echo search)"
done

# An input grid file that does not exist yet (the first run of a chain that
# reuses its grid) is no reason to run without the checkpoint asked for.
sed 's/^input_grids = 0/input_grids = 1/; s/^output_grids = 1/output_grids = 0/' search.txt >ingrid.txt
rm -f ck no-such.grid
"$bin" --checkpoint ck ingrid.txt out.txt snp.txt no-such.grid neut.txt >stdout 2>/dev/null ||
    failed "missing input grid: the run failed"
[ -s ck ] || failed "missing input grid: no checkpoint was kept"

[ $fail -eq 0 ] && echo "PASS checkpoint resume"
exit $fail
