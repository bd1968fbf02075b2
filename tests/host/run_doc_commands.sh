#!/bin/sh
# Runs the commands that README.md and docs/*.md show, as written, from a copy
# of the checkout's layout inside the test's own folder (the programs in
# build/, nothing added to PATH), and checks that each exits 0.  A command is
# an indented line (four spaces or more) that starts with `./build/physopt_run`
# or `./build/zv_viewer`, joined with the lines that follow while it ends in a
# backslash.  Synopsis lines (the command followed by a gap of spaces and
# prose) are not commands.  An indented block that starts a viewer in the
# background (`./build/zv_viewer --listen ... &`) runs whole, as one shell
# session: the viewer it starts serves the compile the block runs next.  So
# does a block that starts by writing the files its commands read (its first
# line runs printf, cp or cat), in the test's copy of the checkout, where the
# files it writes stay for the blocks after it.  An indented line that starts
# with a bare program name fails the test: it does not run from the checkout.
#
# Run: the embedded example and every job on examples/; jobs on the bench
# netlists when the netlist exists, except the slow ones (retiming runs, the
# optimising compile, back-annotation: several seconds each, with rows of
# their own) and anything on vga_lcd.  With QUICK given (the sanitizer build)
# bench jobs run only when they load, report or analyse (no compile, sweep or
# bounds).
#
# Usage: run_doc_commands.sh PHYSOPT_RUN SOURCE_DIR WORK_DIR BENCH_DIR [QUICK] [ZV_VIEWER]
# (PHYSOPT_BENCH_DIR, when set, names the bench folder instead; ZV_VIEWER
# defaults to zv_viewer beside PHYSOPT_RUN.)
prog=$1 src=$2 work=$3 bench=${PHYSOPT_BENCH_DIR:-$4} quick=$5 viewer=${6:-$(dirname "$1")/zv_viewer}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prog" ] || fail "no program $prog"
[ -x "$viewer" ] || fail "no program $viewer"
[ -f "$src/README.md" ] || fail "no README.md in $src"

rm -rf "$work" && mkdir -p "$work/root/checkout/build" "$work/root/shared" "$work/sessions" || fail "cannot make $work"
ln -s "$prog" "$work/root/checkout/build/physopt_run"
ln -s "$viewer" "$work/root/checkout/build/zv_viewer"
ln -s "$src/examples" "$work/root/checkout/examples"
[ -d "$bench" ] && ln -s "$bench" "$work/root/shared/bench"

# Every link from a document to a file of the checkout names a file that exists.
for doc in "$src/README.md" "$src"/docs/*.md; do
    dir=$(dirname "$doc")
    for target in $(grep -o '](\([^)#:]*\))' "$doc" | sed 's/^](\(.*\))$/\1/'); do
        [ -e "$dir/$target" ] || fail "$doc links to $target, which does not exist"
    done
done

# No command shown from the checkout names a program that is not there.
bare=$(grep -n -E '^    +(physopt_run|zv_viewer)( |$)' "$src/README.md" "$src"/docs/*.md)
[ -z "$bare" ] || fail "commands that do not run from the checkout (write ./build/...): $bare"

commands=$work/commands.txt
for doc in "$src/README.md" "$src"/docs/*.md; do
    awk -v doc="${doc#$src/}" -v sessions="$work/sessions" '
        function flush() { if (cmd != "") print doc "\t" cmd; cmd = ""; more = 0 }
        function end_block() {
            if (nblock > 0 && session_block) {
                name = doc; gsub(/[^A-Za-z0-9_.]/, "_", name)
                file = sessions "/" name "." ++nsession ".sh"
                for (i = 1; i <= nblock; ++i) print block[i] > file
                close(file)
                print doc "\tSESSION " file
            } else {
                for (i = 1; i <= nblock; ++i) line_command(block[i])
                flush()
            }
            nblock = 0; session_block = 0
        }
        function line_command(line) {
            if (more) {
                sub(/^ +/, "", line); cont = sub(/ *\\$/, "", line); cmd = cmd " " line
                if (!cont) flush()
                return
            }
            if (line !~ /^ *\.\/build\/(physopt_run|zv_viewer)( |$)/) return
            sub(/^ +/, "", line)
            if (line ~ /   /) return
            cmd = line; more = sub(/ *\\$/, "", cmd)
            if (!more) flush()
        }
        /^    / {
            block[++nblock] = $0
            if ($0 ~ /^ +\.\/build\/zv_viewer --listen .*& *$/) session_block = 1
            if (nblock == 1 && $0 ~ /^ +(printf|cp|cat) /) session_block = 1
            next
        }
        { end_block() }
        END { end_block() }' "$doc"
done > "$commands" || fail "cannot read the documents"

ran=0 skipped=0
cd "$work/root/checkout" || fail "no checkout folder"
while IFS="$(printf '\t')" read -r doc cmd; do
    reason=
    case "$cmd" in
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
    case "$cmd" in
        "SESSION "*)
            # A session (a viewer block, a block that writes its files):
            # the block as written, ended if it hangs.
            timeout 30 sh -e "${cmd#SESSION }" </dev/null >"$work/last.out" 2>&1
            status=$?
            if [ $status -ne 0 ] && grep -q "cannot create a socket" "$work/last.out"; then
                skipped=$((skipped + 1))
                echo "skip (local sockets unavailable): $(tr '\n' ' ' < "${cmd#SESSION }")"
                continue
            fi
            cmd=$(tr '\n' ' ' < "${cmd#SESSION }") ;;
        *)
            sh -c "$cmd" </dev/null >"$work/last.out" 2>&1
            status=$? ;;
    esac
    [ $status -eq 0 ] || { tail -n 20 "$work/last.out" >&2; fail "$doc: exit $status: $cmd"; }
    ran=$((ran + 1))
    printf "ok: %s\n" "$cmd"
done < "$commands"

# A change of the documents' layout that hides the commands from this script
# must not pass as success.
[ $ran -ge 10 ] || fail "only $ran commands found and run ($skipped skipped)"
echo "ran $ran commands, skipped $skipped"
