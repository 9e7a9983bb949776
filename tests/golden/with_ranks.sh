#!/usr/bin/env bash
# Runs dfescan-mpi (DFESCAN_MPI_BIN) under mpirun on DFESCAN_RANKS processes,
# with --threads DFESCAN_THREADS when that is set, for runners that take a
# plain binary. As root, Open MPI is told here that this is intended.
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
opts=()
[ -n "${DFESCAN_THREADS:-}" ] && opts=(--threads "$DFESCAN_THREADS")
exec mpirun --quiet --oversubscribe -np "$DFESCAN_RANKS" "$DFESCAN_MPI_BIN" "${opts[@]}" "$@"
