# The Tcl debug package moving between interpreters, in a stock tclsh.
#   tclsh8.6 optrace_interps.tcl PROJECT_DIR ATOMS OPTRACE_DIR [SCENE]
# with TCLLIBPATH naming OPTRACE_DIR, run in an empty temporary folder.
# Without SCENE the script runs itself once per scene, each in a fresh tclsh
# (Tcl's count of the library's loads lives as long as the process):
#   deleted   the package loaded in a child interpreter that is then deleted;
#             the main interpreter loads it (1.0); its unload is refused
#             (Tcl still counts the deleted child) and the commands stay;
#             package require still answers 1.0.
#   unloaded  the package loaded and unloaded in a child interpreter; the
#             main interpreter then loads it (1.0) and its commands work.
#   back_deleted   the main interpreter loads and unloads the package, a
#             child loads it and is deleted; the main interpreter takes it
#             back (1.0, the binding's commands too) and its commands work.
#   back_unloaded  as back_deleted, but the child unloads it; the main
#             interpreter takes it back and the child loses the binding's
#             commands; after the main interpreter unloads it again the
#             child takes it back.
# Tcl initialises the binding library once per interpreter, so the last two
# take the binding back through the package's own load.
# Exits 1 at the first failed check.

lassign $argv project atoms optrace_dir scene
set ns ::veltrane::ruve_debug
set library [file join $optrace_dir liboptrace.so]

proc fail {what} {
    puts stderr "FAILED: $what"
    exit 1
}
proc check {cond what} {
    if {![uplevel 1 [list expr $cond]]} { fail $what }
}
# The commands work: a dump of the project's netlist with ATOMS atoms.
proc check_commands_work {what} {
    global ns project atoms
    ::ntcl::project_open $project
    file delete dump.cdb
    if {[catch {${ns}::dump_atom_netlist -filename dump.cdb} result]} { fail "$what: dump: $result" }
    set f [open dump.cdb r]
    set n [regexp -all -line {^ATOM } [read $f]]
    close $f
    check {$n == $atoms} "$what: the dump holds $n atoms, not $atoms"
    ::ntcl::project_close
}

# The main interpreter loads and unloads the package; a child a loads it.
proc loaded_in_a_after_main {} {
    global ns library
    check {[package require $ns] eq "1.0"} "first package require"
    unload $library Ruve_debug
    interp create a
    check {[a eval [list package require $ns]] eq "1.0"} "package require in a"
}
# The main interpreter takes the package back, with the binding's commands.
proc take_back {what} {
    global ns
    check {[package require $ns] eq "1.0"} "package require $what"
    check {[lsort [info commands ::ntcl::*]] eq {::ntcl::project_close ::ntcl::project_open}} \
        "the binding's commands $what"
    check_commands_work "taken back $what"
}

switch -- $scene {
    "" {
        foreach s {deleted unloaded back_deleted back_unloaded} {
            if {[catch {exec [info nameofexecutable] [info script] $project $atoms $optrace_dir $s} out]} {
                fail "scene $s: $out"
            }
            puts $out
        }
        puts "optrace interpreters: all checks passed"
        exit 0
    }
    deleted {
        interp create a
        check {[a eval [list package require $ns]] eq "1.0"} "package require in a"
        interp delete a
        check {[package require $ns] eq "1.0"} "package require after a was deleted"
        check_commands_work "after a was deleted"
        if {![catch {unload $library Ruve_debug} result]} { fail "unload while Tcl counts a: no error" }
        check {[string match "cannot unload $ns: the library is still held by another interpreter*" $result]} \
            "unload while Tcl counts a: $result"
        check {[llength [info commands ${ns}::*]] == 2} "commands kept after the refused unload"
        check_commands_work "after the refused unload"
        check {[package require $ns] eq "1.0"} "package require after the refused unload"
        puts "deleted: ok"
    }
    unloaded {
        interp create b
        check {[b eval [list package require $ns]] eq "1.0"} "package require in b"
        b eval [list unload $library Ruve_debug]
        check {[b eval [list info commands ${ns}::*]] eq {}} "commands gone from b"
        check {[package require $ns] eq "1.0"} "package require in the main interpreter after b unloaded it"
        check_commands_work "in the main interpreter"
        check {[b eval {info commands ::ntcl::*}] eq {}} "b keeps the binding's commands"
        if {![catch {b eval [list package require $ns]} result]} { fail "b loads it again: no error" }
        check {$result eq "already loaded in another interpreter"} "b loads it again: $result"
        interp delete b
        check_commands_work "after b was deleted"
        puts "unloaded: ok"
    }
    back_deleted {
        loaded_in_a_after_main
        interp delete a
        take_back "after a was deleted"
        puts "back_deleted: ok"
    }
    back_unloaded {
        loaded_in_a_after_main
        a eval [list unload $library Ruve_debug]
        take_back "after a unloaded it"
        check {[a eval {info commands ::ntcl::*}] eq {}} "a keeps the binding's commands"
        if {![catch {a eval [list package require $ns]} result]} { fail "a loads it while held: no error" }
        check {$result eq "already loaded in another interpreter"} "a loads it while held: $result"
        # The other way round: a takes it back from the main interpreter.
        unload $library Ruve_debug
        check {[a eval [list package require $ns]] eq "1.0"} "package require in a again"
        check {[info commands ::ntcl::*] eq {}} "the main interpreter keeps the binding's commands"
        check {[a eval [list ::ntcl::project_open $project]] eq "physopt"} "project_open in a"
        a eval [list unload $library Ruve_debug]
        interp delete a
        take_back "after a was deleted"
        puts "back_unloaded: ok"
    }
    default { fail "unknown scene $scene" }
}
exit 0
