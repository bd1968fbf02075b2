# The Tcl debug package in a stock tclsh, from the build tree.
#   tclsh8.6 optrace.tcl PROJECT_DIR ATOMS OPTRACE_DIR
# with TCLLIBPATH naming OPTRACE_DIR, run in an empty temporary folder.
# PROJECT_DIR holds a placed project (physopt_run --place --project) of ATOMS
# atoms.  Exits 1 at the first failed check.

lassign $argv project atoms optrace_dir

proc fail {what} {
    puts stderr "FAILED: $what"
    exit 1
}
proc check {cond what} {
    if {![uplevel 1 [list expr $cond]]} { fail $what }
}
# The command fails with exactly this message.
proc check_error {script message} {
    if {![catch {uplevel 1 $script} result]} { fail "no error from: $script" }
    if {$result ne $message} { fail "$script: got \"$result\", expected \"$message\"" }
}
proc read_file {path} {
    set f [open $path r]
    set text [read $f]
    close $f
    return $text
}
proc count_lines {text pattern} {
    set n 0
    foreach line [split $text \n] { if {[regexp $pattern $line]} { incr n } }
    return $n
}
proc manifest_grid {project} {
    regexp -line {^grid (\d+) (\d+)} [read_file [file join $project project.pjc]] -> nx ny
    return [list $nx $ny]
}

set ns ::veltrane::ruve_debug
check {[package require $ns] eq "1.0"} "package require"
check {[package present $ns] eq "1.0"} "package present"
check {[lsort [info commands ${ns}::*]] eq [list ${ns}::dump_atom_netlist ${ns}::dump_zorvath]} "commands"
check {[lsort [namespace eval $ns {namespace export}]] eq {dump_atom_netlist dump_zorvath}} "exports"

# Without an open project.
set no_revision "ERROR: Can't find active revision. Make sure there is an open, active revision name."
check_error {${ns}::dump_atom_netlist} $no_revision
check_error {${ns}::dump_zorvath} $no_revision
check {[glob -nocomplain *] eq {}} "nothing written without a project"

# Bad folders are Tcl errors naming the manifest.
check_error {::ntcl::project_open [file join [pwd] missing]} \
    "[file join [pwd] missing project.pjc]: cannot open: No such file or directory"
check {[catch {::ntcl::project_open $project no_such_revision}]} "unknown revision refused"

check {[::ntcl::project_open $project] eq "physopt"} "project_open"

# dump_atom_netlist: post-fit by default, one ATOM block per atom.
check {[${ns}::dump_atom_netlist] eq ""} "dump_atom_netlist result"
set fit [read_file ruve_debug_netlist.cdb]
check {[count_lines $fit {^ATOM }] == $atoms} "ATOM blocks of stage 2"
${ns}::dump_atom_netlist -fil out.txt
check {[read_file out.txt] eq $fit} "-fil out.txt"
${ns}::dump_atom_netlist -p -filename map.txt
check {[count_lines [read_file map.txt] {^ATOM }] == $atoms} "ATOM blocks of stage 1"

# dump_zorvath: default names, placement and timing.
${ns}::dump_zorvath
check {[file exists post_fitter.zv]} "post_fitter.zv"
${ns}::dump_zorvath -po
check {[file exists post_map.zv]} "post_map.zv"
foreach line [split [read_file post_map.zv] \n] {
    if {[string match "node *" $line]} { check {[string match "* loc -1 -1 -1" $line]} "post-map loc: $line" }
}
set plain [read_file post_fitter.zv]
check {[count_lines $plain {^node }] == $atoms} "node lines"
check {[regexp "^zv-netlist 1 \"post_fitter\" family 12 atoms $atoms\n" $plain]} "header"
foreach line [split $plain \n] {
    if {[regexp {^(in|out) } $line]} { check {[string match "* slack 0 ratio 0.000000" $line]} "untimed: $line" }
}
${ns}::dump_zorvath -n v -pl -t
lassign [manifest_grid $project] nx ny
set placed 0
set timed 0
foreach line [split [read_file v.zv] \n] {
    if {[regexp {^node \d+ \S+ ".*" loc (-?\d+) (-?\d+) (-?\d+)$} $line -> x y z]} {
        check {$x >= 0 && $x < $nx && $y >= 0 && $y < $ny && $z >= 0} "loc inside the grid: $line"
        incr placed
    }
    # Every connection asks the analysis; those without a timing edge (clock
    # nets) answer no slack (2147483647, ratio 1.0).
    if {[regexp {^in .* slack (-?\d+) ratio (\S+)$} $line -> slack ratio]} {
        check {!($slack == 0 && $ratio eq "0.000000")} "filled slack: $line"
        if {$slack != 2147483647} { incr timed }
    }
}
check {$placed == $atoms} "every atom placed"
check {$timed > 0} "timed connections"

check_error {${ns}::dump_zorvath -po -pl} \
    "ERROR: Placement information is not available for the selected database."

# Argument errors write nothing.
set before [lsort [glob *]]
check_error {${ns}::dump_zorvath -p} {unknown or ambiguous option "-p"}
check_error {${ns}::dump_zorvath -x} {unknown or ambiguous option "-x"}
check_error {${ns}::dump_atom_netlist -filename} {option "-filename" needs a value}
check_error {${ns}::dump_atom_netlist stray} {unexpected argument "stray"}
check_error {${ns}::dump_zorvath -} {empty option "-"}
check {[string match "usage: dump_zorvath *" [${ns}::dump_zorvath -h]]} "-h usage"
check {[string match "usage: dump_atom_netlist *" [${ns}::dump_atom_netlist -help -filename h.txt]]} "-help usage"
check {[lsort [glob *]] eq $before} "no file from bad or help calls"

check_error {${ns}::dump_atom_netlist -filename /nonexistent/d/x} "ERROR: Cannot write file /nonexistent/d/x."

# A second interpreter is refused while this one holds the package; this
# one keeps its commands and its error texts.
interp create other
check_error {other eval [list package require $ns]} "already loaded in another interpreter"
check {[other eval [list info commands ${ns}::*]] eq {}} "no commands in the other interpreter"
check {[catch {other eval [list unload [file join $optrace_dir liboptrace.so] Ruve_debug]}]} "unload in the other"
interp delete other
check {[llength [info commands ${ns}::*]] == 2} "commands kept after the refusal"
check_error {${ns}::dump_zorvath -x} {unknown or ambiguous option "-x"}

# Unloading removes the commands and the package; it can come back.
unload [file join $optrace_dir liboptrace.so] Ruve_debug
check {[info commands ${ns}::*] eq {}} "no commands after unload"
check {[catch {package present $ns}]} "package gone after unload"
check {[package require $ns] eq "1.0"} "package require again"
${ns}::dump_zorvath -n again
check {[read_file again.zv] eq [string map {"\"post_fitter\"" "\"again\""} $plain]} "same file after reload"

# A dump never replaces a file of the open project, and a stage file the
# reader refuses fails with the reader's reason (on a copy of the project,
# opened by a relative path: the project keeps its absolute folder).
file copy $project copy
::ntcl::project_open copy
set copy [file join [pwd] copy]
set manifest [read_file copy/project.pjc]
set stage $copy/db/physopt.stage2.cdb
set fitted [read_file $stage]
check_error {${ns}::dump_atom_netlist -filename copy/project.pjc} \
    "ERROR: Cannot write file copy/project.pjc: it is the open project's manifest $copy/project.pjc."
check_error {${ns}::dump_atom_netlist -filename ./copy/db/../db/physopt.stage2.cdb} \
    "ERROR: Cannot write file ./copy/db/../db/physopt.stage2.cdb: it is the open project's netlist $stage."
check {[read_file copy/project.pjc] eq $manifest && [read_file $stage] eq $fitted} "project files kept"
set f [open $stage w]
puts -nonewline $f [regsub {DB_PIN_OUT} $fitted DB_BOGUS_OUT]
close $f
if {![catch {${ns}::dump_atom_netlist -filename refused.cdb} result]} { fail "no error from a refused stage file" }
check {[string match "Cannot read the compiler database: $stage:*: unknown output port type \"DB_BOGUS_OUT\"" $result]} \
    "refused stage file: \"$result\""
check {![file exists refused.cdb]} "a dump of a refused stage file"
set f [open $stage w]
puts -nonewline $f $fitted
close $f

# After a cd the relatively opened project still dumps.
file mkdir elsewhere
cd elsewhere
${ns}::dump_atom_netlist -filename moved.cdb
check {[count_lines [read_file moved.cdb] {^ATOM }] == $atoms} "dump after cd"
${ns}::dump_zorvath -name moved -placement -timing
check {[count_lines [read_file moved.zv] {^node }] == $atoms} "viewer file after cd"
cd ..

# Every failure of a dump names its reason and writes nothing.  Each row:
# a file of the copy moved away (or replaced by TEXT when not empty), the
# dumps run (both commands, or the one given) and fail with MESSAGE (a
# pattern for string match), then the file comes back.
proc check_dump_failure {path text message {commands {}}} {
    global ns
    if {$commands eq {}} {
        set commands [list ${ns}::dump_atom_netlist [list ${ns}::dump_zorvath -name failed -timing]]
    }
    file rename $path $path.away
    if {$text ne ""} {
        set f [open $path w]
        puts -nonewline $f $text
        close $f
    }
    foreach command $commands {
        if {![catch {uplevel #0 $command} result]} { fail "$command: no error" }
        if {![string match $message $result]} { fail "$command: got \"$result\", expected \"$message\"" }
    }
    file delete -force $path
    file rename $path.away $path
    check {![file exists ruve_debug_netlist.cdb] && ![file exists failed.zv]} "a failed dump wrote a file"
}
file delete ruve_debug_netlist.cdb
set db_error "Cannot read the compiler database:"
set stage1 $copy/db/physopt.stage1.cdb
check_dump_failure $stage "" "$db_error $stage: no such file (the post-fit netlist)"
check_dump_failure $stage1 "" \
    "$db_error no post-map netlist: neither $stage1 nor $copy/db/physopt.stage5.cdb exists" \
    [list "${ns}::dump_atom_netlist -post_map" "${ns}::dump_zorvath -post_map -name failed"]
check_dump_failure $copy/db "" "$db_error $copy/db/: no such folder"
check_dump_failure $copy/project.pjc "" \
    "Cannot open the project: $copy/project.pjc: cannot open: No such file or directory"
check_dump_failure $copy/project.pjc [string map {"revision \"physopt\"" "revision \"other\""} $manifest] \
    "Cannot open the project: $copy/project.pjc: the project has no revision \"physopt\""
regexp -line {^grid .*$} $manifest grid
check_dump_failure $copy/project.pjc [string map [list $grid "grid 1 1"] $manifest] \
    "Cannot make the device: no device: a 1 x 1 grid is outside 4 to *" \
    [list "${ns}::dump_zorvath -name failed -placement" "${ns}::dump_zorvath -name failed -timing"]
# A manifest that names no part (no part line, part 0, the generic part 1)
# is refused by every dump with the manifest reader's reason, before any
# device is made.
regexp -line {^part .*$} $manifest part_line
set no_part [string map [list "$part_line\n" ""] $manifest]
foreach {text message} [list $no_part "the manifest names no part" \
                            [string map [list $part_line "part 0"] $manifest] "the manifest names no part" \
                            [string map [list $part_line "part 1"] $manifest] \
                            "part 1 is the generic part, which names no device"] {
    check_dump_failure $copy/project.pjc $text "Cannot open the project: $copy/project.pjc: $message" \
        [list ${ns}::dump_atom_netlist "${ns}::dump_zorvath -name failed -timing" \
             "${ns}::dump_zorvath -name failed -placement"]
}
# A revision of the manifest that no compile wrote.
set f [open copy/project.pjc w]
puts -nonewline $f "$manifest\nrevision \"other\"\n"
close $f
::ntcl::project_open copy other
check_error {${ns}::dump_atom_netlist} "$db_error revision \"other\" has no stage file in $copy/db/"
check_error {${ns}::dump_zorvath -name failed} "$db_error revision \"other\" has no stage file in $copy/db/"
check {![file exists ruve_debug_netlist.cdb] && ![file exists failed.zv]} "a dump of a revision without stages"
set f [open copy/project.pjc w]
puts -nonewline $f $manifest
close $f
::ntcl::project_open copy
${ns}::dump_zorvath -name restored
check {[read_file restored.zv] eq [string map {"\"post_fitter\"" "\"restored\""} $plain]} "the copy dumps again"

::ntcl::project_close
check_error {${ns}::dump_zorvath} $no_revision

# Opening a project whose manifest names no part fails with the reason: no
# project is open after it, and nothing is dumped.
file copy copy no_part
set f [open no_part/project.pjc w]
puts -nonewline $f $no_part
close $f
check_error {::ntcl::project_open no_part} "[file join [pwd] no_part project.pjc]: the manifest names no part"
check_error {${ns}::dump_atom_netlist} $no_revision
check_error {${ns}::dump_zorvath -name failed -placement -timing} $no_revision
check {![file exists ruve_debug_netlist.cdb] && ![file exists failed.zv]} "a dump after a refused open"
puts "optrace: all checks passed"
exit 0
