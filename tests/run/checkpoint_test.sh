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
cases=("search|search.txt out.txt snp.txt grid.txt neut.txt"
       "bootstrap|--surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "neutral-data|--neutral-data 3 2 --surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt")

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
at += 24 + struct.unpack('<Q', b[at:at + 8])[0]   # past the first record
b[at + 24 + 30] ^= 0x20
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
refused "other command line" "another command line" search.txt out2.txt snp.txt grid.txt neut.txt
printf 'not a checkpoint\n' >ck-search
refused "foreign file" "is not a checkpoint file" "${args[@]}"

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

[ $fail -eq 0 ] && echo "PASS checkpoint resume"
exit $fail
