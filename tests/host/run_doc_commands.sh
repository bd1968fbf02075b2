#!/bin/sh
# Runs the physopt_run commands that README.md and docs/*.md show, as written,
# from a copy of the checkout's layout inside the test's own folder, and
# checks that each exits 0.  A command is an indented line (four spaces or
# more) that starts with `physopt_run` or `./build/physopt_run`, joined with
# the lines that follow while it ends in a backslash.  Synopsis lines (the
# command followed by a gap of spaces and prose) are not commands.
#
# Run: the embedded example and every job on examples/; jobs on the bench
# netlists when the netlist exists, except the slow ones (retiming runs, the
# optimising compile, back-annotation: several seconds each, with rows of
# their own) and anything on vga_lcd.  With QUICK given (the sanitizer build)
# bench jobs run only when they load, report or analyse (no compile, sweep or
# bounds).  Skipped: commands that need a viewer listening
# (fsyn_enable_zorvath, covered by the viewer's own test).
#
# Usage: run_doc_commands.sh PHYSOPT_RUN SOURCE_DIR WORK_DIR BENCH_DIR [QUICK]
# (PHYSOPT_BENCH_DIR, when set, names the bench folder instead.)
prog=$1 src=$2 work=$3 bench=${PHYSOPT_BENCH_DIR:-$4} quick=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prog" ] || fail "no program $prog"
[ -f "$src/README.md" ] || fail "no README.md in $src"

rm -rf "$work" && mkdir -p "$work/bin" "$work/root/checkout/build" "$work/root/shared" || fail "cannot make $work"
ln -s "$prog" "$work/bin/physopt_run"
ln -s "$prog" "$work/root/checkout/build/physopt_run"
ln -s "$src/examples" "$work/root/checkout/examples"
[ -d "$bench" ] && ln -s "$bench" "$work/root/shared/bench"

# Every link from a document to a file of the checkout names a file that exists.
for doc in "$src/README.md" "$src"/docs/*.md; do
    dir=$(dirname "$doc")
    for target in $(grep -o '](\([^)#:]*\))' "$doc" | sed 's/^](\(.*\))$/\1/'); do
        [ -e "$dir/$target" ] || fail "$doc links to $target, which does not exist"
    done
done

commands=$work/commands.txt
for doc in "$src/README.md" "$src"/docs/*.md; do
    awk -v doc="${doc#$src/}" '
        function flush() { if (cmd != "") print doc "\t" cmd; cmd = ""; more = 0 }
        {
            line = $0
            if (more) {
                sub(/^ +/, "", line); cont = sub(/ *\\$/, "", line); cmd = cmd " " line
                if (!cont) flush()
                next
            }
            if (line !~ /^    +(\.\/build\/)?physopt_run( |$)/) next
            sub(/^ +/, "", line)
            if (line ~ /   /) next
            cmd = line; more = sub(/ *\\$/, "", cmd)
            if (!more) flush()
        }
        END { flush() }' "$doc"
done > "$commands" || fail "cannot read the documents"

ran=0 skipped=0
cd "$work/root/checkout" || fail "no checkout folder"
while IFS="$(printf '\t')" read -r doc cmd; do
    reason=
    case "$cmd" in
        *fsyn_enable_zorvath*) reason="needs a viewer listening" ;;
        *vga_lcd*) reason="vga_lcd" ;;
        *../shared/bench/*)
            netlist=$(echo "$cmd" | sed 's|.*\.\./shared/bench/\([^ ]*\).*|\1|')
            if [ ! -f "$bench/$netlist" ]; then
                reason="no $netlist"
            else
                case "$cmd" in
                    *--retime* | *--optimize* | *--back-annotate*) reason="slow" ;;
                esac
                [ -n "$quick" ] && case "$cmd" in
                    *--compile* | *--pipe-async* | *--ram-map* | *--pipeline* | *--read-log* | *--sweep* | \
                    *--bounds* | *--replay* | *--edits*) reason="a bench compile or edit job in the quick run" ;;
                esac
            fi ;;
    esac
    if [ -n "$reason" ]; then
        skipped=$((skipped + 1))
        echo "skip ($reason): $cmd"
        continue
    fi
    PATH="$work/bin:$PATH" sh -c "$cmd" </dev/null >"$work/last.out" 2>&1
    status=$?
    [ $status -eq 0 ] || { tail -n 20 "$work/last.out" >&2; fail "$doc: exit $status: $cmd"; }
    ran=$((ran + 1))
    echo "ok: $cmd"
done < "$commands"

# A change of the documents' layout that hides the commands from this script
# must not pass as success.
[ $ran -ge 10 ] || fail "only $ran commands found and run ($skipped skipped)"
echo "ran $ran commands, skipped $skipped"
