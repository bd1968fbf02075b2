"""The program's facts, read from the sources it is held to: the tables of
docs/reference.md and the README (which the page tests hold to the code),
`physopt_run --help`, and the program's own refusals of test-string items
(asked once per family, algorithm and part, on a netlist path that does not
exist, so nothing is loaded).  A family, algorithm, key or switch added to
the program is in the next campaign without an edit of the campaign.
"""

import concurrent.futures
import json
import os
import re
import subprocess


class FactsError(Exception):
    """A source did not hold what the campaign reads from it."""


def tables(text, heading):
    """The markdown tables under `heading` (to the next heading of the same
    or a higher level), each a list of {column: cell} rows."""
    lines = text.splitlines()
    level = None
    start = None
    for i, l in enumerate(lines):
        m = re.match(r"^(#+) (.*)$", l)
        if m and m.group(2).strip() == heading:
            level, start = len(m.group(1)), i + 1
            break
    if start is None:
        raise FactsError("no heading '%s'" % heading)
    found, current, header = [], None, None
    for l in lines[start:]:
        m = re.match(r"^(#+) ", l)
        if m and len(m.group(1)) <= level:
            break
        if l.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", l.strip())[1:-1]]
            if header is None:
                header, current = cells, []
            elif all(re.match(r"^:?-+:?$", c) for c in cells):
                continue
            else:
                current.append(dict(zip(header, [c.replace("\\|", "|") for c in cells])))
        else:
            if current is not None:
                found.append(current)
            current, header = None, None
    if current is not None:
        found.append(current)
    return found


def plain(cell):
    return cell.strip().strip("`").strip()


def numbers(text):
    return [int(x) for x in re.findall(r"\d+", text)]


class Facts:
    """Everything the campaign deals from: families, LUT sizes, migration
    partners, the algorithms each family runs in each test-string part,
    every item's keys and values, the switches with their kinds, the
    per-instance settings, the optimisations and the examples' families."""

    def __init__(self, repo, prog):
        self.repo = repo
        self.prog = prog
        with open(os.path.join(repo, "docs", "reference.md"), encoding="utf-8") as f:
            ref = f.read()
        with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with open(os.path.join(repo, "examples", "README.md"), encoding="utf-8") as f:
            examples = f.read()
        self.help = subprocess.run([prog, "--help"], capture_output=True, text=True).stdout
        self._read_families(readme)
        self._read_algorithms(ref)
        self._read_switches(ref)
        self._read_settings(ref)
        self._read_optimizations(ref)
        self._read_examples(examples)
        with open(os.path.join(repo, "docs", "viewer.md"), encoding="utf-8") as f:
            viewer = f.read()
        # "plays a script of operations (`fp`, `bp`, ... and an atom id, one a line)"
        m = re.search(r"script of operations \(((?:`\w+`,?\s*)+)and an atom id", viewer)
        if not m:
            raise FactsError("docs/viewer.md names no manual operations")
        self.manual_ops = re.findall(r"`(\w+)`", m.group(1))
        self._read_help()
        with open(os.path.join(repo, "docs", "physopt_run.md"), encoding="utf-8") as f:
            page = f.read()
        # "`--migration F` ... (27 with 6 writes the change log ...)": the
        # families whose migration compile writes a log to read back.
        self.migration_logs = {int(a): int(b) for a, b in re.findall(r"\b(\d+) with (\d+) writes the change\s+log",
                                                                     page)}

    # -- the README and --help ------------------------------------------------
    def _read_families(self, readme):
        rows = tables(readme, "The program")[0]
        self.families = []
        self.lut_size = {}
        self.partner = {}
        self.no_ram_map = set()
        for r in rows:
            code = int(r["code"])
            self.families.append(code)
            self.lut_size[code] = int(r["LUT size"])
            if r["migration pair"].startswith("with"):
                self.partner[code] = numbers(r["migration pair"])[0]
            if "no logic to RAM" in r["RAM and MAC blocks"]:
                self.no_ram_map.add(code)

    def _read_help(self):
        m = re.search(r"--family N\s+device family code \(([\d, ]+)\)", self.help)
        if not m:
            raise FactsError("physopt_run --help names no families")
        listed = numbers(m.group(1))
        if sorted(listed) != sorted(self.families):
            raise FactsError("the README's families %s are not those of --help %s" % (self.families, listed))
        m = re.search(r"--effort E\s+physical-synthesis effort: (.*)", self.help)
        self.efforts = re.findall(r"[a-z]+", m.group(1).replace(" or ", ", ")) if m else ["normal"]
        m = re.search(r"--optimize LIST\s+(\S+)", self.help)
        self.optimize_items = m.group(1).split(",") if m else []
        self.options = set(re.findall(r"^\s+(--[a-z-]+)", self.help, re.M))

    # -- the reference page ---------------------------------------------------
    def _read_algorithms(self, ref):
        t = tables(ref, "Algorithms and their parameters")
        self.algorithms = [plain(r["name"]) for r in t[0]]
        self.common_keys = [(plain(r["key"]), r["values"], r["what it sets"]) for r in t[1]]
        self.keys = {a: [] for a in self.algorithms}
        for r in t[3]:
            alg = plain(r["algorithm"])
            self.keys.setdefault(alg, []).append((plain(r["key"]), r["values"], r["what it sets"]))

    def _read_switches(self, ref):
        rows = tables(ref, "Switches")[0]
        self.switches = [(plain(r["switch"]), r["kind"].strip(), r["default"].strip(), r["what it does"])
                         for r in rows]

    def _read_settings(self, ref):
        rows = tables(ref, "Per-instance settings")[0]
        self.settings = [(plain(r["setting"]), r["value"].strip(), plain(r["read by"])) for r in rows]

    def _read_optimizations(self, ref):
        rows = tables(ref, "Optimisations by flow and family")[0]
        self.optimizations = {}
        for r in rows:
            fams = self.families if "every family" in r["families"] else numbers(r["families"])
            if "but" in r["families"]:
                fams = [f for f in self.families if f not in numbers(r["families"])]
            self.optimizations[plain(r["item"])] = (fams, plain(r["needs"]))

    def _read_examples(self, text):
        rows = tables(text, "Example netlists")[0]
        self.examples = {}
        for r in rows:
            name = plain(r["file"])
            if name.endswith(".cdb"):
                self.examples[name] = int(r["family"])

    # -- the program's refusals -----------------------------------------------
    # Pd: the post-clustering part with the experimental incremental
    # placement turned off.
    PART_FORMS = {"E": "%s|", "R": "|%s||", "P": "|%s|", "Pd": "|%s|", "L": "%s"}

    def probe_parts(self, folder, jobs=4, cache=None):
        """self.runs[(family, algorithm, part)] = True where the program takes
        the item `ALG()` alone in that part (E, R, P, L); read from its
        refusals before loading (a netlist path that does not exist).  With
        `cache`, the answers are read from that file when it exists and
        written to it otherwise."""
        if cache and os.path.exists(cache):
            with open(cache) as f:
                self.runs = {(int(f_), a, p): v for f_, a, p, v in json.load(f)}
            return
        missing = os.path.join(folder, "no-such-netlist.cdb")
        asks = [(f, a, p) for f in self.families for a in self.algorithms for p in self.PART_FORMS]

        def ask(fap):
            f, a, p = fap
            args = [self.prog, "--family", str(f), "--netlist", missing, "--compile",
                    "--test-string", self.PART_FORMS[p] % (a + "()")]
            if p == "R":
                args.append("--cluster-retry")
            if p == "Pd":
                args += ["--cfg", "fsyn_disable_experimental_icp=on"]
            try:
                r = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                raise FactsError("probing %s: no answer in 60 s" % " ".join(args[1:]))
            if r.returncode == 1 and "cannot open" in r.stderr:
                return True
            if r.returncode == 2 and "invalid test string item" in r.stderr:
                return False
            raise FactsError("probing %s: exit %d: %s" % (" ".join(args[1:]), r.returncode, r.stderr.strip()[:200]))

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            answers = list(pool.map(ask, asks))
        self.runs = dict(zip(asks, answers))
        if cache:
            with open(cache, "w") as f:
                json.dump([[f_, a, p, v] for (f_, a, p), v in sorted(self.runs.items())], f)

    def runs_in(self, family, alg, part):
        return self.runs.get((family, alg, part), False)

    def algorithms_of(self, family, part):
        return [a for a in self.algorithms if self.runs_in(family, a, part)]

    def item_keys(self, alg):
        """(key, values, what) of every key `alg` reads: the common keys,
        then its own."""
        return self.common_keys + self.keys.get(alg, [])

    def ram_map_families(self):
        return [f for f in self.families if self.runs_in(f, "RAM_MAP", "E")]
