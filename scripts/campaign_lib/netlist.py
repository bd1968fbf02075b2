"""Netlist files (the format suite/cdbio/cdbio.h describes) read into atoms
and records, changed the way a hand edit or another tool's writer could, and
written back.

Only what the changes need is understood: an atom line's id, class, name and
fields, and its `in` / `out` records (port, source, tie, term id).  Every
other record and field is kept as it was, so an unchanged netlist is written
back as read.
"""

import re

ATOM_LINE = re.compile(r'^atom (\d+) (\S+) ("(?:[^"\\]|\\.)*"|-)(.*)$')
# A port name or #number after an optional table position.
TERM_LINE = re.compile(r'^  (in|out)(?: (\d+))? (\S+)(.*)$')

LUT_DATA_PORTS = ["DB_DATA_%s" % c for c in "ABCDEFG"]
REGISTER_CONTROLS = ["DB_CLEAR", "DB_SYNCH_LOAD", "DB_SYNCH_CLEAR", "DB_CLOCK_ENABLE", "DB_ASYNCH_LOAD"]
# Carry links by kind: a carry output feeds the carry input of its own kind
# in the next cell.
CARRY_PAIRS = {"DB_CARRY_OUT": ["DB_CARRY_IN"], "DB_COUT0": ["DB_CIN0", "DB_CIN1"],
               "DB_COUT1": ["DB_CIN0", "DB_CIN1"], "DB_SHARE_OUT": ["DB_SHARE_IN"]}
CARRY_INPUTS = {"DB_CARRY_IN", "DB_CIN0", "DB_CIN1", "DB_SHARE_IN"}
CARRY_OUTPUTS = set(CARRY_PAIRS)

# Mode bits of a cell (suite/cdb/cdb_types.h): kesmin register feedback,
# kesmin C from the carry-in, 4-input C from DATA_C, virtual I/O.
BIT_QFBK = 3
BIT_DATAC_IS_CIN = 28
BIT_DATAC_IS_DATA = 29
BIT_VIRTUAL_IO = 41
MODE_BITS = [BIT_QFBK, BIT_DATAC_IS_CIN, BIT_DATAC_IS_DATA, BIT_VIRTUAL_IO]


def field_of(fields, key):
    """The value of key=value among `fields`, or None."""
    for f in fields:
        if f.startswith(key + "="):
            return f[len(key) + 1:]
    return None


class Term:
    def __init__(self, direction, pos, port, rest):
        self.direction = direction
        self.pos = pos
        self.port = port
        self.fields = rest.split()

    def get(self, key):
        return field_of(self.fields, key)

    def set(self, key, value):
        self.fields = [f for f in self.fields if not f.startswith(key + "=") and f != key]
        if value is not None:
            self.fields.insert(0, "%s=%s" % (key, value) if value != "" else key)

    def drop(self, *words):
        self.fields = [f for f in self.fields if f not in words]

    @property
    def source(self):
        """The output term id this input reads, or None."""
        s = self.get("src")
        return int(s.split(":")[0]) if s is not None else None

    @property
    def tied(self):
        return "gnd" in self.fields or "vcc" in self.fields

    @property
    def connected(self):
        return self.source is not None or self.tied

    @property
    def term_id(self):
        v = self.get("id")
        return int(v) if v is not None else None

    def text(self):
        head = "  %s" % self.direction + (" %s" % self.pos if self.pos is not None else "") + " " + self.port
        return head + ("" if not self.fields else " " + " ".join(self.fields))


class Atom:
    def __init__(self, ident, cls, name, rest):
        self.id = ident
        self.cls = cls
        self.name = name
        self.fields = rest.split()
        self.records = []   # Term, or a line of another record kept as text

    @property
    def label(self):
        return 'atom %d %s' % (self.id, self.name)

    def field(self, key):
        return field_of(self.fields, key)

    def set_field(self, key, value):
        """Sets key=value (None: removes it) after the name."""
        self.fields = [f for f in self.fields if not f.startswith(key + "=")]
        if value is not None:
            self.fields.insert(0, "%s=%s" % (key, value))

    def has_flag(self, word):
        return word in self.fields

    def set_flag(self, word, on):
        self.fields = [f for f in self.fields if f != word]
        if on:
            self.fields.append(word)

    @property
    def bits(self):
        b = self.field("bits")
        return int(b, 16) if b else 0

    @bits.setter
    def bits(self, value):
        self.set_field("bits", "0x%x" % value if value else None)

    def test_bit(self, bit):
        return bool(self.bits >> bit & 1)

    def set_bit(self, bit, on):
        self.bits = (self.bits | 1 << bit) if on else (self.bits & ~(1 << bit))

    def terms(self, direction=None):
        return [r for r in self.records if isinstance(r, Term) and (direction is None or r.direction == direction)]

    def inputs(self, port=None):
        return [t for t in self.terms("in") if port is None or t.port == port]

    def outputs(self, port=None):
        return [t for t in self.terms("out") if port is None or t.port == port]

    def remove(self, term):
        self.records.remove(term)

    def add(self, direction, port, rest="", pos=None):
        term = Term(direction, pos, port, rest)
        # Inputs before outputs, as the writer orders them.
        if direction == "in":
            at = next((i for i, r in enumerate(self.records) if isinstance(r, Term) and r.direction == "out"),
                      len(self.records))
        else:
            at = len(self.records)
        self.records.insert(at, term)
        return term

    # What the atom is, from its class name and records (the family's own
    # class names, as the program wrote them).
    @property
    def is_lut(self):
        return self.field("lut") is not None or any(t.port == "DB_COMB_OUT" for t in self.outputs())

    @property
    def is_kesmin(self):
        return "KSM_LCELL" in self.cls

    @property
    def lut_inputs(self):
        v = self.field("lut")
        return int(v.split(":")[0]) if v else 0

    @property
    def is_register(self):
        return any(t.port == "DB_CLOCK" for t in self.inputs()) and any(t.port == "DB_REG_OUT" for t in self.outputs())

    @property
    def is_pin(self):
        return any(t.port in ("DB_PIN_OUT", "DB_PADOUT") for t in self.outputs())

    @property
    def kind(self):
        """The cell kind an operation or a report names."""
        if self.is_pin:
            return "pin"
        if "CLKBUF" in self.cls:
            return "clock buffer"
        if "MAC" in self.cls:
            return "MAC"
        if any(t.port.startswith("DB_RAM_") for t in self.terms()):
            return "RAM"
        comb = bool(self.outputs("DB_COMB_OUT"))
        reg = bool(self.outputs("DB_REG_OUT"))
        if comb and reg:
            return "LUT and register"
        if reg:
            return "register-only cell" if self.is_kesmin else "register"
        if comb or self.is_lut:
            return "LUT"
        return "other"


class Netlist:
    def __init__(self, text, lut_size=0):
        self.lut_size = lut_size    # the family's LUT size
        self.head = []
        self.atoms = []
        for line in text.splitlines():
            m = ATOM_LINE.match(line)
            if m:
                self.atoms.append(Atom(int(m.group(1)), m.group(2), m.group(3), m.group(4)))
                continue
            if self.atoms and line.startswith("  "):
                t = TERM_LINE.match(line)
                if t:
                    self.atoms[-1].records.append(Term(t.group(1), t.group(2), t.group(3), t.group(4)))
                else:
                    self.atoms[-1].records.append(line)
                continue
            if self.atoms:
                # A comment or blank line among atoms stays with the atom above.
                self.atoms[-1].records.append(line)
            else:
                self.head.append(line)

    def text(self):
        lines = list(self.head)
        for a in self.atoms:
            lines.append(("atom %d %s %s" % (a.id, a.cls, a.name)) + ("" if not a.fields else " " + " ".join(a.fields)))
            lines += [r.text() if isinstance(r, Term) else r for r in a.records]
        return "\n".join(lines) + "\n"

    def atom(self, ident):
        return next(a for a in self.atoms if a.id == ident)

    def driver(self, oterm_id):
        """(atom, output term) of an output term id, or (None, None)."""
        for a in self.atoms:
            for t in a.outputs():
                if t.term_id == oterm_id:
                    return a, t
        return None, None

    def fanouts(self, oterm_id):
        return [(a, t) for a in self.atoms for t in a.inputs() if t.source == oterm_id]

    def new_term_id(self):
        ids = [t.term_id for a in self.atoms for t in a.outputs() if t.term_id is not None]
        n = max(ids + [0]) + 1
        self._bump("oterm", n + 1)
        return n

    def new_atom_id(self):
        n = max([a.id for a in self.atoms] + [0]) + 1
        self._bump("atom", n + 1)
        return n

    def _bump(self, key, at_least):
        for i, line in enumerate(self.head):
            if line.startswith("counters "):
                fields = line.split()
                for j, f in enumerate(fields):
                    if f.startswith(key + "=") and int(f[len(key) + 1:]) < at_least:
                        fields[j] = "%s=%d" % (key, at_least)
                self.head[i] = " ".join(fields)

    def new_pin(self, name):
        """A new input pin (of the class the file's pins have); returns its
        output term id."""
        pin = next(a for a in self.atoms if a.is_pin)
        ident = self.new_atom_id()
        atom = Atom(ident, pin.cls, '"%s"' % name, "setup")
        oid = self.new_term_id()
        atom.records.append(Term("out", "0", "DB_PIN_OUT", 'id=%d name="%s"' % (oid, name)))
        self.atoms.insert(self.atoms.index(pin), atom)
        return oid

    def cells(self):
        """The logic cells (LUTs and registers), in file order."""
        return [a for a in self.atoms if a.is_lut or a.is_register]

    def signals(self):
        """Output term ids of LUT and register outputs (signals a new input
        may read without making a loop through a clock or a carry)."""
        return [t.term_id for a in self.atoms for t in a.outputs()
                if t.port in ("DB_COMB_OUT", "DB_REG_OUT", "DB_PIN_OUT") and t.term_id is not None]


COMB_INPUTS = set(LUT_DATA_PORTS) | CARRY_INPUTS
COMB_OUTPUTS = {"DB_COMB_OUT", "DB_SUM_OUT", "DB_SUM_OUT0", "DB_SUM_OUT1"} | CARRY_OUTPUTS


def comb_levels(net):
    """{atom id: LUT levels from a register or a pin to the cell's
    combinational outputs}; paths only climb, so cells linked in order of
    non-decreasing level make no loop."""
    drivers = {}
    for a in net.atoms:
        for t in a.outputs():
            if t.term_id is not None:
                drivers[t.term_id] = (a, t.port)
    level = {}

    def of(atom):
        if atom.id in level:
            return level[atom.id]
        level[atom.id] = 0      # a loop already in the file stops here
        best = 0
        for t in atom.inputs():
            if t.port in COMB_INPUTS and t.source in drivers:
                src, port = drivers[t.source]
                if port in COMB_OUTPUTS:
                    best = max(best, of(src))
        level[atom.id] = best + 1
        return level[atom.id]
    import sys
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(max(old, 20000))
    try:
        for a in net.atoms:
            if a.outputs("DB_COMB_OUT"):
                of(a)
    finally:
        sys.setrecursionlimit(old)
    return level


def carry_faults(net):
    """The carry links of `net` no chain can hold (the documented fault
    list: a chain is a simple path whose links pair the kinds), as
    [(atom, what)]: a link between kinds no chain pairs, a carry output with
    two carry fanouts or a fanout that is no carry input, a cell on its own
    carry output, a chain closed into a ring."""
    found = []
    nxt = {}
    for a in net.atoms:
        for t in a.inputs():
            if t.port not in CARRY_INPUTS or t.source is None:
                continue
            src_atom, src = net.driver(t.source)
            if src is None or t.port not in CARRY_PAIRS.get(src.port, []):
                found.append((a, "carry input %s driven by %s" % (t.port, src.port if src else "nothing")))
                continue
            if src_atom is a:
                found.append((a, "its own carry output"))
            nxt.setdefault(src_atom.id, []).append(a.id)
        for t in a.outputs():
            if t.port not in CARRY_OUTPUTS:
                continue
            fan = net.fanouts(t.term_id)
            if any(ft.port not in CARRY_PAIRS[t.port] for _, ft in fan) or len(fan) > 1:
                found.append((a, "carry output %s with fanouts %s" % (t.port, ",".join(ft.port for _, ft in fan))))
    # Rings: a walk along the links that comes back.
    for start in sorted(nxt):
        seen = set()
        at = start
        while at in nxt and at not in seen:
            seen.add(at)
            at = nxt[at][0]
        if at == start and len(seen) > 1:
            found.append((net.atom(start), "on a carry ring"))
    return found
