#!/usr/bin/env python3
"""Writes the arithmetic probes of tests/host/fixtures (run once, from the
repository root):
  mult16.blif  16 x 16 AND/full-adder multiplier (2- and 3-input LUTs, each
               column of partial products reduced by full adders), inputs
               registered, two output register stages
  mult32.blif  the same multiplier 32 x 32
  acc32.blif   32-bit ripple accumulator with enable and synchronous clear
"""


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
    lines = [".model mult%d" % n,
             ".inputs clk " + " ".join(["a%d" % i for i in range(n)] + ["b%d" % i for i in range(n)]),
             ".outputs " + " ".join("p%d" % i for i in range(2 * n))]
    for i in range(n):
        lines.append(".latch a%d ra%d re clk 0" % (i, i))
        lines.append(".latch b%d rb%d re clk 0" % (i, i))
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


if __name__ == "__main__":
    with open("tests/host/fixtures/mult16.blif", "w") as f:
        f.write(mult(16))
    with open("tests/host/fixtures/mult32.blif", "w") as f:
        f.write(mult(32))
    with open("tests/host/fixtures/acc32.blif", "w") as f:
        f.write(acc(32))
