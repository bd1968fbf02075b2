# A placed benchmark project in tclsh: dump_zorvath -pl -t writes one node
# line per atom and one in line per input term with a driver (counted in the
# atom dump of the same stage).
#   tclsh8.6 optrace_bench.tcl PROJECT_DIR     (TCLLIBPATH names the package)
package require ::veltrane::ruve_debug
::ntcl::project_open [lindex $argv 0]
::veltrane::ruve_debug::dump_zorvath -n v -pl -t
::veltrane::ruve_debug::dump_atom_netlist -filename atoms.txt

proc read_file {path} {
    set f [open $path r]
    set text [read $f]
    close $f
    return $text
}
set atoms 0
set driven 0
foreach line [split [read_file atoms.txt] \n] {
    if {[string match "ATOM *" $line]} { incr atoms }
    if {[regexp {^\tIN \S+ <- \d+:} $line]} { incr driven }
}
set nodes 0
set ins 0
set unplaced 0
foreach line [split [read_file v.zv] \n] {
    if {[string match "node *" $line]} {
        incr nodes
        if {[string match "* loc -1 -1 -1" $line]} { incr unplaced }
    }
    if {[string match "in *" $line]} { incr ins }
}
if {$atoms == 0 || $nodes != $atoms || $ins != $driven || $unplaced != 0} {
    puts stderr "FAILED: atoms $atoms nodes $nodes driven inputs $driven in lines $ins unplaced $unplaced"
    exit 1
}
file delete atoms.txt
exit 0
