#!/bin/sh
# zv_viewer --read on recordings made here byte by byte: each field of a node
# and an edge record decoded from its offset; a one-byte flag holding
# anything but 0 or 1 refused (status 1) naming the frame and the field, no
# transcript written; a --transcript naming the --read file refused (status
# 2), the recording kept; a transcript written through a symbolic link
# leaves the link in place.
# Usage: run_viewer_read.sh ZV_VIEWER WORK_DIR
viewer=$1; work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }

# zeros N: N zero bytes.
zeros() { head -c "$1" /dev/zero; }
# The frame header: kind, then payload length, little-endian (both < 256).
header() { printf "$(printf '\\%03o\\000\\000\\000\\%03o\\000\\000\\000' "$1" "$2")"; }

# A node record (108 bytes): name "ab", id 5, reg_dont_touch_5 set, tco 9.
node() {  # node FLAG_BYTE_OCTAL: the byte of comb_dont_touch_5
    header 7 108
    printf 'ab'; zeros 30
    printf '\005\000\000\000'; zeros 40
    printf "\\$1\\001\\000\\000"; zeros 24
    printf '\011\000\000\000'
}
# An edge record (32 bytes): 3 -> 5 at port 2, delay 7; the flags given.
edge() {  # edge INVERTED INPUT_REGISTERED OUTPUT_REGISTERED (octal bytes)
    header 8 32
    printf '\003\000\000\000\005\000\000\000\002\000\000\000'; zeros 12
    printf '\007\000\000\000'
    printf "\\$1\\$2\\$3\\000"
}

node 000 > good.zv
edge 001 000 001 >> good.zv
"$viewer" --read good.zv --transcript t.txt 2>err.txt || fail "good recording: $(cat err.txt)"
expected='node 5 type 0 wys 0 name ab mask 0000000000000000 in 0 0.000000 out 0 0.000000 dt 0100 mod 0 cons 0 loc 0 0 0 tsu 0 tco 9
edge 3 5 port 2 slack 0 ratio 0.000000 delay 7 inv 1 regin 0 regout 1'
[ "$(cat t.txt)" = "$expected" ] || fail "decoded: $(cat t.txt)"

# refused FILE MESSAGE: status 1, the message on stderr, no transcript.
refused() {
    rm -f t.txt
    "$viewer" --read "$1" --transcript t.txt >out.txt 2>err.txt
    status=$?
    [ $status -eq 1 ] || fail "$1: status $status, not 1"
    grep -qF -- "$2" err.txt || fail "$1: the message lacks '$2': $(cat err.txt)"
    grep -q -e 'Sanitizer' -e 'runtime error:' err.txt && fail "$1: sanitizer report"
    [ ! -e t.txt ] || fail "$1: a transcript was written"
}
{ header 7 108; zeros 108 | tr '\000' '\002'; } > all_twos.zv
refused all_twos.zv "all_twos.zv:0: node frame: comb_dont_touch_5 holds 2, not 0 or 1"
node 377 > flag_255.zv
refused flag_255.zv "flag_255.zv:0: node frame: comb_dont_touch_5 holds 255, not 0 or 1"
{ node 000; edge 000 002 000; } > edge_flag.zv
refused edge_flag.zv "edge_flag.zv:116: edge frame: input_registered holds 2, not 0 or 1"
edge 001 001 003 > edge_last_flag.zv
refused edge_last_flag.zv "edge_last_flag.zv:0: edge frame: output_registered holds 3, not 0 or 1"

# The transcript may not be the recording, under any of its names.
cp good.zv keep.zv
for name in good.zv ./good.zv "$PWD/good.zv"; do
    "$viewer" --read good.zv --transcript "$name" >out.txt 2>err.txt
    status=$?
    [ $status -eq 2 ] || fail "--transcript $name: status $status, not 2"
    grep -q "names the same file as --read" err.txt || fail "--transcript $name: $(cat err.txt)"
    cmp -s good.zv keep.zv || fail "--transcript $name: the recording changed"
done
ln -s good.zv link.zv
"$viewer" --read good.zv --transcript link.zv >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--transcript through a link to the recording was not refused"
cmp -s good.zv keep.zv || fail "the recording changed through a link"

# A transcript named by a link: the link stays, the file it names is written.
echo old > target.txt
ln -s target.txt t_link.txt
"$viewer" --read good.zv --transcript t_link.txt 2>err.txt || fail "through a link: $(cat err.txt)"
[ -L t_link.txt ] || fail "the link was replaced"
[ "$(cat target.txt)" = "$expected" ] || fail "the linked file: $(cat target.txt)"
echo "ok"
