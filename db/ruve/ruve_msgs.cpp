#include "db/ruve/ruve_msgs.h"

#include <cstdarg>

#include "suite/mem/mem.h"

namespace {

// Allocate a message of type M and fill it; a fill that throws frees the
// message and passes the exception on.
template <class M, class... ARGS>
M* ruve_make_message(const char* text, ARGS... args) {
    // The object exists before its text is filled in, so a throwing fill would leak it without the
    // handler below. On success the pointer goes to the caller and is not freed here.
    M* message = mem_new_wrapper<M>(__FILE__);
    try {
        message->fill_args(text, args...);
    } catch (...) {
        mem_delete_wrapper(message);
        throw;
    }
    return message;
}

// Takes a va_list because a variadic function cannot pass its "..." on to another one. This lets
// both DEBUG_MSG overloads share the allocation and clean-up.
MSG_D* ruve_make_debug_message(int level, const char* format, va_list args) {
    MSG_D* message = mem_new_wrapper<MSG_D>(__FILE__);
    try {
        // This uses up args, so the list must not be read again afterwards; the callers only end
        // it.
        message->vfill_args(format, args);
    } catch (...) {
        mem_delete_wrapper(message);
        throw;
    }
    // Component and level are set only once the text is in place, so a message whose fill failed
    // never gets this far.
    message->set_component("RUVE");
    message->set_level(level);
    return message;
}

}  // namespace

// The overload without a level uses MSG_D_LEVEL_2. The first argument decides between the two: a
// string selects this one, a MSG_D_LEVEL the other.
MSG_D* MSG_RUVE::DEBUG_MSG(const char* format, ...) {
    va_list args;
    va_start(args, format);
    MSG_D* message = nullptr;
    try {
        message = ruve_make_debug_message(MSG_D_LEVEL_2, format, args);
    } catch (...) {
        // va_end has to run in the function that called va_start, on every way out. The exception
        // is therefore caught here, the list ended, and the exception passed on.
        va_end(args);
        throw;
    }
    va_end(args);
    return message;
}

MSG_D* MSG_RUVE::DEBUG_MSG(MSG_D_LEVEL level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    MSG_D* message = nullptr;
    // Same pattern as above: the list is ended once on the failing path and once on the normal
    // one, never twice.
    try {
        message = ruve_make_debug_message(level, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return message;
}

MSG_E* MSG_RUVE::E::FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH() {
    return ruve_make_message<MSG_E>(
        "The supplied Physical Synthesis optimization signature is not valid for this circuit./ECSYN_FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH");
}

MSG_E* MSG_RUVE::E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION() {
    return ruve_make_message<MSG_E>(
        "The Physical Synthesis Log file was created using a different Veltrane II revision from the one currently running.  Please recompile the original revision using the current Veltrane II revision./ECSYN_FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION");
}

// Placeholders go by number, not by position, so %1!s! can appear twice: the device is named at
// the start and again as the migration target. The original device is named once, as the one to
// compile for first.
MSG_E* MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT(const char* device, const char* original_device) {
    return ruve_make_message<MSG_E>(
        "Physical Synthesis was unable to find the log file required to perform Physical Synthesis on %1!s!.  Please recompile this circuit for the %2!s! device.  Then migrate to the %1!s! device./ECSYN_FSYN_LOG_FILE_NOT_PRESENT", device, original_device);
}

// The order is the reverse of FSYN_LOG_FILE_NOT_PRESENT: here the original device comes first. All
// these parameters are plain strings, so the compiler will not notice a swap.
MSG_E* MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL(const char* original_device, const char* migrated_device) {
    return ruve_make_message<MSG_E>(
        "Physical Synthesis was unable to reproduce operations performed on the %1!s! device, and then on the %2!s! device after the design has been migrated.  Please recompile this circuit for the %1!s! device with all Physical Synthesis options turned off./ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL", original_device, migrated_device);
}

// The signal name is the only argument; the text itself says that a user assignment switched the
// checks off, so a caller should use it only in that case.
MSG_W* MSG_RUVE::W::FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK(const char* signal_name) {
    return ruve_make_message<MSG_W>(
        "Checks on destinations of asynchronous signal %1!s! have been disabled by user assignment. The design may not behave as expected./WCSYN_FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK", signal_name);
}

MSG_W* MSG_RUVE::W::FSYN_DEMOTING_GLOBAL_SIGNAL(const char* signal_name) {
    return ruve_make_message<MSG_W>(
        "Automatic asynchronous signal pipelining is demoting global signal %1!s!/WCSYN_FSYN_DEMOTING_GLOBAL_SIGNAL", signal_name);
}

MSG_W* MSG_RUVE::W::PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST() {
    return ruve_make_message<MSG_W>(
        "Physical synthesis is skipping optimizations because it could not initialize the timing netlist/WCSYN_PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST");
}

MSG_W* MSG_RUVE::W::FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW() {
    return ruve_make_message<MSG_W>(
        "Can't perform physical synthesis for fitting when a Moldex II migration device is selected/WCSYN_FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW");
}

// The figures are only printed, not compared; the limit test belongs to the caller. With 60 and 50
// the text says that 60 percent are back-annotated and that more than 50 percent rules the
// optimizations out.
MSG_W* MSG_RUVE::W::FSYN_CANNOT_RUN_TOO_MANY_BA_NODES(int ba_percent, int max_ba_percent) {
    return ruve_make_message<MSG_W>(
        "Design has %1!d! percent of logic elements back-annotated -- can't perform fitter netlist optimizations when more than %2!d! percent of LEs are back-annotated/WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES", ba_percent, max_ba_percent);
}

MSG_W* MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON() {
    return ruve_make_message<MSG_W>(
        "Can't perform fitting netlist optimizations during fast fit compilation/WCSYN_CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON");
}

MSG_W* MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS() {
    return ruve_make_message<MSG_W>(
        "Can't perform netlist optimizations during compilations that start from post-fitting results/WCSYN_CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS");
}

MSG_W* MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF() {
    return ruve_make_message<MSG_W>(
        "Can't perform netlist optimizations when timing-driven compilation is turned off/WCSYN_CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF");
}

// Takes no argument because there is no node to name: the text reports that the search found none
// and that the netlist stays unchanged.
MSG_W* MSG_RUVE::W::FSYN_UTIL_NO_DONT_TOUCH_NODE() {
    return ruve_make_message<MSG_W>(
        "The netlist test harness found no don't-touch node to break (a LUT or register whose one output with fanout is protected against duplication); the netlist is left as it is/WCSYN_FSYN_UTIL_NO_DONT_TOUCH_NODE");
}

// Concerns one latch only, which the text names and calls skipped, unlike the message above, which
// covers the whole search.
MSG_W* MSG_RUVE::W::FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT(const char* latch_name) {
    return ruve_make_message<MSG_W>(
        "The netlist test harness's latch test skips latch %1!s!: none of its LUT inputs is driven by a signal; the latch is left as it is/WCSYN_FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT", latch_name);
}

MSG_I* MSG_RUVE::I::RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO() {
    return ruve_make_message<MSG_I>(
        "\"Swiftfit\" automatically turns off the physical synthesis optimization options in the Fitter to increase netlist reuse./ICSYN_RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO");
}

// Four numbers in a row, each position before its total: pass 1, 2 passes, iteration 3, 8
// iterations reads "pass 1 of 2 and iteration 3 of 8". A mix-up would still compile.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_PROGRESS(const char* algo_name, int pass, int num_passes, int iteration, int num_iterations) {
    return ruve_make_message<MSG_I>(
        "Algorithm %1!s! is on pass %2!d! of %3!d! and iteration %4!d! of %5!d!/ICSYN_PHYSICAL_SYNTHESIS_ALGO_PROGRESS", algo_name, pass, num_passes, iteration, num_iterations);
}

MSG_I* MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME(const char* memory_name) {
    return ruve_make_message<MSG_I>(
        "Created memory %1!s!/ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME", memory_name);
}

// The number is followed by the fixed words "memory blocks", so a count of 1 gets the plural as
// well.
MSG_I* MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT(int num_memories) {
    return ruve_make_message<MSG_I>(
        "Logic to memory mapping created %1!d! memory blocks/ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT", num_memories);
}

// The value with the memories comes before the value without them. For 2 blocks, 1500, 1400, "200"
// and 100, the text says that 1500 ps against 1400 ps falls short of the gain FOM=200, and that
// FOM=100 or lower would keep the result. The required gain is a string and is printed as given,
// while the last value is a number.
MSG_I* MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK(int num_memories, int fom_after, int fom_before,
                                                          const char* fom_key, int fom_to_keep) {
    return ruve_make_message<MSG_I>(
        "Logic to memory mapping put the netlist back as it was, undoing the %1!d! memory blocks it created: figure of merit %2!d! ps with them against %3!d! ps before falls short of the gain FOM=%4!s! the mapping needs; FOM=%5!d! or lower among the RAM_MAP parameters keeps its result/ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK", num_memories, fom_after, fom_before, fom_key, fom_to_keep);
}

// Registers first, then stages: 12 and 3 read "Inserted 12 registers on 3 stages".
MSG_I* MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES(int num_registers, int num_stages) {
    return ruve_make_message<MSG_I>(
        "Inserted %1!d! registers on %2!d! stages/ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES", num_registers, num_stages);
}

// The computed value comes first and the user's second, so 4 and 6 read as 4 overridden to 6.
MSG_I* MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH(int computed_reach, int user_reach) {
    return ruve_make_message<MSG_I>(
        "Computed register reach of %1!d! overridden to %2!d! by user assignment/ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH", computed_reach, user_reach);
}

MSG_I* MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH(int register_reach) {
    return ruve_make_message<MSG_I>(
        "Register reach: %1!d!/ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH", register_reach);
}

MSG_I* MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL(const char* signal_name) {
    return ruve_make_message<MSG_I>(
        "Pipelining signal %1!s!/ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL", signal_name);
}

MSG_I* MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO() {
    return ruve_make_message<MSG_I>(
        "Automatic asynchronous signal pipelining - Execution Phase/ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO");
}

// Names no signal, so it makes sense only next to a message that does, such as
// FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL. The same holds for the other outcome texts of
// this phase that take no argument.
MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED() {
    return ruve_make_message<MSG_I>(
        "The signal will be pipelined in the Execution Phase/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED");
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER() {
    return ruve_make_message<MSG_I>(
        "No synchronization register generates this signal. No action will be taken./ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER");
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK() {
    return ruve_make_message<MSG_I>(
        "Synchronization register's clock is not a global signal. No action will be taken/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK");
}

// One text covers two causes, a user assignment or a partition boundary, and does not tell which
// one applied.
MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH() {
    return ruve_make_message<MSG_I>(
        "Netlist optimizations are not allowed on this signal (either by user assignment or because of partition boundaries). No action will be taken/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH");
}

// The argument is the node where the unsuitable fanout was found, not the signal being examined.
MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL(const char* node_name) {
    return ruve_make_message<MSG_I>(
        "Signal fans out to non asynchronous inputs at node %1!s!. No action will be taken/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL", node_name);
}

// Says that the timing check is left out, so it does not fit a signal that is judged critical or
// non-critical by timing.
MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED() {
    return ruve_make_message<MSG_I>(
        "Pipelining requested by user assignment. No timing check will be performed/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED");
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL() {
    return ruve_make_message<MSG_I>(
        "Signal is critical/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL");
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL() {
    return ruve_make_message<MSG_I>(
        "Signal not critical. No action is required/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL");
}

// The second number is a part of the first: 5 and 2 mean that two of the five signals found will
// be pipelined.
MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS(int num_signals, int num_pipelined) {
    return ruve_make_message<MSG_I>(
        "Found %1!d! asynchronous signals of which %2!d! will be pipelined/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS", num_signals, num_pipelined);
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL(const char* signal_name) {
    return ruve_make_message<MSG_I>(
        "Asynchronous signal %1!s!/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL", signal_name);
}

MSG_I* MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO() {
    return ruve_make_message<MSG_I>(
        "Automatic asynchronous signal pipelining - Evaluation Phase/ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO");
}

// One of three closing texts. This one gives no result, while the next two add an area or a slack
// estimate; the caller picks the one that matches what it measured.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SHORT(const char* algo_name) {
    return ruve_make_message<MSG_I>(
        "Physical synthesis algorithm %1!s! complete/ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SHORT", algo_name);
}

// Combinational elements come before registers; both are plain numbers, so the order is the only
// thing that tells them apart.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_AREA(const char* algo_name, int comb_improvement, int reg_improvement) {
    return ruve_make_message<MSG_I>(
        "Physical synthesis algorithm %1!s! complete: estimated area improvement of %2!d! combinational logic elements and %3!d! registers/ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_AREA", algo_name, comb_improvement, reg_improvement);
}

// The text adds the unit, so the value has to be in picoseconds already.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SLACK(const char* algo_name, int slack_improvement_ps) {
    return ruve_make_message<MSG_I>(
        "Physical synthesis algorithm %1!s! complete: estimated slack improvement of %2!d! ps/ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK", algo_name, slack_improvement_ps);
}

MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_START(const char* algo_name) {
    return ruve_make_message<MSG_I>(
        "Starting physical synthesis algorithm %1!s!/ICSYN_PHYSICAL_SYNTHESIS_ALGO_START", algo_name);
}

// The elapsed time is a string printed as it stands, so the caller must format it, unit included.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_END(const char* target, const char* elapsed_time) {
    return ruve_make_message<MSG_I>(
        "Physical synthesis optimizations for %1!s! complete: elapsed CPU time is %2!s!/ICSYN_PHYSICAL_SYNTHESIS_END", target, elapsed_time);
}

// Opens the run as a whole, while PHYSICAL_SYNTHESIS_ALGO_START opens a single algorithm. Giving
// PHYSICAL_SYNTHESIS_END the same target lets a reader pair the two lines.
MSG_I* MSG_RUVE::I::PHYSICAL_SYNTHESIS_START(const char* target) {
    return ruve_make_message<MSG_I>(
        "Starting physical synthesis optimizations for %1!s!/ICSYN_PHYSICAL_SYNTHESIS_START", target);
}
