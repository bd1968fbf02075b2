#!/bin/sh
# The viewer link end to end, in folders of its own below WORK_DIR.
#   socket PHYSOPT_RUN ZV_VIEWER SOURCE_DIR WORK_DIR: zv_viewer --listen in
#     the background serves a compile of examples/fixture_a_poma_k4.blif that
#     stops in the manual algorithm; its script asks the figure of merit,
#     pushes the register behind atom 8 (l4) backward and asks again; the
#     transcript shows the breakpoints and answers.  The same push played
#     from a script file without a viewer; the recording of a compile
#     decoded by zv_viewer --read; zv_viewer's refusals.  Skipped (77)
#     when local sockets are unavailable.
#   bench PHYSOPT_RUN ZV_VIEWER BENCH_DIR WORK_DIR NETLIST FAMILY: a compile
#     with the TEST algorithm recorded to "zorvath_session.zv" decodes to
#     PRE-TEST(5) and POST-TEST(5) snapshots with one node line per atom;
#     two runs in separate processes record the same bytes.  Skipped (77)
#     without the netlist.
fail() { echo "FAILED: $*"; exit 1; }
mode=$1; prog=$2; viewer=$3

# Whether the transcript $1 holds the lines given, in this order.
in_order() {
    file=$1; shift
    awk -v n="$#" 'BEGIN { for (i = 1; i < ARGC; ++i) want[i] = ARGV[i]; ARGC = 1 }
        { lines[++count] = $0 }
        END { at = 1
              for (i = 1; i <= count && at <= n; ++i) if (lines[i] == want[at]) ++at
              exit at <= n }' "$@" < "$file" || { echo "transcript $file lacks, in order: $*"; return 1; }
}

if [ "$mode" = bench ]; then
    dir=${PHYSOPT_BENCH_DIR:-$4}; work=$5; name=$6; family=$7
    case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
    [ -f "$dir/$name" ] || { echo "benchmark netlist $name not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
    rm -rf "$work" && mkdir -p "$work/1" "$work/2" || exit 1
    for run in 1 2; do
        (cd "$work/$run" && "$prog" --family "$family" --blif "$dir/$name" --compile --test-string "|TEST()" \
            --cfg fsyn_enable_zorvath=on --cfg fsyn_redirect_zv_to_file=on \
            --cfg fsyn_zorvath_dump_algorithm_netlists=on >out.txt 2>&1) || fail "compile $run: $(tail -3 "$work/$run/out.txt")"
        [ -f "$work/$run/zorvath_session.zv" ] || fail "run $run wrote no zorvath_session.zv"
    done
    cmp -s "$work/1/zorvath_session.zv" "$work/2/zorvath_session.zv" || fail "two runs recorded different bytes"
    cd "$work/1" || exit 1
    "$viewer" --read zorvath_session.zv --transcript t.txt || fail "zv_viewer --read"
    grep -q '^internal errors: 0$' out.txt || fail "internal errors: $(grep '^internal errors' out.txt)"
    atoms=$(sed -n 's/^after total: //p' out.txt)
    for label in 'PRE-TEST(5)' 'POST-TEST(5)'; do
        nodes=$(awk -v l="begin_netlist $label" '$0 == l { on = 1; next } on && $0 == "end_netlist" { exit }
                                                   on && /^node / { ++n } END { print n + 0 }' t.txt)
        edges=$(awk -v l="begin_netlist $label" '$0 == l { on = 1; next } on && $0 == "end_netlist" { exit }
                                                   on && /^edge / { ++n } END { print n + 0 }' t.txt)
        [ "$nodes" = "$atoms" ] || fail "$label: $nodes node lines for $atoms atoms"
        [ "$edges" -gt "$atoms" ] || fail "$label: only $edges edge lines"
    done
    echo "ok: $name family $family, $atoms atoms, $(wc -c < zorvath_session.zv) bytes recorded twice alike"
    exit 0
fi

src=$4; work=$5
blif=$src/examples/fixture_a_poma_k4.blif
rm -rf "$work" && mkdir -p "$work/socket" "$work/script" "$work/record" "$work/refuse" || exit 1

# ---- Over the socket, the viewer in the background. ----
cd "$work/socket" || exit 1
printf 'resume\nfom\nbackward_push 8\nresume\nfom\nresume\n' > script.txt
"$viewer" --listen --script script.txt --transcript transcript.txt 2>viewer_err.txt &
viewer_pid=$!
tries=0
while [ ! -S zorvath_named_pipe ]; do
    if ! kill -0 "$viewer_pid" 2>/dev/null; then
        wait "$viewer_pid"
        grep -q "cannot create a socket" viewer_err.txt || fail "zv_viewer --listen: $(cat viewer_err.txt)"
        echo "local sockets unavailable: $(cat viewer_err.txt): skipped"
        exit 77
    fi
    tries=$((tries + 1))
    [ $tries -lt 200 ] || { kill "$viewer_pid"; fail "the viewer did not listen"; }
    sleep 0.05
done
"$prog" --family 12 --blif "$blif" --compile --test-string "|MANUAL()" --cfg fsyn_enable_zorvath=on \
    --cfg fsyn_zorvath_dump_algorithm_netlists=on --delay-model unit --period 3000 >out.txt 2>&1 ||
    { kill "$viewer_pid" 2>/dev/null; fail "compile with the viewer: $(tail -3 out.txt)"; }
wait "$viewer_pid" || fail "zv_viewer: $(cat viewer_err.txt)"
grep -q '^internal errors: 0$' out.txt || fail "internal errors with the viewer"
in_order transcript.txt "init" "message Initializing FSYN Zorvath." "types 1 419 419" "types 2 5147 5147" \
    "types 3 6155 6155" "begin_netlist PRE-MANUAL(16)" "begin_netlist MANUAL_0" "message FOM = -1000.000000" \
    "message Backward push succeeded." "begin_netlist MANUAL_1" "begin_netlist POST-MANUAL(16)" \
    "message Closing the FSYN Zorvath interface." "remove_commands" "close" || fail "viewer transcript"
[ -S zorvath_named_pipe ] && fail "the viewer left its socket"

# ---- The same push from a script file, no viewer. ----
cd "$work/script" || exit 1
echo "bp 8" > ops.txt
"$prog" --family 12 --blif "$blif" --compile --trace --test-string "|MANUAL(FILE=ops.txt)" \
    --cfg fsyn_read_manual_ops_file=on --delay-model unit --period 3000 >out.txt 2>&1 || fail "compile with a script"
grep -q '^trace: Backward push (params: 8)$' out.txt || fail "the script's push is not traced"
grep -q '^trace: 1 operations performed\.$' out.txt || fail "the script's push made no operation"
tail -2 out.txt | grep -q '^internal errors: 0$' || fail "internal errors with a script"

# ---- A recording, decoded. ----
cd "$work/record" || exit 1
"$prog" --family 12 --blif "$blif" --compile --test-string "|MANUAL()" --cfg fsyn_enable_zorvath=on \
    --cfg fsyn_redirect_zv_to_file=on --cfg fsyn_zorvath_dump_algorithm_netlists=on \
    --delay-model unit --period 3000 >out.txt 2>&1 || fail "compile with a recording"
"$viewer" --read zorvath_session.zv --transcript transcript.txt || fail "zv_viewer --read"
in_order transcript.txt "init" "types 3 6155 6155" "begin_netlist PRE-MANUAL(16)" "begin_netlist MANUAL_0" \
    "begin_netlist POST-MANUAL(16)" "close" || fail "recording transcript"
grep -q '^unlock$' transcript.txt && fail "a recording waited at a breakpoint"

# ---- zv_viewer's refusals. ----
cd "$work/refuse" || exit 1
expect_status() {
    want=$1; shift
    "$viewer" "$@" >out.txt 2>err.txt
    got=$?
    [ "$got" = "$want" ] || fail "zv_viewer $*: status $got, not $want ($(cat err.txt))"
}
expect_status 2 --bogus --transcript t.txt
expect_status 2 --read --transcript t.txt
expect_status 2 --listen --transcript
grep -q usage err.txt || fail "no usage message"
echo keep > not_a_socket
expect_status 1 --listen not_a_socket --transcript t.txt
[ "$(cat not_a_socket)" = keep ] || fail "the refused path was touched"
mkdir a_folder
expect_status 1 --listen a_folder --transcript t.txt
[ -d a_folder ] || fail "the refused folder was removed"
head -c 20 "$work/record/zorvath_session.zv" > cut.zv
expect_status 1 --read cut.zv --transcript t.txt
grep -q '^zv_viewer: cut.zv:[0-9]*: truncated frame' err.txt || fail "malformed recording: $(cat err.txt)"
[ -e t.txt ] && fail "a transcript was written for a malformed recording"
echo "ok"
