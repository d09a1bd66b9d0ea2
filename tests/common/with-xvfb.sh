#!/usr/bin/env bash
# Runs a command under its own X server. The server picks a free display itself (-displayfd), so tests that run
# at the same time never race for one; the command starts only once the display answers. The server must not reset
# when its last client has gone (-noreset): after the check below, or between two programs of a test, a program
# that connects during the reset, which takes long on a busy machine, is turned away.
# Usage: with-xvfb.sh <command> [arguments...]
set -euo pipefail
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > "$work/log" 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
read -r number < "$work/display" || { echo "Xvfb did not start:"; cat "$work/log"; exit 1; }
export DISPLAY=":$number"
unset XAUTHORITY
for _ in $(seq 1 600); do
    xdpyinfo > /dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb ended:"; cat "$work/log"; exit 1; }
    sleep 0.1
done
xdpyinfo > /dev/null 2>&1 || { echo "display $DISPLAY never answered"; exit 1; }
status=0
"$@" || status=$?
exit "$status"
