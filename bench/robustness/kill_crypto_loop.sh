#!/usr/bin/env bash
# kill -9 at random instants during the real velmar encrypt, decrypt and change-password, then a check of the store.
#
#   bench/robustness/kill_crypto_loop.sh [KILLS] [ACCOUNTS]
#
# On a store of ACCOUNTS accounts (default 20000: a file of about 4 MB), KILLS times (default 500: about 20
# minutes): runs the command the store's state calls for (plain: encrypt; encrypted: decrypt or change-password, at
# random) with --password-stdin, kills it with SIGKILL after a random time up to one and a half times its last
# whole run, then runs store_crypto_check, which opens the store as the app does. A kill fails the run when the
# file is torn, when it is neither the old store nor the new one (the plain file byte for byte, or the same
# accounts under the old or the new password), when a command that was not killed failed, or when anything but
# accounts.json is left after the open. Builds velmar and the check first (in build/, or VELMAR_BUILD_DIR, which
# needs -DVELMAR_BUILD_BENCH=ON). Exits 1 when a check failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${VELMAR_BUILD_DIR:-$ROOT/build}
KILLS=${1:-500}
ACCOUNTS=${2:-20000}

if ! [[ $KILLS =~ ^[0-9]+$ ]] || [ "$KILLS" -lt 1 ] || ! [[ $ACCOUNTS =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [KILLS] [ACCOUNTS]" >&2
    exit 2
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DVELMAR_BUILD_BENCH=ON || exit 2
fi
cmake --build "$BUILD_DIR" --target velmar store_crypto_check --parallel 2 >/dev/null || {
    echo "FAIL: velmar or store_crypto_check does not build (cmake --build $BUILD_DIR --target store_crypto_check)" >&2
    exit 2
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmar-kill-crypto.XXXXXX")
# Copies, so that a rebuild in the build folder while this runs cannot pull the programs away.
mkdir -p "$WORK/bin" "$WORK/home" "$WORK/data/velmar" "$WORK/run" "$WORK/tmp"
chmod 700 "$WORK/run"
cp "$BUILD_DIR/src/velmar" "$BUILD_DIR/bench/store_crypto_check" "$WORK/bin/" || exit 2
VELMAR=$WORK/bin/velmar
CHECK=$WORK/bin/store_crypto_check
STORE_DIR=$WORK/data/velmar
export HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/home/.config XDG_RUNTIME_DIR=$WORK/run
export TMPDIR=$WORK/tmp LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
VELMAR_PID=
cleanup() {
    [ -n "$VELMAR_PID" ] && kill -9 "$VELMAR_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$CHECK" seed "$STORE_DIR" "$ACCOUNTS" || exit 2
PLAIN=$WORK/plain.json
cp "$STORE_DIR/accounts.json" "$PLAIN"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

declare -A last_run=([encrypt]=1500 [decrypt]=1500 [change-password]=2000)
declare -A runs=() killed=() finished=()
password=
leftovers_seen=0 moved_on=0
started_at=$SECONDS
echo "store of $ACCOUNTS accounts ($(stat -c %s "$PLAIN") bytes): $KILLS kills"
for ((i = 1; i <= KILLS; i++)); do
    new_password="password $i"
    if [ -z "$password" ]; then
        command=encrypt input="$new_password"$'\n'
    elif ((RANDOM % 2)); then
        command=decrypt input="$password"$'\n' new_password=
    else
        command=change-password input="$password"$'\n'"$new_password"$'\n'
    fi
    runs[$command]=$((${runs[$command]:-0} + 1))

    begun=$(now_ms)
    printf '%s' "$input" | "$VELMAR" "$command" --password-stdin >"$WORK/out" 2>"$WORK/err" &
    VELMAR_PID=$!
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (last_run[$command] * 3 / 2 + 1)))
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -9 "$VELMAR_PID" 2>/dev/null
    wait "$VELMAR_PID" 2>/dev/null
    status=$?
    VELMAR_PID=
    if [ $status -eq 137 ]; then
        killed[$command]=$((${killed[$command]:-0} + 1))
    elif [ $status -eq 0 ]; then
        finished[$command]=$((${finished[$command]:-0} + 1))
        last_run[$command]=$(($(now_ms) - begun))
    else
        fail "[kill $i, $command] ended by itself with status $status: $(head -c 500 "$WORK/err")"
    fi

    left=$(find "$STORE_DIR" -mindepth 1 -maxdepth 1 ! -name accounts.json | wc -l)
    leftovers_seen=$((leftovers_seen + left))
    if [ -n "$password" ]; then
        verdict=$("$CHECK" check "$STORE_DIR" "$PLAIN" "$password" ${new_password:+"$new_password"} 2>&1)
    else
        verdict=$("$CHECK" check "$STORE_DIR" "$PLAIN" "$new_password" 2>&1)
    fi
    check_status=$?
    if [ $check_status -ne 0 ]; then
        fail "[kill $i, $command] $verdict"
        break
    fi
    # What the store is now: the old one or the new one, nothing else.
    case "$verdict" in
    plain) now= ;;
    "password 1") if [ -n "$password" ]; then now=$password; else now=$new_password; fi ;;
    "password 2") now=$new_password ;;
    *) fail "[kill $i, $command] unexpected check: $verdict"; break ;;
    esac
    if [ "$now" != "$password" ] && [ "$now" != "$new_password" ]; then
        fail "[kill $i, $command] the store is neither the old one nor the new one"
    fi
    [ "$now" != "$password" ] && moved_on=$((moved_on + 1))
    password=$now
    if ((i % 50 == 0)); then
        echo "  $i kills, $((SECONDS - started_at)) s"
    fi
done

echo
echo "kill -9 during the store commands: every check must pass; 'left' counts the temporaries of interrupted"
echo "writes found before the next open (which removes them), 'moved on' the runs after which the store was new"
printf '%16s %6s %7s %9s\n' command runs killed finished
for command in encrypt decrypt change-password; do
    printf '%16s %6s %7s %9s\n' "$command" "${runs[$command]:-0}" "${killed[$command]:-0}" "${finished[$command]:-0}"
done
echo "left: $leftovers_seen, moved on: $moved_on, $((SECONDS - started_at)) s"
if [ $failures -gt 0 ]; then
    echo "FAIL: $failures check(s) failed" >&2
    exit 1
fi
echo "PASS"
