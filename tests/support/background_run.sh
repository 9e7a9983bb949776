# Shell support for the tests that start a run in the background (its
# process id in $pid) and stop or watch it.

# Waits at most 60 seconds for the run; sets rc (999 when it had to be killed).
finish() {
    for _ in $(seq 600); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then
        kill -9 $pid
        rc=999
        wait $pid 2>/dev/null
    else
        wait $pid 2>/dev/null
        rc=$?
    fi
}
