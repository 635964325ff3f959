#!/usr/bin/env bash
# Starts the real app on hostile account stores and checks that it survives them and leaves them alone.
#
#   bench/robustness/hostile_files.sh [NAME...]
#
# For each file (all of them, or the NAMEs given): a fresh folder holds it as $XDG_DATA_HOME/velmar/accounts.json,
# the app (build/src/velmar, or VELMAR_BUILD_DIR) runs there headless (QT_QPA_PLATFORM=offscreen) for
# VELMAR_HOSTILE_SECONDS (3) and is then stopped with SIGTERM. A file passes when
#   - the app was still running when stopped: it ended by that SIGTERM, with no crash nor exit of its own;
#   - its peak memory stayed under VELMAR_HOSTILE_MAX_RSS_MB (500);
#   - the folder is exactly as it was: every file byte for byte (sha256), every link and folder, nothing added;
#   - the window drew its first frame in that time: the app did not hang at start
#     (VELMAR_HOSTILE_REQUIRE_FRAME=0 reports it only).
# The app also runs under a virtual memory limit of VELMAR_HOSTILE_VM_MB (3072), so that a file that makes it
# allocate without end fails here (as an abort) instead of filling the machine. The column "app said" (what the
# store log reported on loading) is for information. Builds the app first. Exits 1 when any file failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${VELMAR_BUILD_DIR:-$ROOT/build}
SECONDS_PER_FILE=${VELMAR_HOSTILE_SECONDS:-3}
MAX_RSS_MB=${VELMAR_HOSTILE_MAX_RSS_MB:-500}
VM_MB=${VELMAR_HOSTILE_VM_MB:-3072}
REQUIRE_FRAME=${VELMAR_HOSTILE_REQUIRE_FRAME:-1}

for tool in /usr/bin/time timeout sha256sum awk; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is missing (Debian: apt-get install time coreutils gawk)" >&2
        exit 2
    fi
done
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja || exit 2
fi
cmake --build "$BUILD_DIR" --target velmar --parallel 2 >/dev/null || {
    echo "FAIL: the app does not build (cmake --build $BUILD_DIR --target velmar)" >&2
    exit 2
}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmar-hostile.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# A copy, so that a rebuild in the build folder while this runs cannot pull the program away.
APP=$WORK/velmar
cp "$BUILD_DIR/src/velmar" "$APP" || exit 2
trap 'exit 130' INT TERM

# --- the files -----------------------------------------------------------------------------------------------

RECORD='{"name":"user@example.com","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30}'

# A store holding the given text as its list's contents.
store_of() { printf '{\n  "accounts": {\n    "list": [\n      %s\n    ]\n  }\n}\n' "$1"; }
# A record of the five fields, each FIELD=JSON argument replacing one field's JSON text.
record_with() {
    local name='"user@example.com"' issuer='"Example"' secret='"JBSWY3DPEHPK3PXP"' digits=6 period=30 pair
    for pair in "$@"; do
        printf -v "${pair%%=*}" '%s' "${pair#*=}"
    done
    printf '{"name":%s,"issuer":%s,"secret":%s,"digits":%s,"period":%s}' "$name" "$issuer" "$secret" "$digits" \
        "$period"
}
deep_open() { head -c "$1" /dev/zero | tr '\0' '['; }
deep_close() { head -c "$1" /dev/zero | tr '\0' ']'; }

# Each make_NAME writes the hostile accounts.json at $1 (its folder exists).
make_truncated() { store_of "$RECORD, $RECORD" | head -c 150 >"$1"; }
make_empty() { : >"$1"; }
make_blanks() { printf '  \n\t\n   \r\n' >"$1"; }
make_invalid_utf8() { store_of "$(record_with name=$'"bad \xff\xfe \xc3\x28 text"')" >"$1"; }
make_nul_byte() { { printf '{"accounts":{"list":[{"name":"a'; printf '\0'; printf 'b","issuer":"x","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30}]}}\n'; } >"$1"; }
make_escaped_nul() { store_of "$(record_with name='"before\u0000after"')" >"$1"; }
make_number_1e400() { store_of "$(record_with digits=1e400)" >"$1"; }
make_number_million_digits() { { printf '{"accounts":{"list":[{"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":1'; head -c 1000000 /dev/zero | tr '\0' '0'; printf ',"period":30}]}}\n'; } >"$1"; }
make_top_array() { printf '[%s]\n' "$RECORD" >"$1"; }
make_top_string() { printf '"accounts"\n' >"$1"; }
make_deep_in_list() { { printf '{"accounts":{"list":['; deep_open 100000; deep_close 100000; printf ']}}\n'; } >"$1"; }
make_deep_under_other_key() { { printf '{"accounts":{"list":[%s]},"other":' "$RECORD"; deep_open 100000; deep_close 100000; printf '}\n'; } >"$1"; }
make_deep_objects() { { printf '{"accounts":{"list":[%s]},"other":' "$RECORD"; yes '{"a":' | head -n 100000 | tr -d '\n'; printf '1'; head -c 100000 /dev/zero | tr '\0' '}'; printf '}\n'; } >"$1"; }
make_trailing_garbage() { { store_of "$RECORD"; printf '}{"more":1}\n'; } >"$1"; }
make_duplicate_keys() { printf '{"accounts":{"list":[%s]},"accounts":{"list":[%s,%s]}}\n' "$RECORD" "$RECORD" "$RECORD" >"$1"; }
make_lone_surrogate() { store_of "$(record_with name='"\ud800"')" >"$1"; }
make_bom() { { printf '\xef\xbb\xbf'; store_of "$RECORD"; } >"$1"; }
make_store_50mb() {
    awk 'BEGIN {
        printf "{\n  \"accounts\": {\n    \"list\": [\n";
        for (i = 0; i < 270000; i++) {
            printf "%s      {\n        \"name\": \"user%d@example.com\",\n        \"issuer\": \"Example %d\",\n", (i ? ",\n" : ""), i, i % 50;
            printf "        \"secret\": \"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\",\n        \"digits\": 6,\n        \"period\": 30\n      }";
        }
        printf "\n    ]\n  }\n}\n";
    }' >"$1"
}
make_million_empty_records() { { printf '{"accounts":{"list":[{}'; yes ',{}' | head -n 999999 | tr -d '\n'; printf ']}}\n'; } >"$1"; }
make_folder() { mkdir "$1"; }
make_dangling_symlink() { ln -s missing-target.json "$1"; }
make_symlink_loop() { ln -s accounts.json "$1"; }
make_symlink_to_dev_zero() { ln -s /dev/zero "$1"; }
make_fifo() { mkfifo "$1"; }
make_digits_int_max() { store_of "$(record_with digits=2147483647)" >"$1"; }
make_digits_uint64_max() { store_of "$(record_with digits=18446744073709551615)" >"$1"; }
make_digits_negative() { store_of "$(record_with digits=-6)" >"$1"; }
make_digits_text() { store_of "$(record_with digits='"6"')" >"$1"; }
make_period_zero() { store_of "$(record_with period=0)" >"$1"; }
make_period_negative() { store_of "$(record_with period=-30)" >"$1"; }
make_period_int_max() { store_of "$(record_with period=2147483647)" >"$1"; }
make_period_fraction() { store_of "$(record_with period=0.5)" >"$1"; }
make_secret_not_base32() { store_of "$(record_with secret='"!!!!====\u00e9"'), $(record_with secret='""')" >"$1"; }
make_name_200_lines() {
    local name
    name=$(for i in $(seq 200); do printf 'line %d\\n' "$i"; done)
    store_of "$(record_with name="\"$name\"")" >"$1"
}
make_name_4m_chars() { { printf '{"accounts":{"list":[{"name":"'; yes '<&' | head -n 2000000 | tr -d '\n'; printf '","issuer":"x","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30}]}}\n'; } >"$1"; }
make_record_string() { store_of '"not a record", 42, null, true' >"$1"; }
make_list_object() { printf '{"accounts":{"list":{"0":%s}}}\n' "$RECORD" >"$1"; }
make_accounts_null() { printf '{"accounts":null}\n' >"$1"; }
make_no_list() { printf '{"accounts":{"items":[%s]}}\n' "$RECORD" >"$1"; }

CASES=(
    truncated "valid store cut off in the middle of a record"
    empty "empty file (0 bytes)"
    blanks "blanks only"
    invalid_utf8 "invalid UTF-8 inside a name"
    nul_byte "a raw NUL byte inside a name"
    escaped_nul "a name holding \\u0000"
    number_1e400 "digits 1e400"
    number_million_digits "digits: a number of a million digits"
    top_array "a JSON array at the top"
    top_string "a JSON string at the top"
    deep_in_list "100,000 nested arrays inside the list"
    deep_under_other_key "100,000 nested arrays under another key"
    deep_objects "100,000 nested objects under another key"
    trailing_garbage "valid store followed by more JSON"
    duplicate_keys "the key accounts twice"
    lone_surrogate "a name holding a lone surrogate \\ud800"
    bom "valid store after a UTF-8 byte order mark"
    store_50mb "50 MB store of 270,000 valid accounts"
    million_empty_records "1,000,000 empty records"
    folder "a folder named accounts.json"
    dangling_symlink "a link to a file that does not exist"
    symlink_loop "a link to itself"
    symlink_to_dev_zero "a link to /dev/zero (endless)"
    fifo "a named pipe nobody writes to"
    digits_int_max "digits 2147483647"
    digits_uint64_max "digits 18446744073709551615"
    digits_negative "digits -6"
    digits_text "digits \"6\" (text)"
    period_zero "period 0"
    period_negative "period -30"
    period_int_max "period 2147483647"
    period_fraction "period 0.5"
    secret_not_base32 "secrets that are no Base32, one empty"
    name_200_lines "a name of 200 lines"
    name_4m_chars "a name of 4,000,000 '<&' characters"
    record_string "records that are a string, a number, null, true"
    list_object "a list that is an object"
    accounts_null "accounts: null"
    no_list "accounts without a list"
)

# --- the runs ------------------------------------------------------------------------------------------------

# Everything in the folder: kind, name and link target of each entry, and the sha256 of each regular file.
fingerprint() {
    (
        cd "$1" || exit 1
        find . -mindepth 1 -printf '%y %p -> %l\n' | LC_ALL=C sort
        find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2
    )
}

# What the store log said about the load, in a few words.
app_said() {
    local log=$1 line
    if line=$(grep -m1 'Error al cargar cuentas:' "$log"); then
        printf 'refused: %s' "$(printf '%s' "${line#*Error al cargar cuentas: }" | cut -c1-80)"
    elif line=$(grep -m1 -o 'Cargadas [0-9]* cuentas' "$log"); then
        printf 'loaded %s' "$(printf '%s' "$line" | tr -dc 0-9)"
    elif grep -q 'formato inesperado' "$log"; then
        printf 'unexpected format, empty list'
    elif grep -q "store.exists('accounts') es False" "$log"; then
        printf 'no accounts key, empty list'
    elif grep -q 'load_accounts' "$log"; then
        printf 'load not finished'
    else
        printf 'no store log'
    fi
    grep -q 'Guardadas' "$log" && printf '; SAVED'
    grep -q 'Error al guardar' "$log" && printf '; save failed'
}

selected=("$@")
failures=0
rows=()
total_start=$SECONDS
for ((c = 0; c < ${#CASES[@]}; c += 2)); do
    name=${CASES[c]}
    description=${CASES[c + 1]}
    if [ ${#selected[@]} -gt 0 ] && ! printf '%s\n' "${selected[@]}" | grep -qx "$name"; then
        continue
    fi
    home=$WORK/$name
    data=$home/data/velmar
    mkdir -p "$data" "$home/config" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    "make_$name" "$data/accounts.json"
    fingerprint "$data" >"$home/before"

    # A run that leaves no exit status was stopped from outside (time itself was signalled): it is run again.
    for attempt in 1 2 3; do
        (
            ulimit -v $((VM_MB * 1024))
            exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
                XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
                QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="velmar.app.info=true;velmar.store=true" \
                /usr/bin/time -v -o "$home/time" timeout -s TERM -k 5 --preserve-status "$SECONDS_PER_FILE" "$APP"
        ) >"$home/log" 2>&1 </dev/null
        exit_status=$(sed -n 's/^[[:space:]]*Exit status: //p' "$home/time" 2>/dev/null)
        signal=$(sed -n 's/^[[:space:]]*Command terminated by signal //p' "$home/time" 2>/dev/null)
        [ -n "$exit_status$signal" ] && break
        echo "($name: run $attempt was stopped from outside; running it again)" >&2
        rm -f "$home/time"
    done

    fingerprint "$data" >"$home/after"
    rss_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$home/time")
    rss_mb=$(((${rss_kb:-0} + 1023) / 1024))

    problems=()
    if [ -z "$exit_status$signal" ]; then
        problems+=("no exit status (stopped from outside $attempt times)")
    elif [ -n "$signal" ]; then
        problems+=("crashed (signal $signal)")
    elif [ "$exit_status" != 143 ]; then
        if [ "${exit_status:-0}" -gt 128 ]; then
            problems+=("ended by signal $((exit_status - 128))")
        else
            problems+=("exited by itself (status ${exit_status:-?})")
        fi
    fi
    [ "$rss_mb" -lt "$MAX_RSS_MB" ] || problems+=("peak memory $rss_mb MB")
    if ! cmp -s "$home/before" "$home/after"; then
        problems+=("file changed: $(diff "$home/before" "$home/after" | grep '^[<>]' | head -n 4 | tr '\n' ' ')")
    fi
    frame=no
    grep -q 'Primer frame mostrado' "$home/log" && frame=yes
    if [ "$frame" = no ] && [ "$REQUIRE_FRAME" = 1 ]; then
        problems+=("no first frame within $SECONDS_PER_FILE s (hung at start?)")
    fi
    said=$(app_said "$home/log")

    if [ ${#problems[@]} -eq 0 ]; then
        result=pass
        problem_text=
    else
        result=FAIL
        problem_text=$(printf '%s; ' "${problems[@]}")
        failures=$((failures + 1))
        {
            echo "--- $name ($description): ${problems[*]}"
            grep -v '^velmar.app: \(Fuente\|Layout\|Icono\)' "$home/log" | head -n 15 | cut -c1-300
        } >&2
    fi
    rows+=("$(printf '%-24s %-6s %7s %-5s %-62s %s' "$name" "$result" "$rss_mb" "$frame" "${said:0:62}" \
        "$problem_text")")
    rows+=("$(printf '    %s' "$description")")
    rm -rf "$home"
done

echo
echo "hostile accounts.json files, ${SECONDS_PER_FILE} s each under a copy of $BUILD_DIR/src/velmar" \
    "(peak memory limit $MAX_RSS_MB MB)"
printf '%-24s %-6s %7s %-5s %-62s %s\n' file result "RSS MB" frame "app said" problems
printf '%s\n' "${rows[@]}"
echo "$(( ${#rows[@]} / 2 )) files in $((SECONDS - total_start)) s, $failures failed"
[ $failures -eq 0 ] || { echo "FAIL" >&2; exit 1; }
echo "PASS"
