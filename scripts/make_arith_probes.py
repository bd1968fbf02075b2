#!/usr/bin/env python3
"""Writes the arithmetic probes of tests/host/fixtures (run once, from the
repository root):
  mult16.blif  16 x 16 AND/full-adder multiplier (2- and 3-input LUTs, each
               column of partial products reduced by full adders), inputs
               registered, two output register stages
  mult32.blif  the same multiplier 32 x 32
  acc32.blif   32-bit ripple accumulator with enable and synchronous clear
  barrel32.blif  32-bit rotate (5 stages of 2:1 multiplexers) by a registered
               5-bit amount, between input and output registers
  cnt128.blif  128-bit counter with enable and synchronous clear
The last two are written with their clock files (`<name>.clocks`, `clock clk
PERIOD`).  With `--mult32p DIR` it writes only, into DIR, mult32p.blif and
its clock file (40000 ps): a 32 x 32 array multiplier (one ripple row per bit
of b, 2016 LUTs), inputs and outputs registered, a pipeline register across
every row signal after row 16 (a probe too large for the fixtures).
"""
import os
import sys


def full_adder(lines, ops, s, c):
    """Adds the sum (and, for two or three operands, the carry) LUTs of
    `ops`; returns the sum and carry signals (carry None for one operand)."""
    if len(ops) == 1:
        return ops[0], None
    if len(ops) == 2:
        lines.append(".names %s %s %s\n10 1\n01 1" % (ops[0], ops[1], s))
        lines.append(".names %s %s %s\n11 1" % (ops[0], ops[1], c))
    else:
        lines.append(".names %s %s %s %s\n100 1\n010 1\n001 1\n111 1" % (ops[0], ops[1], ops[2], s))
        lines.append(".names %s %s %s %s\n11- 1\n1-1 1\n-11 1" % (ops[0], ops[1], ops[2], c))
    return s, c


def mult(n):
    """AND partial products, each column of weight w reduced by full adders
    (three bits in, the sum stays in the column, the carry goes to w + 1)
    down to one bit."""
    lines = multiplier_header("mult%d" % n, n)
    columns = [[] for _ in range(2 * n + 1)]
    for i in range(n):
        for j in range(n):
            lines.append(".names ra%d rb%d pp%d_%d\n11 1" % (i, j, i, j))
            columns[i + j].append("pp%d_%d" % (i, j))
    k = 0
    product = []
    for w in range(2 * n):
        bits = columns[w]
        while len(bits) > 1:
            ops = bits[:3]
            del bits[:3]
            s, co = full_adder(lines, ops, "s%d" % k, "c%d" % k)
            k += 1
            bits.append(s)
            if co:
                columns[w + 1].append(co)
        product.append(bits[0] if bits else None)
    for w, p in enumerate(product):
        if p is None:
            continue
        lines.append(".latch %s q%d re clk 0" % (p, w))
        lines.append(".latch q%d p%d re clk 0" % (w, w))
    return "\n".join(lines + [".end"]) + "\n"


def acc(n):
    lines = [".model acc%d" % n,
             ".inputs clk " + " ".join("a%d" % i for i in range(n)) + " en clr",
             ".outputs " + " ".join("q%d" % i for i in range(n))]
    carry = None
    for i in range(n):
        if carry is None:
            lines.append(".names a%d q%d s%d\n10 1\n01 1" % (i, i, i))
            lines.append(".names a%d q%d c%d\n11 1" % (i, i, i))
        else:
            lines.append(".names a%d q%d %s s%d\n100 1\n010 1\n001 1\n111 1" % (i, i, carry, i))
            if i < n - 1:
                lines.append(".names a%d q%d %s c%d\n11- 1\n1-1 1\n-11 1" % (i, i, carry, i))
        carry = "c%d" % i
        lines.append(".names clr en s%d q%d d%d\n011- 1\n00-1 1" % (i, i, i))
        lines.append(".latch d%d q%d re clk 0" % (i, i))
    return "\n".join(lines + [".end"]) + "\n"


def barrel(n, bits):
    """Rotates the registered word left by the registered amount, one stage
    of 2:1 multiplexers per amount bit."""
    lines = [".model barrel%d" % n,
             ".inputs clk " + " ".join(["d%d" % i for i in range(n)] + ["s%d" % k for k in range(bits)]),
             ".outputs " + " ".join("q%d" % i for i in range(n))]
    for i in range(n):
        lines.append(".latch d%d rd%d re clk 0" % (i, i))
    for k in range(bits):
        lines.append(".latch s%d rs%d re clk 0" % (k, k))
    word = ["rd%d" % i for i in range(n)]
    for k in range(bits):
        shift = 1 << k
        nxt = []
        for i in range(n):
            out = "m%d_%d" % (k, i)
            # rs_k ? word[i - shift] : word[i]
            lines.append(".names rs%d %s %s %s\n0-1 1\n11- 1" % (k, word[(i - shift) % n], word[i], out))
            nxt.append(out)
        word = nxt
    for i in range(n):
        lines.append(".latch %s q%d re clk 0" % (word[i], i))
    return "\n".join(lines + [".end"]) + "\n"


def multiplier_header(name, n):
    """The model lines of an n x n multiplier with registered inputs ra, rb."""
    lines = [".model " + name,
             ".inputs clk " + " ".join(["a%d" % i for i in range(n)] + ["b%d" % i for i in range(n)]),
             ".outputs " + " ".join("p%d" % i for i in range(2 * n))]
    for i in range(n):
        lines.append(".latch a%d ra%d re clk 0" % (i, i))
        lines.append(".latch b%d rb%d re clk 0" % (i, i))
    return lines


def truth_table(ins, out, value):
    """A .names of `out` over `ins`, on where value(dict of input values) is
    true; None when it is never true."""
    rows = []
    for v in range(1 << len(ins)):
        bits = [(v >> (len(ins) - 1 - t)) & 1 for t in range(len(ins))]
        if value(dict(zip(ins, bits))):
            rows.append("".join(map(str, bits)) + " 1")
    return ".names %s %s\n%s" % (" ".join(ins), out, "\n".join(rows)) if rows else None


def mult_pipelined(n, stage_row):
    """Row j adds a AND b_j (shifted by j) to the running sum with a ripple
    adder of n cells (sum and carry LUTs of the sum bit, a_i, b_j and the
    carry); the low bit of every row is a product bit.  Every signal the
    rows after `stage_row` read passes a pipeline register there."""
    lines = multiplier_header("mult%dp" % n, n)
    a = ["ra%d" % i for i in range(n)]
    b = ["rb%d" % i for i in range(n)]
    # The running sum (weights j .. j + n - 1 after row j) and the product bits.
    for i in range(n):
        lines.append(".names %s %s r0_%d\n11 1" % (a[i], b[0], i))
    acc = ["r0_%d" % i for i in range(n)]
    top = None  # the weight j + n bit of the running sum (none after row 0)
    product = [acc[0]]
    for j in range(1, n):
        # Adds a AND b_j at weights j .. j + n - 1 to acc[1:] + [top].
        old = acc[1:] + [top]
        carry = None
        row = []
        for i in range(n):
            ins = [x for x in (old[i], a[i], b[j], carry) if x is not None]

            def total(v, i=i, carry=carry):
                return v.get(old[i], 0) + (v[a[i]] & v[b[j]]) + v.get(carry, 0)
            s, c = "s%d_%d" % (j, i), "c%d_%d" % (j, i)
            lines.append(truth_table(ins, s, lambda v: total(v) & 1))
            carry_lut = truth_table(ins, c, lambda v: total(v) >= 2)
            if carry_lut:
                lines.append(carry_lut)
            carry = c if carry_lut else None
            row.append(s)
        acc = row
        top = carry
        product.append(acc[0])
        if j == stage_row:
            def stage(sig, name):
                lines.append(".latch %s %s re clk 0" % (sig, name))
                return name
            acc = [stage(x, "pl_s%d" % i) for i, x in enumerate(acc)]
            top = stage(top, "pl_top") if top else None
            a = [stage(x, "pl_a%d" % i) for i, x in enumerate(a)]
            b = b[:j + 1] + [stage(b[k], "pl_b%d" % k) for k in range(j + 1, n)]
            product = [stage(x, "pl_p%d" % w) for w, x in enumerate(product)]
    product += acc[1:] + ([top] if top else [])
    for w, p in enumerate(product[:2 * n]):
        lines.append(".latch %s p%d re clk 0" % (p, w))
    return "\n".join(lines + [".end"]) + "\n"


def counter(n):
    """q counts up while en, and clears (synchronously) on clr."""
    lines = [".model cnt%d" % n,
             ".inputs clk en clr",
             ".outputs " + " ".join("q%d" % i for i in range(n))]
    for i in range(n):
        if i == 0:
            lines.append(".names clr en q0 d0\n010 1\n001 1")
        else:
            t = "t%d" % i
            if i == 1:
                lines.append(".names q0 t1\n1 1")
            else:
                lines.append(".names t%d q%d %s\n11 1" % (i - 1, i - 1, t))
            lines.append(".names clr en q%d %s d%d\n001- 1\n0110 1\n0101 1" % (i, t, i))
        lines.append(".latch d%d q%d re clk 0" % (i, i))
    return "\n".join(lines + [".end"]) + "\n"


def write(name, text, period=None, folder="tests/host/fixtures"):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)
    if period is not None:
        with open(os.path.join(folder, name + ".clocks"), "w") as f:
            f.write("clock clk %d\n" % period)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--mult32p":
        write("mult32p.blif", mult_pipelined(32, 16), 40000, sys.argv[2])
        sys.exit(0)
    with open("tests/host/fixtures/mult16.blif", "w") as f:
        f.write(mult(16))
    with open("tests/host/fixtures/mult32.blif", "w") as f:
        f.write(mult(32))
    with open("tests/host/fixtures/acc32.blif", "w") as f:
        f.write(acc(32))
    write("barrel32.blif", barrel(32, 5), 4000)
    write("cnt128.blif", counter(128), 60000)
