"""Generated designs: flat BLIFs of counters, LFSRs and CRCs, adders and
accumulators, multipliers, adder trees, state machines, ROM lookups and
register files, with gated clocks, a second clock domain, clockless latches
and registers powering up high mixed in.  Each design knows the unit-delay
depth of its signals and checks its own BLIF (`Design.validate`)."""

import itertools


class GeneratorError(Exception):
    """The generator made a netlist that is not a valid flat BLIF."""


class Design:
    """A flat BLIF under construction: LUTs of at most `k` inputs (wider
    functions are split by Shannon expansion), registers on named clocks, and
    the unit-delay depth of every signal (LUT levels since a register or an
    input)."""

    def __init__(self, rng, k, name):
        self.rng = rng
        self.k = k
        self.name = name
        self.inputs = []
        self.outputs = []
        self.luts = []          # (out, ins, rows)
        self.regs = {}          # q -> [d, init, clock or None]
        self.reg_order = []
        self.depth = {}
        self.counter = 0
        self.clocks = ["clk"]
        self.inputs.append("clk")
        self.depth["clk"] = 0
        self.state = []         # register outputs the output LUTs may read

    def fresh(self, stem):
        self.counter += 1
        return "%s%d" % (stem, self.counter)

    def input(self, stem):
        n = self.fresh(stem)
        self.inputs.append(n)
        self.depth[n] = 0
        return n

    def reg(self, init=0, clock="clk", stem="q"):
        q = self.fresh(stem)
        self.regs[q] = [None, init, clock]
        self.reg_order.append(q)
        self.depth[q] = 0
        return q

    def set_d(self, q, d):
        self.regs[q][0] = d

    def register(self, d, init=0, clock="clk", stem="q"):
        q = self.reg(init, clock, stem)
        self.set_d(q, d)
        return q

    def init(self):
        """A power-up value: mostly low, some high."""
        return 1 if self.rng.random() < 0.2 else 0

    def lut(self, ins, fn, stem="n"):
        """A signal computing fn (a function of a tuple of bits) of `ins`."""
        ins = list(ins)
        if len(ins) > self.k:
            last = ins[-1]
            rest = ins[:-1]
            f0 = self.lut(rest, lambda b: fn(tuple(b) + (0,)), stem)
            f1 = self.lut(rest, lambda b: fn(tuple(b) + (1,)), stem)
            return self.lut([last, f0, f1], lambda b: b[2] if b[0] else b[1], stem)
        out = self.fresh(stem)
        rows = []
        for bits in itertools.product((0, 1), repeat=len(ins)):
            if fn(bits):
                rows.append("".join(str(b) for b in bits))
        self.luts.append((out, ins, rows))
        self.depth[out] = 1 + max([self.depth[i] for i in ins] or [0])
        return out

    def xor(self, ins, stem="x"):
        """The XOR of `ins` as a tree of LUTs of at most k inputs."""
        ins = list(ins)
        if not ins:
            return self.lut([], lambda b: 0, stem)
        while len(ins) > self.k:
            group, ins = ins[:self.k], ins[self.k:]
            ins.append(self.lut(group, lambda b: sum(b) & 1, stem))
        return self.lut(ins, lambda b: sum(b) & 1, stem)

    def mux(self, sel, a, b, stem="m"):
        return self.lut([sel, a, b], lambda v: v[2] if v[0] else v[1], stem)

    def mux_tree(self, sels, data, stem="m"):
        """data[i] for the binary number the bits `sels` (lowest first) give."""
        level = list(data)
        for s in sels:
            level = [self.mux(s, level[i], level[i + 1], stem) if i + 1 < len(level) else level[i]
                     for i in range(0, len(level), 2)]
        return level[0]

    def output(self, sig, registered):
        name = self.fresh("o")
        if registered:
            q = self.register(sig, self.init(), stem="oq")
            sig = q
        self.luts.append((name, [sig], ["1"]))
        self.depth[name] = self.depth[sig] + 1
        self.outputs.append(name)
        return name

    def output_luts(self, count, top_xor=False):
        """Outputs drawn through small LUTs of 3 to 6 state bits: an XOR of
        the top bits when `top_xor`, else random functions."""
        state = [q for q in self.state if q in self.regs]
        if not state:
            return
        for c in range(count):
            width = min(len(state), self.rng.randint(3, min(6, self.k)))
            if top_xor and c == 0:
                bits = state[-width:]
                sig = self.lut(bits, lambda b: sum(b) & 1, "ox")
            else:
                bits = self.rng.sample(state, width)
                mask = self.rng.getrandbits(1 << width)
                if mask in (0, (1 << (1 << width)) - 1):
                    mask ^= 1
                sig = self.lut(bits, lambda b, m=mask: (m >> int("".join(map(str, b[::-1])), 2)) & 1, "of")
            self.output(sig, self.rng.random() < 0.5)

    def max_depth(self):
        ends = [self.depth[d] for d, _, _ in self.regs.values() if d is not None]
        ends += [self.depth[o] for o in self.outputs]
        return max(ends or [1])

    def max_lut_width(self):
        return max([len(ins) for _, ins, _ in self.luts] or [0])

    def validate(self):
        """Every signal driven once, every read signal driven, no LUT wider
        than k, no combinational loop; raises GeneratorError."""
        drivers = {}
        for s in self.inputs:
            drivers.setdefault(s, []).append("input")
        for out, ins, _ in self.luts:
            drivers.setdefault(out, []).append("lut")
            if len(ins) > self.k:
                raise GeneratorError("LUT %s has %d inputs, more than %d" % (out, len(ins), self.k))
        for q, (d, _, clock) in self.regs.items():
            drivers.setdefault(q, []).append("latch")
            if d is None:
                raise GeneratorError("register %s has no data input" % q)
        for s, ds in drivers.items():
            if len(ds) != 1:
                raise GeneratorError("signal %s has %d drivers" % (s, len(ds)))
        reads = [i for _, ins, _ in self.luts for i in ins]
        reads += [d for d, _, _ in self.regs.values()] + [c for _, _, c in self.regs.values() if c]
        for s in reads + self.outputs:
            if s not in drivers:
                raise GeneratorError("signal %s is read but not driven" % s)
        lut_ins = {out: ins for out, ins, _ in self.luts}
        done, busy = set(), set()
        for start in lut_ins:
            stack = [(start, iter(lut_ins[start]))]
            if start in done:
                continue
            busy.add(start)
            while stack:
                node, it = stack[-1]
                nxt = next(it, None)
                if nxt is None:
                    stack.pop()
                    busy.discard(node)
                    done.add(node)
                elif nxt in lut_ins and nxt not in done:
                    if nxt in busy:
                        raise GeneratorError("combinational loop through %s" % nxt)
                    busy.add(nxt)
                    stack.append((nxt, iter(lut_ins[nxt])))
        if not self.outputs:
            raise GeneratorError("no outputs")

    def blif(self):
        lines = [".model " + self.name, ".inputs " + " ".join(self.inputs), ".outputs " + " ".join(self.outputs)]
        for q in self.reg_order:
            d, init, clock = self.regs[q]
            if clock:
                lines.append(".latch %s %s re %s %d" % (d, q, clock, init))
            else:
                lines.append(".latch %s %s %d" % (d, q, init))
        for out, ins, rows in self.luts:
            lines.append(".names " + " ".join(ins + [out]))
            for r in rows:
                lines.append((r + " 1") if ins else "1")
        lines.append(".end")
        return "\n".join(lines) + "\n"


def counter(d, wide):
    """Binary or Gray counter with optional enable and synchronous clear; a
    ripple carry chain of 2-input LUTs."""
    r = d.rng
    n = r.randint(8, 64) if wide else r.randint(2, 12)
    en = d.input("en") if r.random() < 0.5 else None
    clr = d.input("clr") if r.random() < 0.5 else None
    gray = (not wide) and r.random() < 0.5
    qs = [d.reg(d.init() if r.random() < 0.3 else 0) for _ in range(n)]
    carry = en
    for i, q in enumerate(qs):
        ins = [q] + ([carry] if carry else []) + ([clr] if clr else [])
        has_c, has_clr = carry is not None, clr is not None

        def nxt(b, has_c=has_c, has_clr=has_clr):
            if has_clr and b[-1]:
                return 0
            c = b[1] if has_c else 1
            return b[0] ^ c
        d.set_d(q, d.lut(ins, nxt, "cn"))
        if i + 1 < n:
            carry = d.lut([q] + ([carry] if carry else []), lambda b: int(all(b)), "cc")
    if gray:
        gs = [d.register(d.lut([qs[i], qs[i + 1]], lambda b: b[0] ^ b[1], "g") if i + 1 < n else qs[i])
              for i in range(n)]
        d.state += gs
    else:
        d.state += qs
    d.output_luts(r.randint(1, 3), top_xor=True)
    return "%s%s counter %d bits%s%s" % ("wide " if wide else "", "gray" if gray else "binary", n,
                                         " enable" if en else "", " clear" if clr else "")


def lfsr(d):
    r = d.rng
    n = r.randint(4, 16)
    qs = [d.reg(1 if i == 0 else d.init()) for i in range(n)]
    taps = sorted(set([n - 1] + r.sample(range(n - 1), r.randint(1, min(3, n - 1)))))
    d.set_d(qs[0], d.xor([qs[t] for t in taps]))
    for i in range(1, n):
        d.set_d(qs[i], d.lut([qs[i - 1]], lambda b: b[0], "sh"))
    d.state += qs
    d.output_luts(r.randint(1, 3))
    return "lfsr %d bits taps %s" % (n, ",".join(map(str, taps)))


def crc(d):
    """A CRC over an input byte a cycle: each state bit the XOR of the state
    and data bits the polynomial gives."""
    r = d.rng
    w = r.choice([5, 8, 12, 16])
    poly = r.getrandbits(w) | 1
    data = [d.input("din") for _ in range(8)]
    if r.random() < 0.5:
        data = [d.register(x, d.init(), stem="dr") for x in data]
    qs = [d.reg(d.init()) for _ in range(w)]
    s = [{q} for q in qs]
    for bit in reversed(data):
        fb = s[w - 1] ^ {bit}
        s = [set(fb)] + [set(x) for x in s[:-1]]
        for j in range(1, w):
            if (poly >> j) & 1:
                s[j] = s[j] ^ fb
    for q, terms in zip(qs, s):
        d.set_d(q, d.xor(sorted(terms)))
    d.state += qs
    d.output_luts(r.randint(1, 3))
    return "crc %d bits poly 0x%x over a byte" % (w, poly)


def ripple_add(d, a, b, cin=None):
    sums = []
    carry = cin
    for x, y in zip(a, b):
        ins = [x, y] + ([carry] if carry else [])
        sums.append(d.lut(ins, lambda v: sum(v) & 1, "s"))
        carry = d.lut(ins, lambda v: int(sum(v) >= 2), "c")
    return sums, carry


def adder(d):
    r = d.rng
    w = r.randint(8, 64)
    a = [d.input("a") for _ in range(w)]
    b = [d.input("b") for _ in range(w)]
    if r.random() < 0.7:
        a = [d.register(x, stem="ra") for x in a]
        b = [d.register(x, stem="rb") for x in b]
    s, c = ripple_add(d, a, b)
    d.state += [d.register(x, d.init(), stem="rs") for x in s + [c]]
    d.output_luts(r.randint(1, 3))
    return "adder %d bits" % w


def accumulator(d):
    r = d.rng
    w = r.randint(8, 64)
    en = d.input("en") if r.random() < 0.5 else None
    clr = d.input("clr") if r.random() < 0.5 else None
    x = [d.register(d.input("x"), stem="rx") for _ in range(w)]
    acc = [d.reg() for _ in range(w)]
    s, _ = ripple_add(d, acc, x)
    for q, v in zip(acc, s):
        ins = [v, q] + ([en] if en else []) + ([clr] if clr else [])
        has_en, has_clr = en is not None, clr is not None

        def nxt(b, has_en=has_en, has_clr=has_clr):
            if has_clr and b[-1]:
                return 0
            if has_en and not b[2]:
                return b[1]
            return b[0]
        d.set_d(q, d.lut(ins, nxt, "an"))
    d.state += acc
    d.output_luts(r.randint(1, 3))
    return "accumulator %d bits%s%s" % (w, " enable" if en else "", " clear" if clr else "")


def multiplier(d, large):
    """AND partial products, each column reduced by full adders; registers
    at the inputs, the outputs or both."""
    r = d.rng
    n = r.randint(14, 24) if large else r.randint(4, 12)
    where = r.choice(["inputs", "outputs", "both"])
    a = [d.input("a") for _ in range(n)]
    b = [d.input("b") for _ in range(n)]
    if where != "outputs":
        a = [d.register(x, stem="ra") for x in a]
        b = [d.register(x, stem="rb") for x in b]
    columns = [[] for _ in range(2 * n + 1)]
    for i in range(n):
        for j in range(n):
            columns[i + j].append(d.lut([a[i], b[j]], lambda v: v[0] & v[1], "pp"))
    product = []
    for w in range(2 * n):
        bits = columns[w]
        while len(bits) > 1:
            ops, bits = bits[:3], bits[3:]
            bits.append(d.lut(ops, lambda v: sum(v) & 1, "fs"))
            columns[w + 1].append(d.lut(ops, lambda v: int(sum(v) >= 2), "fc"))
        if bits:
            product.append(bits[0])
    if where != "inputs":
        product = [d.register(p, stem="rp") for p in product]
        if r.random() < 0.5:
            product = [d.register(p, stem="rq") for p in product]
    for p in product:
        d.output(p, False)
    d.state += product if where != "inputs" else a + b
    return "multiplier %d x %d registered at the %s" % (n, n, where)


def adder_tree(d):
    r = d.rng
    m = r.randint(3, 8)
    w = r.randint(4, 16)
    ops = [[d.register(d.input("x"), stem="rx") for _ in range(w)] for _ in range(m)]
    while len(ops) > 1:
        nxt = []
        for i in range(0, len(ops), 2):
            if i + 1 < len(ops):
                s, c = ripple_add(d, ops[i], ops[i + 1])
                nxt.append([d.register(x, stem="rt") for x in s + [c]])
            else:
                nxt.append(ops[i] + [d.lut([ops[i][-1]], lambda v: 0, "z")])
        w += 1
        ops = [o[:w] + [o[-1]] * (w - len(o)) for o in nxt]
    d.state += ops[0]
    for q in ops[0]:
        d.output(q, False)
    return "pipelined adder tree of %d operands" % m


def fsm(d, one_hot):
    r = d.rng
    s = r.randint(3, 6 if one_hot else 8)
    nin = r.randint(1, 2)
    xs = [d.input("x") for _ in range(nin)]
    en = d.input("en") if r.random() < 0.5 else None
    clr = d.input("clr") if r.random() < 0.5 else None
    table = [[r.randrange(s) for _ in range(1 << nin)] for _ in range(s)]
    ctrl = ([en] if en else []) + ([clr] if clr else [])
    has_en, has_clr = en is not None, clr is not None

    def controlled(b, nx, hold, zero):
        # b ends with the inputs, then en, then clr.
        if has_clr and b[-1]:
            return zero
        if has_en and not b[-1 - int(has_clr)]:
            return hold
        return nx
    if one_hot:
        qs = [d.reg(1 if i == 0 else 0) for i in range(s)]
        for i in range(s):
            preds = [j for j in range(s) if i in table[j]]
            ins = [qs[j] for j in preds] + ([qs[i]] if i not in preds else []) + xs + ctrl
            own = preds.index(i) if i in preds else len(preds)

            def nxt(b, i=i, preds=preds, own=own):
                xv = sum(b[len(ins) - len(ctrl) - nin + t] << t for t in range(nin))
                on = any(b[p] and table[j][xv] == i for p, j in enumerate(preds))
                return controlled(b, int(on), b[own], int(i == 0))
            ins = list(ins)
            d.set_d(qs[i], d.lut(ins, nxt, "fn"))
    else:
        nb = max(1, (s - 1).bit_length())
        qs = [d.reg(0) for _ in range(nb)]
        for t in range(nb):
            def nxt(b, t=t):
                st = sum(b[i] << i for i in range(nb))
                xv = sum(b[nb + i] << i for i in range(nin))
                ns = table[st][xv] if st < s else 0
                return controlled(b, (ns >> t) & 1, b[t], 0)
            d.set_d(qs[t], d.lut(qs + xs + ctrl, nxt, "fn"))
    d.state += qs
    d.output_luts(r.randint(1, 3))
    return "%s state machine of %d states%s%s" % ("one-hot" if one_hot else "binary", s,
                                                 " enable" if en else "", " clear" if clr else "")


def rom(d):
    """A lookup table read by a state: an address counter, or a state that
    the table itself gives next."""
    r = d.rng
    a = r.randint(3, 6)
    w = r.randint(2, 8)
    table = [r.getrandbits(w) for _ in range(1 << a)]
    addr = [d.reg() for _ in range(a)]
    if r.random() < 0.5:
        carry = None
        for q in addr:
            ins = [q] + ([carry] if carry else [])
            d.set_d(q, d.lut(ins, lambda b: b[0] ^ (b[1] if len(b) > 1 else 1), "ac"))
            carry = d.lut(ins, lambda b: int(all(b)), "acc")
        kind = "counter"
    else:
        nxt = list(range(1 << a))
        r.shuffle(nxt)
        for t, q in enumerate(addr):
            d.set_d(q, d.lut(addr, lambda b, t=t: (nxt[sum(b[i] << i for i in range(a))] >> t) & 1, "an"))
        kind = "state"
    data = [d.lut(addr, lambda b, t=t: (table[sum(b[i] << i for i in range(a))] >> t) & 1, "rd")
            for t in range(w)]
    d.state += [d.register(x, stem="rq") for x in data]
    for q in d.state[-w:]:
        d.output(q, False)
    return "ROM %d x %d read by a %s" % (w, 1 << a, kind)


def register_file(d):
    r = d.rng
    aw = r.randint(1, 3)
    nw = 1 << aw
    w = r.randint(2, 8)
    we = d.register(d.input("we"), stem="rwe")
    wa = [d.register(d.input("wa"), stem="rwa") for _ in range(aw)]
    wd = [d.register(d.input("wd"), stem="rwd") for _ in range(w)]
    ra = [d.register(d.input("ra"), stem="rra") for _ in range(aw)]
    words = []
    for i in range(nw):
        sel = d.lut([we] + wa, lambda b, i=i: int(b[0] and sum(b[1 + t] << t for t in range(aw)) == i), "ws")
        word = []
        for bit in range(w):
            q = d.reg(d.init())
            d.set_d(q, d.mux(sel, q, wd[bit], "wm"))
            word.append(q)
        words.append(word)
    rd = [d.register(d.mux_tree(ra, [words[i][bit] for i in range(nw)]), stem="rdq") for bit in range(w)]
    d.state += rd
    for q in rd:
        d.output(q, False)
    return "register file %d x %d" % (nw, w)


def gated_clock(d):
    """Registers clocked by a LUT output: the clock ANDed with a registered
    enable."""
    gen = d.register(d.input("gen"), 1)
    gclk = d.lut(["clk", gen], lambda b: b[0] & b[1], "gclk")
    qs = [d.reg(d.init(), clock=gclk) for _ in range(d.rng.randint(2, 4))]
    for i, q in enumerate(qs):
        d.set_d(q, d.lut([qs[i - 1], q], lambda b: b[0] ^ b[1], "gn") if i else d.lut([q], lambda b: 1 - b[0], "gn"))
    d.state += qs
    return "gated clock"


def crossing(d):
    """A second clock domain: a counter of clk read through two registers on
    clk2, then a register of clk2 on a LUT of them."""
    d.clocks.append("clk2")
    d.inputs.append("clk2")
    d.depth["clk2"] = 0
    src = [d.reg() for _ in range(2)]
    d.set_d(src[0], d.lut([src[0]], lambda b: 1 - b[0], "xn"))
    d.set_d(src[1], d.lut(src, lambda b: b[0] ^ b[1], "xn"))
    sync = [d.register(d.register(s, clock="clk2", stem="sy"), clock="clk2", stem="sz") for s in src]
    q = d.reg(clock="clk2")
    d.set_d(q, d.lut(sync + [q], lambda b: b[0] ^ b[1] ^ b[2], "xc"))
    d.state += [q]
    return "second clock domain"


def clockless_latches(d):
    """Registers of the short form '.latch IN OUT INIT' (no clock) among the
    clocked ones."""
    state = [q for q in d.state]
    if not state:
        return ""
    for _ in range(d.rng.randint(1, 3)):
        src = d.rng.choice(state)
        q = d.reg(d.init(), clock=None, stem="lq")
        d.set_d(q, d.lut([src], lambda b: 1 - b[0], "ln"))
        d.output(d.lut([q, src], lambda b: b[0] ^ b[1], "lo"), False)
    return "clockless latches"


RAM_KINDS = ["counter", "lfsr", "crc", "fsm_one_hot", "fsm_binary", "rom", "register_file"]
BUILDERS = {
    "counter": lambda d: counter(d, False),
    "wide_counter": lambda d: counter(d, True),
    "lfsr": lfsr,
    "crc": crc,
    "adder": adder,
    "accumulator": accumulator,
    "multiplier": lambda d: multiplier(d, False),
    "large_multiplier": lambda d: multiplier(d, True),
    "adder_tree": adder_tree,
    "fsm_one_hot": lambda d: fsm(d, True),
    "fsm_binary": lambda d: fsm(d, False),
    "rom": rom,
    "register_file": register_file,
}


# Every builder is a design kind.
KINDS = list(BUILDERS)


def make_design(rng, kind, k):
    d = Design(rng, k, "c_" + kind)
    parts = [BUILDERS[kind](d)]
    if rng.random() < 0.15:
        parts.append(gated_clock(d))
    if rng.random() < 0.15:
        parts.append(crossing(d))
    if rng.random() < 0.15:
        parts.append(clockless_latches(d))
    if rng.random() < 0.3 and d.state:
        d.output_luts(1)
    d.validate()
    return d, ", ".join(p for p in parts if p)


