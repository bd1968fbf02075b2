#!/usr/bin/env python3
"""The campaign's checks, checked: scripts/campaign run against stand-in
programs that each do one thing wrong (and one that does everything right),
every wrong one reported as the failure it is.

Each stand-in is a small script named physopt_run in a folder of its own
that runs the real program (the build folder given as the argument) and
then spoils one thing.  Usage: test_campaign_checks.py BUILD_DIR
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CAMPAIGN = os.path.join(HERE, "..", "..", "scripts", "campaign")
REAL = None
FACTS_CACHE = None

# The stand-ins: a body of Python run with `args` (the arguments), `real`
# (the real program's path) and `run()` (the real program's result).
PRELUDE = r'''#!/usr/bin/env python3
import os, re, subprocess, sys, time
real = %r
args = sys.argv[1:]
def run():
    return subprocess.run([real] + args, capture_output=True, text=True)
def finish(r, stdout=None, rc=None):
    sys.stdout.write(r.stdout if stdout is None else stdout)
    sys.stderr.write(r.stderr)
    sys.exit(r.returncode if rc is None else rc)
def value(flag):
    return args[args.index(flag) + 1] if flag in args else None
'''

STANDINS = {
    # Does everything as the real program does.
    "correct": r'''
finish(run())
''',
    # Refuses every netlist it can open, naming an atom, as a load fault.
    "refuses_netlists": r'''
path = value("--netlist")
if path and os.path.exists(path):
    sys.stderr.write('physopt_run: %s:5: atom 3 "x": a kesmin cell in qfbk mode has no DB_COMB_OUT term\n' % path)
    sys.exit(1)
finish(run())
''',
    # A measured compile whose result computes something else.
    "sim_mismatch": r'''
r = run()
finish(r, r.stdout.replace("sim_check: ok", "sim_check: mismatch: output 'o1' differs in cycle 3"))
''',
    # A compile that raises an internal error.
    "exit_3": r'''
r = run()
if "--compile" in args and r.returncode == 0:
    finish(r, r.stdout.replace("internal errors: 0", "internal error: stand-in (host/x.cpp:1)\ninternal errors: 1"), 3)
finish(r)
''',
    # A refusal (naming the atom, of a generated design) that still writes
    # its save.
    "leaves_file": r'''
out = value("--save")
if out and "--blif" in args:
    open(out, "w").write("cdb-netlist 1\n")
    sys.stderr.write('physopt_run: design.blif:3: atom 2 "n1": stand-in refusal\n')
    sys.exit(1)
finish(run())
''',
    # A placed, saved result with a logic cell without a location.
    "unplaced_save": r'''
r = run()
out = value("--save")
if r.returncode == 0 and out and os.path.exists(out) and ("--compile" in args or "--retime" in args):
    text = open(out).read()
    text = re.sub(r"^(atom \d+ \S+_LCELL\S* .*?) loc=\d+", r"\1", text, count=1, flags=re.M)
    open(out, "w").write(text)
finish(r)
''',
    # A retiming whose undo note names a grid that does not hold it: on
    # the grid it names it names a larger one again.
    "false_grid_advice": r'''
r = run()
if "--retime" in args and r.returncode == 0:
    grid = int(value("--grid") or 10)
    finish(r, r.stdout + "note: register retiming was undone: a placing step grew the design to 999 LABs, "
                         "the %d x %d grid has 1: give --grid %d or more\n" % (grid, grid, grid + 1))
finish(r)
''',
    # A compile that never ends (once it has a netlist to load).
    "hangs": r'''
if ("--compile" in args or "--retime" in args) and os.path.exists(value("--blif") or value("--netlist") or ""):
    time.sleep(600)
finish(run())
''',
}


def campaign(build, scenes, out, timeout=60):
    # The probes of the facts are the real program's answers whichever
    # stand-in runs: asked once for the whole test.
    args = [sys.executable, CAMPAIGN, "--build", build, "--seed", "5", "--jobs", "2", "--timeout", str(timeout),
            "--out", out, "--facts-cache", FACTS_CACHE]
    for s in scenes:
        args += ["--scene", s]
    r = subprocess.run(args, capture_output=True, text=True, timeout=600)
    return r.returncode, r.stdout + r.stderr


class CampaignChecks(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="campaign_checks.")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def standin(self, name):
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        path = os.path.join(folder, "physopt_run")
        with open(path, "w") as f:
            f.write(PRELUDE % REAL + STANDINS[name])
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return folder

    def check(self, name, scenes, expect, timeout=60):
        rc, text = campaign(self.standin(name), scenes, os.path.join(self.tmp, "out_" + name), timeout)
        fails = [l for l in text.splitlines() if l.startswith("FAIL ")]
        if expect is None:
            self.assertEqual(rc, 0, text)
            self.assertEqual(fails, [], text)
            self.assertIn("0 scenes failed", text)
        else:
            self.assertEqual(rc, 1, text)
            self.assertTrue(fails, text)
            for line in fails:
                self.assertIn(" %s: " % expect, line, text)
        return text

    # One compile on a generated design, one on its save, one of a save
    # then a job on it, a retiming.
    SCENES = ["blif:counter/compile/-/0", "saved:lfsr/retime/-/1", "blif:accumulator/register_edits/-/2"]

    def test_a_correct_program_passes(self):
        self.check("correct", self.SCENES + ["changed:power_up/compile/-/3"], None)

    def test_a_refused_save_is_a_failure_and_not_a_refusal(self):
        text = self.check("refuses_netlists", ["saved:lfsr/retime/-/1", "blif:accumulator/register_edits/-/2"],
                          "saved_refused")
        self.assertIn("[retime]", text)

    def test_a_changed_netlist_may_be_refused_naming_the_atom(self):
        # The scene wrote that netlist itself: a refusal naming the atom is
        # an outcome, counted by its cause.
        rc, text = campaign(self.standin("refuses_netlists"), ["changed:power_up/compile/-/3"],
                            os.path.join(self.tmp, "out"))
        self.assertEqual(rc, 0, text)
        self.assertIn("netlist fault: a kesmin cell in qfbk mode", text)

    def test_a_simulation_mismatch_is_a_failure(self):
        self.check("sim_mismatch", ["blif:counter/compile/-/0"], "sim_check")

    def test_an_internal_error_is_a_failure(self):
        self.check("exit_3", ["blif:counter/compile/-/0"], "internal_errors")

    def test_a_file_left_by_a_refusal_is_a_failure(self):
        self.check("leaves_file", ["saved:lfsr/retime/-/1"], "left_behind")

    def test_an_unplaced_cell_of_a_placed_save_is_a_failure(self):
        self.check("unplaced_save", ["blif:counter/retime/-/4"], "location")

    def test_a_grid_advice_that_does_not_hold_is_a_failure(self):
        # The step itself passes; the same step on the grid it names must
        # then run without naming a grid.
        text = self.check("false_grid_advice", ["blif:counter/retime/-/4"], "grid_advice")
        self.assertIn("named a grid again", text)

    def test_a_hang_is_a_timeout(self):
        self.check("hangs", ["blif:counter/compile/-/0"], "timeout", timeout=3)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(os.path.join(sys.argv[1], "physopt_run"), os.X_OK):
        sys.exit("usage: test_campaign_checks.py BUILD_DIR (a build folder holding physopt_run)")
    REAL = os.path.abspath(os.path.join(sys.argv[1], "physopt_run"))
    cache_dir = tempfile.mkdtemp(prefix="campaign_facts.")
    FACTS_CACHE = os.path.join(cache_dir, "facts.json")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
    finally:
        shutil.rmtree(cache_dir, ignore_errors=True)
