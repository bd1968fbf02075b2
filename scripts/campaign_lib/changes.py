"""Cell states changed the way a hand edit or another tool's writer could.

Each change takes a Netlist and a random.Random, edits it in place and
returns a Change: what it did, and the netlist fault it made when it made
one (the documented fault list: a carry ring, a cell on its own carry
output, a link between kinds no chain pairs, a carry output with two carry
fanouts or a data fanout, a kesmin qfbk cell without its terms), with the
atom that holds it.  A load that takes a fault is a failure; a state that is
no fault must be taken or refused naming the atom, and once taken hold every
check.
"""

from campaign_lib import netlist as nl


ASYNC_CONTROLS = {"DB_CLEAR", "DB_ASYNCH_LOAD"}


class Change:
    def __init__(self, what, fault=None, atom=None):
        self.what = what
        self.fault = fault
        self.atom = atom


class NotApplicable(Exception):
    """The netlist has no cell this change needs."""


def _pick(rng, items, n):
    if not items:
        raise NotApplicable()
    return rng.sample(items, min(n, len(items)))


def c_read(net, rng):
    """C of 4-input cells from the open carry-in: bit 29 cleared on a
    4-input cell, bit 28 set on a kesmin cell (DATA_C connected or left
    open)."""
    cells = [a for a in net.atoms if net.lut_size == 4 and a.is_lut and a.inputs("DB_DATA_C")]
    chosen = _pick(rng, cells, rng.choice([1, 1, 2, 5, max(1, len(cells) // 2)]))
    opened = 0
    for a in chosen:
        if a.is_kesmin:
            a.set_bit(nl.BIT_DATAC_IS_CIN, True)
            if rng.random() < 0.3:
                a.set_bit(nl.BIT_DATAC_IS_DATA, False)
        else:
            a.set_bit(nl.BIT_DATAC_IS_DATA, False)
        if rng.random() < 0.2:
            for t in a.inputs("DB_DATA_C"):
                a.remove(t)
            opened += 1
    return Change("C reads the open carry-in on %d cells (%d with DATA_C open)" % (len(chosen), opened))


def mode_bits(net, rng):
    """Any mode bit the file can give, set or cleared on LUT cells, and the
    kesmin lut flag."""
    cells = [a for a in net.atoms if a.is_lut]
    chosen = _pick(rng, cells, rng.randint(1, 4))
    done = []
    fault = None
    for a in chosen:
        bit = rng.choice(nl.MODE_BITS)
        on = not a.test_bit(bit)
        a.set_bit(bit, on)
        done.append("bit %d %s on %s" % (bit, "set" if on else "cleared", a.name))
        if a.is_kesmin and rng.random() < 0.3:
            a.set_flag("lutflag", not a.has_flag("lutflag"))
            done.append("lutflag toggled on %s" % a.name)
        f = qfbk_fault(a)
        if f and not fault:
            fault = (f, a)
    return Change("; ".join(done), fault[0] if fault else None, fault[1] if fault else None)


def qfbk_fault(a):
    """The documented fault of a kesmin cell in qfbk mode, or None."""
    if not (a.is_kesmin and a.test_bit(nl.BIT_QFBK)):
        return None
    if not a.outputs("DB_COMB_OUT"):
        return "a kesmin cell in qfbk mode without DB_COMB_OUT"
    if not a.outputs("DB_REG_OUT"):
        return "a kesmin cell in qfbk mode without DB_REG_OUT"
    if not a.inputs("DB_SYNCH_DATA"):
        return "a kesmin cell in qfbk mode without DB_SYNCH_DATA"
    if any(t.connected for t in a.inputs("DB_DATA_C")):
        return "a kesmin cell in qfbk mode with a connected DB_DATA_C"
    return None


def qfbk(net, rng):
    """Register feedback (qfbk) on kesmin cells with a register."""
    cells = [a for a in net.atoms if a.is_kesmin and a.outputs("DB_REG_OUT")]
    a = _pick(rng, cells, 1)[0]
    a.set_bit(nl.BIT_QFBK, True)
    if rng.random() < 0.5:
        # Made whole: the register loads DB_SYNCH_DATA, C left to the register.
        for t in a.inputs("DB_DATA_C"):
            a.remove(t)
        if not a.inputs("DB_SYNCH_DATA"):
            src = rng.choice(net.signals())
            a.add("in", "DB_SYNCH_DATA", "src=%d" % src)
    f = qfbk_fault(a)
    return Change("qfbk on %s" % a.name, f, a if f else None)


def register_controls(net, rng):
    """Register controls tied or connected: clear, synchronous load (with
    its data) and clear, enable, asynchronous load."""
    regs = [a for a in net.atoms if a.is_register]
    done = []
    for a in _pick(rng, regs, rng.randint(1, 6)):
        port = rng.choice(nl.REGISTER_CONTROLS)
        for t in a.inputs(port):
            a.remove(t)
        # An asynchronous control from a register could close a loop
        # through the register: those come from pins or ties.
        how = rng.choice(["gnd", "vcc", "pin"] + (["register"] if port not in ASYNC_CONTROLS else []))
        if how in ("gnd", "vcc"):
            rest = how
        elif how == "pin":
            rest = "src=%d" % net.new_pin("ctl%d_%s" % (a.id, port[3:].lower()))
        else:
            outs = [t.term_id for r in regs for t in r.outputs("DB_REG_OUT")]
            rest = "src=%d" % rng.choice(outs)
        if how not in ("gnd", "vcc") and rng.random() < 0.3:
            rest += " inv"
        a.add("in", port, rest)
        if port == "DB_SYNCH_LOAD" and not a.inputs("DB_SYNCH_DATA"):
            a.add("in", "DB_SYNCH_DATA", "src=%d" % rng.choice(net.signals()))
        done.append("%s %s on %s" % (port, how, a.name))
    return Change("; ".join(done))


def power_up(net, rng):
    regs = [a for a in net.atoms if a.is_register]
    done = []
    for a in _pick(rng, regs, rng.randint(1, 8)):
        high = a.field("power_up") != "1"
        a.set_field("power_up", "1" if high else None)
        done.append("%s powers up %s" % (a.name, "high" if high else "low"))
    return Change("; ".join(done))


def _chain(net, rng, length, head):
    """Links `length` LUT cells without carry terms into a chain (carry-out
    to carry-in); the head's carry-in open, tied or absent.  Returns the
    cells and their carry-out ids."""
    free = [a for a in net.atoms if a.is_lut and a.outputs("DB_COMB_OUT")
            and not any(t.port in nl.CARRY_INPUTS | nl.CARRY_OUTPUTS for t in a.terms())]
    cells = _pick(rng, free, length)
    if len(cells) < 2:
        raise NotApplicable()
    # In order of their logic level: a link then runs along the paths
    # (or beside them), never back against one.
    levels = nl.comb_levels(net)
    cells.sort(key=lambda a: (levels.get(a.id, 0), a.id))
    ids = []
    for a in cells:
        oid = net.new_term_id()
        a.add("out", "DB_CARRY_OUT", "id=%d" % oid)
        ids.append(oid)
    for a, src in zip(cells[1:], ids):
        a.add("in", "DB_CARRY_IN", "src=%d" % src)
    if head != "absent":
        cells[0].add("in", "DB_CARRY_IN", "" if head == "open" else head)
    return cells, ids


def carry_chain(net, rng):
    """A chain whose head reads an open or constant carry-in (or none)."""
    head = rng.choice(["open", "gnd", "vcc", "absent"])
    cells, _ = _chain(net, rng, rng.randint(2, 6), head)
    return Change("a carry chain of %d cells, head carry-in %s" % (len(cells), head))


def carry_cut(net, rng):
    """A chain with one link cut (the later cell's carry-in left open)."""
    cells, _ = _chain(net, rng, rng.randint(3, 6), "open")
    at = rng.randrange(1, len(cells))
    for t in cells[at].inputs("DB_CARRY_IN"):
        t.set("src", None)
    return Change("a carry chain of %d cells cut before cell %d" % (len(cells), at))


def carry_rejoin(net, rng):
    """A chain with one cell cut out of it: the cell before it joined to the
    cell after it, the cut cell's carry-in left open."""
    cells, ids = _chain(net, rng, rng.randint(3, 6), "open")
    if len(cells) < 3:
        raise NotApplicable()
    at = rng.randrange(1, len(cells) - 1)
    for t in cells[at].inputs("DB_CARRY_IN"):
        t.set("src", None)
    for t in cells[at + 1].inputs("DB_CARRY_IN"):
        t.set("src", str(ids[at - 1]))
    return Change("a carry chain of %d cells with cell %d cut out and the chain re-joined" % (len(cells), at))


def carry_ring(net, rng):
    cells, ids = _chain(net, rng, rng.randint(2, 5), "absent")
    cells[0].add("in", "DB_CARRY_IN", "src=%d" % ids[-1])
    return Change("a carry chain of %d cells closed into a ring" % len(cells), "a carry ring", cells[0])


def carry_self(net, rng):
    cells, ids = _chain(net, rng, 2, "absent")
    a = cells[1]
    for t in a.inputs("DB_CARRY_IN"):
        a.remove(t)
    a.add("in", "DB_CARRY_IN", "src=%d" % ids[1])
    return Change("%s on its own carry-out" % a.name, "a cell on its own carry output", a)


def carry_cross(net, rng):
    """A carry-out into an input of another kind: a share or pair carry-in
    where the cell has one, else a LUT data input."""
    cells, ids = _chain(net, rng, 2, "absent")
    b = cells[1]
    for t in b.inputs("DB_CARRY_IN"):
        b.remove(t)
    if b.is_kesmin:
        port = "DB_CIN0"
    elif net.lut_size == 6 and rng.random() < 0.7:
        port = "DB_SHARE_IN"
    else:
        port = rng.choice([p for p in nl.LUT_DATA_PORTS[:net.lut_size] if not b.inputs(p)] or ["DB_DATA_D"])
        for t in b.inputs(port):
            b.remove(t)
    b.add("in", port, "src=%d" % ids[0])
    return Change("DB_CARRY_OUT of %s into %s of %s" % (cells[0].name, port, b.name),
                  "a carry link between kinds no chain pairs", b)


def carry_fanout(net, rng):
    """One carry-out feeding two carry-ins."""
    cells, ids = _chain(net, rng, 3, "absent")
    if len(cells) < 3:
        raise NotApplicable()
    for t in cells[2].inputs("DB_CARRY_IN"):
        cells[2].remove(t)
    cells[2].add("in", "DB_CARRY_IN", "src=%d" % ids[0])
    return Change("DB_CARRY_OUT of %s into two carry-ins" % cells[0].name,
                  "a carry output with two carry fanouts", cells[0])


def mac_settings(net, rng):
    """A MAC block's mode and its inputs' and outputs' registers."""
    macs = [a for a in net.atoms if a.kind == "MAC"]
    a = _pick(rng, macs, 1)[0]
    done = []
    for i, r in enumerate(a.records):
        if isinstance(r, str) and r.startswith("  mac") and rng.random() < 0.7:
            fields = r.split()
            if fields[0] == "mac":
                fields = [f for f in fields if not f.startswith("mode=")] + ["mode=%d" % rng.randint(0, 7)]
            elif "registered" in fields:
                fields.remove("registered")
            else:
                fields.append("registered")
            a.records[i] = "  " + " ".join(fields)
            done.append(" ".join(fields))
    return Change("%s: %s" % (a.name, "; ".join(done) or "unchanged"))


def ram_no_mif(net, rng):
    """The netlist of a RAM mapping without its memory files (the scene
    removes them beside the file)."""
    if not any(a.kind == "RAM" for a in net.atoms):
        raise NotApplicable()
    return Change("the RAM slices' memory files removed")


# Change name -> (function, what it starts from).  "design": the scene's
# generated design imported by the family and saved; "mapped": such a design
# RAM-mapped and saved; an example file: that example.
CHANGES = {
    "c_read": (c_read, "design"),
    "mode_bits": (mode_bits, "design"),
    "qfbk": (qfbk, "design"),
    "register_controls": (register_controls, "design"),
    "power_up": (power_up, "design"),
    "carry_chain": (carry_chain, "design"),
    "carry_cut": (carry_cut, "design"),
    "carry_rejoin": (carry_rejoin, "design"),
    "carry_ring": (carry_ring, "design"),
    "carry_self": (carry_self, "design"),
    "carry_cross": (carry_cross, "design"),
    "carry_fanout": (carry_fanout, "design"),
    "mac_settings": (mac_settings, "mac_ram_blv.cdb"),
    "ram_no_mif": (ram_no_mif, "mapped"),
}
