"""The documented grammar dealt in full: test strings over the four parts
with one to three items and the keys and values the reference lists for each
item, tune strings, every switch with each value its kind takes, manual
operations files, pipelining assignments.  Everything is drawn from the
facts (campaign_lib.facts) and a random.Random the scene gives.
"""

import re

SMALL_DOUBLE = "1e-10"

# Rows that say the key or switch tests the engine by making it fail, or
# that a run with it ends in a way of its own: the outcomes the row names are
# expected and counted apart, each only with the detail of its kind (phrase
# of the row -> {outcome: regex of the failure's detail}).  The phrases are
# the page's own words, so a new row with one is judged the same way.
SELF_JUDGED = [
    ("a test of the simulation check", {"sim_check": r"differs"}),
    ("end the process", {"internal_errors": r"KILLING"}),
    ("post an error", {"posted_error": r"posted|error E"}),
    # Preferred locations dropped: cells the placement leaves without one.
    ("a test of the placement", {"internal_errors": r"RUVE_OPEN|location", "unplaced": r"."}),
    ("check the netlist after each netlist sweep", {"internal_errors": r"netlist_is_valid"}),
    ("an internal error when an incremental placement fails", {"internal_errors": r"icp_ok"}),
    ("link to the external viewer", {"posted_error": r"ZORVATH|viewer"}),
]


def self_judged(what):
    """The outcomes a row's description makes expected, {outcome: regex}."""
    found = {}
    for phrase, outcomes in SELF_JUDGED:
        if phrase in what:
            for outcome, pattern in outcomes.items():
                found[outcome] = found[outcome] + "|" + pattern if outcome in found else pattern
    return found


def merge_expected(into, more):
    for outcome, pattern in more.items():
        into[outcome] = into[outcome] + "|" + pattern if outcome in into else pattern


def value_for(rng, key, values):
    """A value of the kind a key's values column names."""
    v = values.lower()
    if "word" in v or re.match(r"^[A-Z_]+( or [A-Z_]+)*$", values.strip()):
        return rng.choice(re.findall(r"[A-Z_]{3,}", values))
    if v.startswith("0 or 1"):
        return rng.choice(["0", "1"])
    if v.startswith("count"):
        return str(rng.choice([0, 1, 1, 2, 3, 4]))
    if "small_double" in v:
        return rng.choice(["-1", "0", "SMALL_DOUBLE", "-50000", "100", "0.5"])
    if any(w in v for w in ("slack ratio", "share", "probability")):
        return rng.choice(["0", "0.05", "0.25", "0.5", "1"])
    if v.startswith("any value"):
        return "1"
    if v.startswith("file name"):
        return "ops.txt"
    if v.startswith("project name"):
        return rng.choice(["campaign", "other"])
    if v.startswith("integer"):
        return str(rng.choice([-1, 0, 1, 2, 5, 10, 50]))
    if v.startswith("real"):
        return rng.choice(["0.1", "0.5", "1.0", "2.0", "4.0", "0"])
    return None


class Item:
    def __init__(self, alg, params, bare=False):
        self.alg = alg
        self.params = params    # [(key, value, what)]
        self.bare = bare        # written as NAME alone when it is the last of its part

    def text(self, last):
        if not self.params and last and self.bare:
            return self.alg
        return "%s(%s)" % (self.alg, ":".join("%s=%s" % (k, v) for k, v, _ in self.params))

    def expected(self):
        out = {}
        for _, _, what in self.params:
            merge_expected(out, self_judged(what))
        return out


def row_families(what):
    """The families a row's "(families 6 and 27)" limits it to, or None."""
    m = re.search(r"\(famil(?:y|ies) ([\d, and]+)\)", what)
    return [int(x) for x in re.findall(r"\d+", m.group(1))] if m else None


def draw_item(rng, facts, alg, part, manual_file=False, family=None):
    keys = [k for k in facts.item_keys(alg) if family is None or row_families(k[2]) in (None, ) or
            family in row_families(k[2])]
    params = []
    for _ in range(rng.choice([0, 0, 1, 1, 2])):
        key, values, what = rng.choice(keys)
        if any(k == key for k, _, _ in params):
            continue
        if key == "PC_MODE" and part != "P":
            continue
        if key == "FILE" and not manual_file:
            continue
        if key == "BEST":
            continue  # placed by draw_part, after a save of its own part
        if key == "NP" and alg == "MANUAL":
            continue
        v = value_for(rng, key, values)
        if v is not None:
            params.append((key, v, what))
    if manual_file and alg == "MANUAL" and not any(k == "FILE" for k, _, _ in params):
        params.append(("FILE", "ops.txt", ""))
    return Item(alg, params, bare=rng.random() < 0.2)


def draw_part(rng, facts, family, part, count, manual_file=False, algs=None):
    choices = algs if algs is not None else facts.algorithms_of(family, part)
    items = []
    for _ in range(count):
        if not choices:
            break
        alg = rng.choice(choices)
        if alg == "SAVE_RESTORE" and rng.random() < 0.5:
            # A restore of the best state needs a save of its own part first.
            items.append(Item("SAVE_RESTORE", []))
            items.append(Item("SAVE_RESTORE", [("BEST", "1", "")]))
            continue
        items.append(draw_item(rng, facts, alg, part, manual_file, family))
    return items


def part_text(items):
    return ";".join(it.text(i == len(items) - 1) for i, it in enumerate(items))


class TestString:
    """A test string of the form `form` (L, EL, EPL or ERPL)."""

    def __init__(self, form, parts, cluster_retry, cfg):
        self.form = form
        self.parts = parts          # {part letter: [Item]}
        self.cluster_retry = cluster_retry
        self.cfg = cfg              # switches the string needs (post-clustering on an xICP family)

    def text(self):
        return "|".join(part_text(self.parts.get(p, [])) for p in self.form)

    def items(self):
        return [it for p in self.form for it in self.parts.get(p, [])]

    def expected(self):
        out = {}
        for it in self.items():
            merge_expected(out, it.expected())
        return out


def draw_test_string(rng, facts, family, form, manual_file=False, only=None):
    """One to three items over the parts of `form` (a part may be empty; the
    cluster-retry part with and without --cluster-retry)."""
    cfg = []
    allowed = {p: facts.algorithms_of(family, p) for p in form}
    if "P" in form and not allowed["P"] and facts.algorithms_of(family, "Pd"):
        allowed["P"] = facts.algorithms_of(family, "Pd")
        cfg = ["fsyn_disable_experimental_icp=on"]
    if only:
        allowed = {p: [a for a in v if a in only] for p, v in allowed.items()}
    total = rng.randint(1, 3)
    parts = {p: [] for p in form}
    for _ in range(total):
        p = rng.choice([q for q in form if allowed[q]] or [form[-1]])
        parts[p] += draw_part(rng, facts, family, p, 1, manual_file, allowed[p])
    if not any(parts.values()):
        parts[form[-1]] = [Item("TEST", [])]
    retry = "R" in form and rng.random() < 0.75
    return TestString(form, parts, retry, cfg)


def draw_tune(rng, facts, family):
    """Tune strings (one part, items separated by ',') for the switches
    that carry them; [(switch, value)] and the items' expectations."""
    names = [s for s, kind, _, _ in facts.switches if kind == "items"]
    out, expected = [("fsyn_tune_strings", "on")], {}
    # The early string is always needed (the program refuses the tune
    # switch without it); the late ones as drawn.
    early = [n for n in names if n.endswith("early")]
    late = [n for n in names if n not in early]
    for name in early + rng.sample(late, rng.randint(1, len(late))):
        part = "E" if name.endswith("early") else "L"
        items = draw_part(rng, facts, family, part, rng.randint(1, 3))
        items = [it for it in items if it.alg != "SAVE_RESTORE"] or [Item("TEST", [])]
        for it in items:
            merge_expected(expected, it.expected())
        out.append((name, ",".join("%s(%s)" % (it.alg, ":".join("%s=%s" % (k, v) for k, v, _ in it.params))
                                   for it in items)))
    return out, expected


def switch_values(facts):
    """Every switch of the reference's table with each value its kind
    lists: on and off for an on/off switch, the default and a few others
    for a number, a tune string for "items"."""
    out = []
    for name, kind, default, what in facts.switches:
        if kind == "on/off":
            vals = ["on", "off"]
        elif kind == "integer":
            vals = sorted(set(([default] if default.lstrip("-").isdigit() else []) + ["0", "1", "100"]))
        elif kind == "real":
            vals = ["0", "0.5", "1"] + ([default] if re.match(r"^-?\d", default) and default not in ("0", "0.5", "1")
                                       else [])
        elif kind == "items":
            vals = ["TEST()", "RTM(NP=1),TEST()"]
        else:
            vals = [default]
        out += [(name, v, what) for v in vals]
    return out


def manual_ops(rng, net, ops):
    """A script of the operations `ops` (docs/viewer.md's) naming cells of
    every kind the netlist holds (one to six lines of `op atom-id`)."""
    by_kind = {}
    for a in net.atoms:
        by_kind.setdefault(a.kind, []).append(a)
    lines = []
    kinds = sorted(by_kind)
    for _ in range(rng.randint(1, 6)):
        kind = rng.choice(kinds)
        atom = rng.choice(by_kind[kind])
        lines.append((rng.choice(ops), atom.id, kind))
    return lines
