#!/usr/bin/env bash
# kill -9 at random instants during the real saves of the account store, then a check of what is left.
#
#   bench/robustness/kill_loop.sh [KILLS] [ACCOUNTS...]
#
# For each store size (default 5, 5400 and 54000 accounts: files of about 1 KB, 1 MB and 10 MB), KILLS times
# (default 2000): starts store_kill_driver writing, waits for its first save request and a random 0-300 ms
# more, kills it with SIGKILL, lists the temporaries left in the folder, then runs the driver's check (which
# opens the store as the app does). A kill fails the run when the file is torn or unreadable, when it holds
# neither the last save asked for nor the one before (the driver waits for each save to finish before asking
# for the next), when it went back to an older save, or when anything but accounts.json is left in the folder
# after the check. Builds the driver first (in build/, or VELMAR_BUILD_DIR). Exits 1 when any check failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${VELMAR_BUILD_DIR:-$ROOT/build}
KILLS=${1:-2000}
shift $(($# > 0 ? 1 : 0))
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(5 5400 54000)

if ! [[ $KILLS =~ ^[0-9]+$ ]] || [ "$KILLS" -lt 1 ]; then
    echo "usage: $0 [KILLS] [ACCOUNTS...]" >&2
    exit 2
fi
for n in "${SIZES[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 2 ]; then
        echo "every store size must be 2 accounts or more, not '$n'" >&2
        exit 2
    fi
done

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DVELMAR_BUILD_BENCH=ON || exit 2
fi
cmake --build "$BUILD_DIR" --target store_kill_driver --parallel 2 >/dev/null || {
    echo "FAIL: store_kill_driver does not build (cmake --build $BUILD_DIR --target store_kill_driver)" >&2
    exit 2
}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmar-kill-loop.XXXXXX")
# A copy, so that a rebuild in the build folder while this runs cannot pull the program away.
DRIVER=$WORK/store_kill_driver
cp "$BUILD_DIR/bench/store_kill_driver" "$DRIVER" || exit 2
DRIVER_PID=
cleanup() {
    [ -n "$DRIVER_PID" ] && kill -9 "$DRIVER_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
summary=()

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for n in "${SIZES[@]}"; do
    store=$WORK/store-$n
    out=$WORK/driver-$n.out
    mkdir -p "$store"
    kills=0 torn=0 lost=0 seen=0 kills_with_leftovers=0 after=0 no_start=0
    previous=0
    started_at=$SECONDS
    echo "store of $n accounts: $KILLS kills"
    for ((i = 1; i <= KILLS; i++)); do
        : >"$out"
        "$DRIVER" write "$store" "$n" >"$out" 2>"$out.err" &
        DRIVER_PID=$!
        # The first generation number is printed once the store is open and the saves begin.
        waited=0
        while [ ! -s "$out" ] && kill -0 "$DRIVER_PID" 2>/dev/null && [ $waited -lt 6000 ]; do
            sleep 0.005
            waited=$((waited + 1))
        done
        if [ ! -s "$out" ]; then
            fail "[$n accounts, kill $i] the driver asked for no save: $(head -c 500 "$out.err")"
            no_start=$((no_start + 1))
            kill -9 "$DRIVER_PID" 2>/dev/null
            wait "$DRIVER_PID" 2>/dev/null
            DRIVER_PID=
            break
        fi
        sleep "0.$(printf '%03d' $((RANDOM % 301)))"
        kill -9 "$DRIVER_PID" 2>/dev/null
        wait "$DRIVER_PID" 2>/dev/null
        status=$?
        DRIVER_PID=
        kills=$((kills + 1))
        if [ $status -ne 137 ]; then
            fail "[$n accounts, kill $i] the driver ended by itself (status $status): $(head -c 500 "$out.err")"
        fi
        last_asked=$(tail -n 1 "$out")

        leftovers=$(find "$store" -mindepth 1 -maxdepth 1 ! -name accounts.json | wc -l)
        seen=$((seen + leftovers))
        [ "$leftovers" -gt 0 ] && kills_with_leftovers=$((kills_with_leftovers + 1))

        verdict=$("$DRIVER" check "$store" "$n" 2>&1)
        check_status=$?
        if [ $check_status -ne 0 ] && [ $check_status -ne 1 ]; then
            fail "[$n accounts, kill $i] the check did not run (status $check_status): $verdict"
            break
        elif [ $check_status -eq 1 ]; then
            torn=$((torn + 1))
            fail "[$n accounts, kill $i] torn or unreadable store: $verdict"
            keep=${TMPDIR:-/tmp}/velmar-kill-loop-torn-$n-$i
            cp -a "$store" "$keep" && echo "  the folder is kept in $keep" >&2
            rm -rf "$store" && mkdir -p "$store"
            previous=0
        else
            generation=${verdict##* }
            if [ "$generation" -lt "$previous" ]; then
                lost=$((lost + 1))
                fail "[$n accounts, kill $i] the store went back from generation $previous to $generation"
            elif [ "$generation" -ne "$last_asked" ] && [ "$generation" -ne $((last_asked - 1)) ]; then
                lost=$((lost + 1))
                fail "[$n accounts, kill $i] the store holds generation $generation; the last asked for was $last_asked"
            fi
            previous=$generation
        fi

        remaining=$(cd "$store" && ls -A | grep -vx accounts.json)
        if [ -n "$remaining" ]; then
            after=$((after + $(printf '%s\n' "$remaining" | wc -l)))
            fail "[$n accounts, kill $i] left in the folder after reopening: $(printf '%s ' $remaining)"
            find "$store" -mindepth 1 -maxdepth 1 ! -name accounts.json -exec rm -rf {} +
        fi
        if ((i % 100 == 0)); then
            echo "  $i kills, generation $previous, $((SECONDS - started_at)) s"
        fi
    done
    bytes=$(stat -c %s "$store/accounts.json" 2>/dev/null || echo 0)
    summary+=("$(printf '%9s %8s %10s %6s %6s %6s %8s %12s %9s' "$n" "$bytes" "$previous" "$kills" "$torn" \
        "$lost" "$seen" "$kills_with_leftovers" "$after")")
done

echo
echo "kill -9 during saves: torn, lost and left-after must be 0; leftovers seen are the temporaries of"
echo "interrupted saves found before reopening (left: temporaries; kills: kills that left any)"
printf '%9s %8s %10s %6s %6s %6s %8s %12s %9s\n' accounts bytes generation kills torn lost left "left kills" \
    left-after
printf '%s\n' "${summary[@]}"
if [ $failures -gt 0 ]; then
    echo "FAIL: $failures check(s) failed" >&2
    exit 1
fi
echo "PASS"
