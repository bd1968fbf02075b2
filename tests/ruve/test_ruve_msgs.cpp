/*
 * Checks that the message factories of MSG_RUVE give the exact text, severity and id expected of
 * them, and that their memory is accounted for. A table pairs factory calls on sample arguments
 * with the expected results, and one test walks it; the others look at placeholder filling, nested
 * and posted messages, debug messages and failed fills. Messages are held in MSG_PTR, which gives
 * them back through mem_delete_wrapper, so that mem_live_count() can be compared before and after.
 * A baseline must therefore be taken before the first message is made, and the messages released
 * before the count is read again. Posted messages are seen through a MSG_CAPTURE that must exist
 * before post().
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "db/ruve/ruve_msgs.h"
#include "suite/mem/mem.h"

namespace {

// Number of times `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search goes on one character after the last hit, so overlapping hits count: "aa" occurs
    // twice in "aaa". An empty needle is found at every position and once at the end, giving the
    // length plus one, and the loop still ends.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One row of the factory table. The factories differ in their parameters, so each row wraps its
// call in a lambda without arguments, which lets the test treat all rows alike.
struct FACTORY_CASE {
    // Severity letter, "::" and the factory name. The test cuts off the first three characters and
    // compares the rest with the id, so the form must be kept.
    const char* name;
    // Makes a new message on each call; the caller owns the result and must release it through
    // MSG_DELETER.
    std::function<MSG_BASE*()> make;
    // Also selects the id prefix the test expects, so a row with the wrong severity fails in more
    // than one check.
    MSG_SEVERITY severity;
    // The full id, including the prefix for its severity, such as "ECSYN_" for an error.
    const char* id;
    const char* text;  // rendered with the sample arguments
};

// Every factory with sample arguments: strings "name<k>%d" (the "%d" must be
// inserted literally), integers 100 k + 7.
const FACTORY_CASE k_factory_cases[] = {
    {"E::FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH", [] { return static_cast<MSG_BASE*>(MSG_RUVE::E::FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH()); }, MSG_SEVERITY_ERROR,
     "ECSYN_FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH",
     "The supplied Physical Synthesis optimization signature is not valid for this circuit."},
    {"E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION", [] { return static_cast<MSG_BASE*>(MSG_RUVE::E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION()); }, MSG_SEVERITY_ERROR,
     "ECSYN_FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION",
     "The Physical Synthesis Log file was created using a different Veltrane II revision from the one currently running.  Please recompile the original revision using the current Veltrane II revision."},
    {"E::FSYN_LOG_FILE_NOT_PRESENT", [] { return static_cast<MSG_BASE*>(MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT("name1%d", "name2%d")); }, MSG_SEVERITY_ERROR,
     "ECSYN_FSYN_LOG_FILE_NOT_PRESENT",
     "Physical Synthesis was unable to find the log file required to perform Physical Synthesis on name1%d.  Please recompile this circuit for the name2%d device.  Then migrate to the name1%d device."},
    {"E::FSYN_READ_LOG_IS_UNSUCCESSFUL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL("name1%d", "name2%d")); }, MSG_SEVERITY_ERROR,
     "ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL",
     "Physical Synthesis was unable to reproduce operations performed on the name1%d device, and then on the name2%d device after the design has been migrated.  Please recompile this circuit for the name1%d device with all Physical Synthesis options turned off."},
    {"W::FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK("name1%d")); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK",
     "Checks on destinations of asynchronous signal name1%d have been disabled by user assignment. The design may not behave as expected."},
    {"W::FSYN_DEMOTING_GLOBAL_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_DEMOTING_GLOBAL_SIGNAL("name1%d")); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_DEMOTING_GLOBAL_SIGNAL",
     "Automatic asynchronous signal pipelining is demoting global signal name1%d"},
    {"W::PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST()); }, MSG_SEVERITY_WARNING,
     "WCSYN_PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST",
     "Physical synthesis is skipping optimizations because it could not initialize the timing netlist"},
    {"W::FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW()); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW",
     "Can't perform physical synthesis for fitting when a Moldex II migration device is selected"},
    {"W::FSYN_CANNOT_RUN_TOO_MANY_BA_NODES", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_CANNOT_RUN_TOO_MANY_BA_NODES(107, 207)); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES",
     "Design has 107 percent of logic elements back-annotated -- can't perform fitter netlist optimizations when more than 207 percent of LEs are back-annotated"},
    {"W::CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON()); }, MSG_SEVERITY_WARNING,
     "WCSYN_CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON",
     "Can't perform fitting netlist optimizations during fast fit compilation"},
    {"W::CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS()); }, MSG_SEVERITY_WARNING,
     "WCSYN_CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS",
     "Can't perform netlist optimizations during compilations that start from post-fitting results"},
    {"W::CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF()); }, MSG_SEVERITY_WARNING,
     "WCSYN_CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF",
     "Can't perform netlist optimizations when timing-driven compilation is turned off"},
    {"W::FSYN_UTIL_NO_DONT_TOUCH_NODE", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_UTIL_NO_DONT_TOUCH_NODE()); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_UTIL_NO_DONT_TOUCH_NODE",
     "The netlist test harness found no don't-touch node to break (a LUT or register whose one output with fanout is protected against duplication); the netlist is left as it is"},
    {"W::FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT", [] { return static_cast<MSG_BASE*>(MSG_RUVE::W::FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT("name1%d")); }, MSG_SEVERITY_WARNING,
     "WCSYN_FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT",
     "The netlist test harness's latch test skips latch name1%d: none of its LUT inputs is driven by a signal; the latch is left as it is"},
    {"I::RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO()); }, MSG_SEVERITY_INFO,
     "ICSYN_RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO",
     "\"Swiftfit\" automatically turns off the physical synthesis optimization options in the Fitter to increase netlist reuse."},
    {"I::PHYSICAL_SYNTHESIS_ALGO_PROGRESS", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_PROGRESS("name1%d", 207, 307, 407, 507)); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_ALGO_PROGRESS",
     "Algorithm name1%d is on pass 207 of 307 and iteration 407 of 507"},
    {"I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME",
     "Created memory name1%d"},
    {"I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT(107)); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT",
     "Logic to memory mapping created 107 memory blocks"},
    {"I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES(107, 207)); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES",
     "Inserted 107 registers on 207 stages"},
    {"I::FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH(107, 207)); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH",
     "Computed register reach of 107 overridden to 207 by user assignment"},
    {"I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH(107)); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH",
     "Register reach: 107"},
    {"I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL",
     "Pipelining signal name1%d"},
    {"I::FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO",
     "Automatic asynchronous signal pipelining - Execution Phase"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED",
     "The signal will be pipelined in the Execution Phase"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER",
     "No synchronization register generates this signal. No action will be taken."},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK",
     "Synchronization register's clock is not a global signal. No action will be taken"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH",
     "Netlist optimizations are not allowed on this signal (either by user assignment or because of partition boundaries). No action will be taken"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL",
     "Signal fans out to non asynchronous inputs at node name1%d. No action will be taken"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED",
     "Pipelining requested by user assignment. No timing check will be performed"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL",
     "Signal is critical"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL",
     "Signal not critical. No action is required"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS(107, 207)); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS",
     "Found 107 asynchronous signals of which 207 will be pipelined"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL",
     "Asynchronous signal name1%d"},
    {"I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO()); }, MSG_SEVERITY_INFO,
     "ICSYN_FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO",
     "Automatic asynchronous signal pipelining - Evaluation Phase"},
    {"I::PHYSICAL_SYNTHESIS_ALGO_END_SHORT", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SHORT("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SHORT",
     "Physical synthesis algorithm name1%d complete"},
    {"I::PHYSICAL_SYNTHESIS_ALGO_END_AREA", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_AREA("name1%d", 207, 307)); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_AREA",
     "Physical synthesis algorithm name1%d complete: estimated area improvement of 207 combinational logic elements and 307 registers"},
    {"I::PHYSICAL_SYNTHESIS_ALGO_END_SLACK", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SLACK("name1%d", 207)); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK",
     "Physical synthesis algorithm name1%d complete: estimated slack improvement of 207 ps"},
    {"I::PHYSICAL_SYNTHESIS_ALGO_START", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_START("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START",
     "Starting physical synthesis algorithm name1%d"},
    {"I::PHYSICAL_SYNTHESIS_END", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_END("name1%d", "name2%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_END",
     "Physical synthesis optimizations for name1%d complete: elapsed CPU time is name2%d"},
    {"I::PHYSICAL_SYNTHESIS_START", [] { return static_cast<MSG_BASE*>(MSG_RUVE::I::PHYSICAL_SYNTHESIS_START("name1%d")); }, MSG_SEVERITY_INFO,
     "ICSYN_PHYSICAL_SYNTHESIS_START",
     "Starting physical synthesis optimizations for name1%d"},};

// Returns a message to the allocator the factories took it from. A plain delete would not go
// through mem_delete_wrapper, on which the live-count checks rely.
struct MSG_DELETER {
    void operator()(MSG_BASE* m) const { mem_delete_wrapper(m); }
};
using MSG_PTR = std::unique_ptr<MSG_BASE, MSG_DELETER>;

}  // namespace

// Each row is made, checked and released before the next one starts, so a leak is reported against
// the factory that caused it.
TEST(RuveMsgs, EveryFactoryGivesItsExactTextAndId) {
    // Guards against a row being lost from the table. Adding a factory means raising this number
    // and the one for distinct ids after the loop.
    EXPECT_EQ(std::size(k_factory_cases), 40u);
    std::set<std::string> ids;
    // Counts templates, not places: a template with two double blanks still adds 1.
    int with_double_blank = 0;
    for (const FACTORY_CASE& c : k_factory_cases) {
        // Taken afresh in each round and before the factory call, so the difference of 1 below
        // belongs to this message alone.
        long live_before = mem_live_count();
        MSG_PTR m(c.make());
        ASSERT_NE(m, nullptr) << c.name;
        // Exactly one more live object: the message must come from the tracked allocator, and its
        // arguments must not show up there as objects of their own.
        EXPECT_EQ(mem_live_count(), live_before + 1) << c.name << ": not made by the tracked allocator";
        EXPECT_EQ(m->get_severity(), c.severity) << c.name;
        EXPECT_EQ(m->get_id(), c.id) << c.name;
        // The sample arguments make a mixed-up placeholder visible. For the progress message,
        // arguments 2 to 5 are 207, 307, 407 and 507, so the text must read "pass 207 of 307 and
        // iteration 407 of 507"; swapping two of them would change the numbers. The "%d" in
        // "name1%d" must survive, which shows that an inserted string is not formatted a second
        // time.
        EXPECT_EQ(m->get_text(), c.text) << c.name;
        // Whatever is neither an error nor a warning is expected to carry the info prefix. The
        // table has no debug rows, so this covers it.
        const char* prefix = c.severity == MSG_SEVERITY_ERROR ? "ECSYN_" : c.severity == MSG_SEVERITY_WARNING ? "WCSYN_" : "ICSYN_";
        // With a start position of 0, rfind can only match at the front, which makes this a test
        // for a leading prefix.
        EXPECT_EQ(m->get_id().rfind(prefix, 0), 0u) << c.name;
        // The factory name is the id without its severity prefix.
        EXPECT_EQ(std::string(c.name).substr(3), m->get_id().substr(6)) << c.name;
        // Collected to show after the loop that no two factories share an id; a duplicate would
        // leave the set smaller than the table.
        ids.insert(m->get_id());
        // The blanks are looked for in the template, before arguments are filled in, so a sample
        // argument cannot add to the count.
        if (m->get_template().find(".  ") != std::string::npos) ++with_double_blank;
        // Released by hand so that the count can be checked within the same round; left to the end
        // of the scope, the message would still be alive at the next line.
        m.reset();
        EXPECT_EQ(mem_live_count(), live_before) << c.name;
    }
    EXPECT_EQ(ids.size(), 40u);
    // These are the three error messages that put two blanks between sentences: the wrong
    // revision, the absent log file and the failed log read. Other messages with several sentences
    // use one blank, and neither spacing may be evened out.
    EXPECT_EQ(with_double_blank, 3);
}

// Placeholders go by number, not by position in the text, so one argument can appear several
// times.
TEST(RuveMsgs, PlaceholdersAreNumberedAndRepeated) {
    MSG_PTR m(MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT("A", "B"));
    EXPECT_EQ(m->get_text(),
              "Physical Synthesis was unable to find the log file required to perform Physical Synthesis on A.  "
              "Please recompile this circuit for the B device.  Then migrate to the A device.");
    // The first argument is used twice and the second once, although only two arguments were
    // passed. The leading blank in the needle keeps the letter from matching inside a word.
    EXPECT_EQ(occurrences(m->get_text(), " A"), 2);
    EXPECT_EQ(occurrences(m->get_text(), " B "), 1);

    // Integer arguments keep their order and sign.
    MSG_PTR p(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_PROGRESS("Retiming", 1, 2, -3, 4));
    // The -3 lands in the place of the third number, which shows that the sign is kept and that
    // neighbouring integers are not swapped.
    EXPECT_EQ(p->get_text(), "Algorithm Retiming is on pass 1 of 2 and iteration -3 of 4");
    // The name counts as an argument too, so there are five, and the -3 is found at index 3 when
    // counting from 0.
    ASSERT_EQ(p->get_args().size(), 5u);
    // An integer is kept as a number next to its rendered form, so a reader of the arguments need
    // not parse the text.
    EXPECT_TRUE(p->get_args()[3].is_int);
    EXPECT_EQ(p->get_args()[3].int_value, -3);

    // A null string argument reads as empty text.
    MSG_PTR n(MSG_RUVE::I::PHYSICAL_SYNTHESIS_START(nullptr));
    // Nothing stands in for the missing name: the text stops right after the blank that comes
    // before the placeholder.
    EXPECT_EQ(n->get_text(), "Starting physical synthesis optimizations for ");
}

// The two quotes and the eight letters between them make up the ten characters compared here.
TEST(RuveMsgs, QuotesBelongToTheText) {
    MSG_PTR m(MSG_RUVE::I::RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO());
    EXPECT_EQ(m->get_text().substr(0, 10), "\"Swiftfit\"");
}

// Follows a message with two children from its making through posting to its release, and then
// reads what the capture kept.
TEST(RuveMsgs, PostedMessageCarriesIdTextAndChildren) {
    MSG_CAPTURE capture;
    // Taken after the capture is set up, so anything the capture itself allocates on construction
    // lies outside the comparison.
    long live_before = mem_live_count();
    MSG_PTR parent(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT(2));
    // The child is passed as a bare pointer and no MSG_PTR holds it. The parent takes it over and
    // releases it, as the live count below confirms; holding it in a MSG_PTR as well would free it
    // twice.
    parent->add_child(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME("ram_a"));
    parent->add_child(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME("ram_b"));
    parent->post();
    // Released before the record is looked at, so the capture must hold its own copy of ids, texts
    // and children.
    parent.reset();
    // The children made by the factories left the tracker with their parent.
    EXPECT_EQ(mem_live_count(), live_before);

    // Only the parent counts as a posted message. The children are found inside its record and are
    // not reported separately.
    ASSERT_EQ(capture.messages().size(), 1u);
    const MSG_RECORD& r = capture.messages()[0];
    EXPECT_EQ(r.id, "ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT");
    EXPECT_EQ(r.text, "Logic to memory mapping created 2 memory blocks");
    ASSERT_EQ(r.children.size(), 2u);
    // The children keep the order in which they were added, ram_a before ram_b.
    EXPECT_EQ(r.children[0].text, "Created memory ram_a");
    EXPECT_EQ(r.children[1].id, "ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME");
}

TEST(RuveMsgs, DebugMessagesOfBothForms) {
    MSG_CAPTURE capture;
    // The form without a level. The first placeholder is used twice with one argument, and its
    // "%d" must come out unchanged even though the text also has a real integer placeholder.
    MSG_PTR d2(MSG_RUVE::DEBUG_MSG("Node %1!s! has %2!d! fanouts (%1!s!)", "n%d", 3));
    EXPECT_EQ(d2->get_severity(), MSG_SEVERITY_DEBUG);
    EXPECT_EQ(d2->get_component(), "RUVE");
    // Level 2 is what a debug message gets when the caller names none.
    EXPECT_EQ(d2->get_level(), 2);
    EXPECT_EQ(d2->get_text(), "Node n%d has 3 fanouts (n%d)");

    // The form with the level in front. It must be chosen by the type of the first argument, so
    // that the level is not taken for the template.
    MSG_PTR d3(MSG_RUVE::DEBUG_MSG(MSG_D_LEVEL_3, "Pass %1!d!", 7));
    EXPECT_EQ(d3->get_level(), 3);
    EXPECT_EQ(d3->get_component(), "RUVE");
    EXPECT_EQ(d3->get_text(), "Pass 7");

    d3->post();
    // One record, because making a message does not post it: d2 is filled and checked but never
    // sent.
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].component, "RUVE");
    EXPECT_EQ(capture.messages()[0].level, 3);
}

// When filling throws, the caller receives no pointer and so cannot release the message; the
// factory has to do it before the exception passes on.
TEST(RuveMsgs, FailedFillFreesTheMessageAndPassesTheErrorOn) {
    long live_before = mem_live_count();
    // The letter q is not an accepted placeholder type.
    EXPECT_THROW(MSG_RUVE::DEBUG_MSG("bad %1!q!", 1), std::invalid_argument);
    // The same argument is asked for once as a string and once as an integer. A string was passed,
    // so the second use must be refused, here through the form that takes a level.
    EXPECT_THROW(MSG_RUVE::DEBUG_MSG(MSG_D_LEVEL_1, "bad %1!s! %1!d!", "x"), std::invalid_argument);
    // A message left behind by either failing call would raise the count by one. Both forms are
    // covered by this one comparison.
    EXPECT_EQ(mem_live_count(), live_before);
}
