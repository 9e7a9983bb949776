#!/usr/bin/env bash
# Runs the program named by DFESCAN_BIN with --threads DFESCAN_THREADS, for
# runners that take a plain binary.
exec "$DFESCAN_BIN" --threads "$DFESCAN_THREADS" "$@"
