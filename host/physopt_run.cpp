// Command-line program of the stand-in fitter.
//
//   physopt_run                      the embedded example (family 27), retimed
//   physopt_run --family N --blif FILE [--save FILE]
//   physopt_run --family N --netlist FILE [--save FILE]
//   either job with [--seed N] [--measures] [--dup-sets] [--place [--grid N]]
//   either job with --timing [--period PS] [--delay-model unit|FILE]
//   either job with --bounds (with or without --timing)
//   either job with [--seed N] --edits N [--log FILE]   (an edit job)
//   either job with [--seed N] --register-edits N [--save FILE] (a register-edit job)
//   either job with --sweep [--grid N] [--save FILE]     (a sweep job)
//   either job with [--place] --replay FILE [--save FILE] (a replay job)
//
// A netlist job loads the netlist for family N (a BLIF file, plain or
// gzip-compressed, is imported), prints its atom counts by kind, one
// "kind: count" line each, saves it when asked, then builds the host
// environment and the engine over it, prints the engine's summary and tears
// everything down in order.  --seed sets the stand-in host's seed (default
// 1); --measures prints the engine's resource measures after its summary.
// --dup-sets prints the net utility's duplicate-output groups after it.
// --timing refreshes and analyses timing through the engine's timing layer
// and prints the worst slack, the fmax and the slack-ratio histogram;
// --period sets the default clock period (ps) and --delay-model the delay
// model (the unit-delay preset or a delay settings file) of that analysis.
// --bounds prints, after --timing's lines, the figures of merit that skewing
// register clocks and moving delay between LUT inputs could reach, over the
// same analysis (which it runs itself without --timing).
// --place places the netlist with the stand-in placer (on the smallest
// square grid that holds it, or an N x N grid with --grid) before the
// summary, prints the placement's figures and saves the placed netlist; a
// job without it clears the loaded netlist's locations, which hold only on
// the grid they were made for.  --edits makes seeded edits through the
// engine and --log writes their change log (families 6 and 27); an edit job
// saves the edited netlist and prints the log's figures instead of the
// engine summary.  --register-edits gives registers seeded controls (enables
// and clears from new pins, inactive loads, unused synchronous data,
// power-up high, inverted data), prints how many it made and saves the
// edited netlist; the engine is not built.  --sweep places the netlist (as --place does, on the grid
// --grid names), sweeps it once through the engine after the summary, prints
// the sweep's figures and the counts again, and saves the swept netlist;
// the reports asked for after the summary then describe the swept netlist.
// --replay replays the change log FILE that a compile of the partner family
// (6 or 27) wrote onto the netlist (placed first with --place), prints the
// replay's figures and saves the replayed netlist; a refused replay leaves
// the netlist as loaded, saves nothing and exits 1.
// --compile runs the stand-in fitter's compile through the engine's flows;
// --measure adds the figures around it (the engine's figure of merit, the
// unit-delay depths, the register and LUT counts, the smallest depth
// register moves alone can reach) and a simulation check of the compiled netlist
// against the input.  --retime PARAMS is short for --compile --measure
// --test-string "RTM(PARAMS)": one register-retiming run in the late flow
// (family 51, without a late flow: "|RTM(PARAMS)|", the post-clustering flow
// right after placement).
//
// Exit status: 0 done; 1 failed or an error message was posted (nothing
// saved); 2 a usage error (nothing read or written); 3 finished with internal
// errors raised on the way (the outputs written).  Every file a job writes
// goes to a temporary of its own first and is renamed over its target only
// when the job succeeds; no two of the files a run names may be one file.
//
// The program is host/ruve_host_run.h's ruve_host_run, called once.
#include "host/ruve_host_run.h"

int main(int argc, char** argv) { return ruve_host_run(argc, argv); }
