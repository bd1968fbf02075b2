#!/usr/bin/env python3
"""Writes the arithmetic probes of tests/host/fixtures (run once, from the
repository root):
  mult16.blif  16 x 16 AND/full-adder array multiplier (2- and 3-input LUTs,
               rows of ripple adders), inputs registered, two output register
               stages
  acc32.blif   32-bit ripple accumulator with enable and synchronous clear
"""


def mult(n):
    lines = [".model mult%d" % n,
             ".inputs clk " + " ".join(["a%d" % i for i in range(n)] + ["b%d" % i for i in range(n)]),
             ".outputs " + " ".join("p%d" % i for i in range(2 * n))]
    for i in range(n):
        lines.append(".latch a%d ra%d re clk 0" % (i, i))
        lines.append(".latch b%d rb%d re clk 0" % (i, i))
    for i in range(n):
        for j in range(n):
            lines.append(".names ra%d rb%d pp%d_%d\n11 1" % (i, j, i, j))
    prev = ["pp%d_0" % i for i in range(n)]
    product = [prev[0]]
    prev = prev[1:]
    carry_top = None
    for j in range(1, n):
        addend = prev + [carry_top]
        carry = None
        row = []
        for i in range(n):
            ops = [t for t in ("pp%d_%d" % (i, j), addend[i], carry) if t]
            s, co = "s%d_%d" % (j, i), "c%d_%d" % (j, i)
            if len(ops) == 1:
                lines.append(".names %s %s\n1 1" % (ops[0], s))
                co = None
            elif len(ops) == 2:
                lines.append(".names %s %s %s\n10 1\n01 1" % (ops[0], ops[1], s))
                lines.append(".names %s %s %s\n11 1" % (ops[0], ops[1], co))
            else:
                lines.append(".names %s %s %s %s\n100 1\n010 1\n001 1\n111 1" % (ops[0], ops[1], ops[2], s))
                lines.append(".names %s %s %s %s\n11- 1\n1-1 1\n-11 1" % (ops[0], ops[1], ops[2], co))
            row.append(s)
            carry = co
        product.append(row[0])
        prev = row[1:]
        carry_top = carry
    product += prev + [carry_top]
    for k, p in enumerate(product):
        lines.append(".latch %s q%d re clk 0" % (p, k))
        lines.append(".latch q%d p%d re clk 0" % (k, k))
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
    with open("tests/host/fixtures/acc32.blif", "w") as f:
        f.write(acc(32))
