// Netlist checks, dumps and debug checkpoints of the netlist-access layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using physopt_test::read_file;
using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// Each test builds a small netlist inside a compile object, makes an environment from it and calls
// the API got from that environment. Results are judged by return values, by captured messages and
// by the text files written into a temporary directory, which the fixture holds for the length of
// one test. Tests must wire the netlist before calling a check, since a check reports the state it
// finds at that moment. The table-driven tests build a new compile per row but share the one
// directory, so a file from an earlier row stays until it is rewritten or removed.
class RuveApiChecks : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes its files into some
    // other directory.
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

// Six atoms are planted and four are reported. The four lines are notes, yet the check still
// returns false, so a false result means "something was written", not "a fault was found".
TEST_F(RuveApiChecks, FindingsFileListsThePlantedFaultsOnly) {
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* src = make_comb(netlist, 27, "top|src");           // no input at all
    CDB_ATOM_NODE* tied = make_comb(netlist, 27, "top|tied");         // a data input tied to GND (legal)
    CDB_ATOM_NODE* reg = make_ff(netlist, 27, "top|reg");             // clock tied, protected, no fanout
    CDB_ATOM_NODE* lonely = make_comb(netlist, 27, "top|lonely");     // no fanout
    CDB_ATOM_NODE* guarded = make_comb(netlist, 27, "top|guarded");   // no fanout, protected for op 7
    CDB_ATOM_NODE* other_op = make_comb(netlist, 27, "top|other_op"); // no fanout, protected for op 8 only
    // With this link and the three to lonely, guarded and other_op, src has fanout, so its missing
    // inputs are the one thing to report about it.
    connect(src, DB_COMB_OUT, tied, DB_DATA_B);
    tied->add_input_term(DB_DATA_A)->set_gnd();
    connect(tied, DB_COMB_OUT, reg, DB_REGIN);
    // The constant on the clock gives no line in the expected text, while the constant on tied's
    // data input does.
    reg->add_input_term(DB_CLOCK)->set_vcc();
    connect(src, DB_COMB_OUT, lonely, DB_DATA_A);
    connect(src, DB_COMB_OUT, guarded, DB_DATA_A);
    connect(src, DB_COMB_OUT, other_op, DB_DATA_A);
    compile.get_facade()->set_working_directory(m_cwd.dir() + "/");

    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    // Protection is held per atom id and operation. Operation 7 silences the "removable" note for
    // reg and guarded; other_op, protected for 8, is still listed.
    env->protect_atom(reg->get_id(), 7);
    env->protect_atom(guarded->get_id(), 7);
    env->protect_atom(other_op->get_id(), 8);
    MSG_CAPTURE capture;
    EXPECT_FALSE(api->check_atom_netlist());
    // Each line says fault or note and names the atom by id and name.
    const auto atom = [](const CDB_ATOM_NODE* n, const char* name) {
        return "atom " + std::to_string(n->get_id()) + " \"" + name + "\": ";
    };
    // Lines follow the order in which the atoms were made: src, tied, lonely, other_op. A check
    // that visited the nodes in another order would fail this comparison even with the same
    // findings.
    const std::string expected = "note: " + atom(src, "top|src") + "has 0 iterm (no inputs: a constant)\n" +
                                 "note: " + atom(tied, "top|tied") +
                                 "data port DB_DATA_A tied to GND (the LUT reads the constant)\n" +
                                 "note: " + atom(lonely, "top|lonely") + "has 0 fanout and is removable\n" +
                                 "note: " + atom(other_op, "top|other_op") + "has 0 fanout and is removable\n";
    EXPECT_EQ(read_file(m_cwd.dir() + "/fsyn_check_atom_netlist.txt"), expected);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Mended, the netlist passes and the file is rewritten empty.
    tied->get_input_term_by_type(DB_DATA_A)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    // This gives src an input and tied a reader other than reg, and closes a loop, src to tied and
    // back to src. The pass expected below shows that the check does not report such a loop.
    connect(tied, DB_COMB_OUT, src, DB_DATA_A);
    // Neither atom gains a reader. Protection for operation 7 alone is enough to drop their notes.
    env->protect_atom(lonely->get_id(), 7);
    env->protect_atom(other_op->get_id(), 7);
    EXPECT_TRUE(api->check_atom_netlist());
    EXPECT_EQ(read_file(m_cwd.dir() + "/fsyn_check_atom_netlist.txt"), "");
}

// Carry connections: a carry input takes a chain cell's carry output of its
// own kind or a constant, a carry output feeds one carry input of its own
// kind.  The netlist a <- b <- c of 6-input LUT cells (kesmin cells where a
// row names family 51), with a register r, gets one link per row; the first
// fault in node order is described exactly (the refusal at load), and the
// consistency check writes the same text as a fault line.
TEST_F(RuveApiChecks, CarryConnectionsOffTheChainAreNamed) {
    // A row adds its links to a base netlist that is otherwise sound, so an expected fault comes
    // from the row's own links.
    struct ROW {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer. A link that needs more than the four nodes needs a new parameter.
        void (*link)(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE* r);
        // The marks %a, %b, %c and %r stand for atom ids, which are known only once the nodes
        // exist; the loop below fills them in.
        const char* fault;  // "" when the netlist is sound
        int family = 6;
    };
    const ROW rows[] = {
        {"a chain of two carry links", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(b, DB_CARRY_OUT, c, DB_CARRY_IN);
         }, ""},
        {"a share chain and a carry input tied to GND", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             connect(a, DB_SHARE_OUT, b, DB_SHARE_IN);
             // A constant is an allowed source for a carry input, so a stays a valid head of the
             // share chain.
             a->add_input_term(DB_CARRY_IN)->set_gnd();
         }, ""},
        {"a register on a carry input", [](CDB_ATOM_NODE*, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE* r) {
             connect(r, DB_REG_OUT, b, DB_CARRY_IN);
         }, "atom %b \"ch|b\": carry input DB_CARRY_IN is driven by DB_REG_OUT of atom %r \"ch|r\"; a carry input "
            "takes the carry output of a chain cell or a constant"},
        {"a LUT output on a share input", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE*, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             connect(a, DB_COMB_OUT, c, DB_SHARE_IN);
         }, "atom %c \"ch|c\": carry input DB_SHARE_IN is driven by DB_COMB_OUT of atom %a \"ch|a\"; a carry input "
            "takes the carry output of a chain cell or a constant"},
        {"a carry output into a register", [](CDB_ATOM_NODE*, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE* r) {
             // The base netlist has already given this input c's LUT output, so the row connects
             // it a second time. That is why the row's links must run after the base wiring.
             connect(b, DB_CARRY_OUT, r, DB_REGIN);
         }, "atom %b \"ch|b\": carry output DB_CARRY_OUT feeds DB_REGIN of atom %r \"ch|r\"; a carry output feeds "
            "the carry inputs of its chain only"},
        {"a carry output into a carry input and a data input", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // This link is sound by itself. The data input on c makes the output faulty, and the
             // message names that reader and leaves b out.
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(a, DB_CARRY_OUT, c, DB_DATA_B);
         }, "atom %a \"ch|a\": carry output DB_CARRY_OUT feeds DB_DATA_B of atom %c \"ch|c\"; a carry output feeds "
            "the carry inputs of its chain only"},
        {"a branching chain: one carry output into two carry inputs", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // Both links pair the right kinds, so the fault lies in the number of readers, and
             // the message names the two of them.
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(a, DB_CARRY_OUT, c, DB_CARRY_IN);
         }, "atom %a \"ch|a\": carry output DB_CARRY_OUT feeds DB_CARRY_IN of atom %b \"ch|b\" and DB_CARRY_IN of "
            "atom %c \"ch|c\"; a carry output feeds one carry input, the next cell's of its chain"},
        {"a branching share chain", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             connect(a, DB_SHARE_OUT, b, DB_SHARE_IN);
             connect(a, DB_SHARE_OUT, c, DB_SHARE_IN);
         }, "atom %a \"ch|a\": carry output DB_SHARE_OUT feeds DB_SHARE_IN of atom %b \"ch|b\" and DB_SHARE_IN of "
            "atom %c \"ch|c\"; a carry output feeds one carry input, the next cell's of its chain"},
        {"a share output into a carry input, named at the input", [](CDB_ATOM_NODE*, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // The driver c comes after the reader b in node order, so b is reached first and the
             // fault is worded from its input. The next row links a to b, where the driver comes
             // first, and the same kind of mismatch is worded from the output.
             connect(c, DB_SHARE_OUT, b, DB_CARRY_IN);
         }, "atom %b \"ch|b\": carry input DB_CARRY_IN is driven by DB_SHARE_OUT of atom %c \"ch|c\"; DB_CARRY_IN "
            "takes DB_CARRY_OUT of the cell before it or a constant"},
        {"a share output into a carry input, named at the output", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             connect(a, DB_SHARE_OUT, b, DB_CARRY_IN);
         }, "atom %a \"ch|a\": carry output DB_SHARE_OUT feeds DB_CARRY_IN of atom %b \"ch|b\"; DB_SHARE_OUT feeds "
            "DB_SHARE_IN of the next cell only"},
        {"a carry output into a share input", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             connect(a, DB_CARRY_OUT, b, DB_SHARE_IN);
         }, "atom %a \"ch|a\": carry output DB_CARRY_OUT feeds DB_SHARE_IN of atom %b \"ch|b\"; DB_CARRY_OUT feeds "
            "DB_CARRY_IN of the next cell only"},
        {"a carry and a share chain side by side", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // Readers are counted per output, not per cell: a feeds b twice, but through two
             // outputs with one reader each.
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(a, DB_SHARE_OUT, b, DB_SHARE_IN);
             connect(b, DB_CARRY_OUT, c, DB_CARRY_IN);
             connect(b, DB_SHARE_OUT, c, DB_SHARE_IN);
         }, ""},
        {"kesmin: both carry outputs into the two carry inputs, either way round", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // The first pair of links runs straight and the second crosses over, 0 to 1 and 1 to
             // 0. Either carry input accepts either of these two outputs.
             connect(a, DB_COUT0, b, DB_CIN0);
             connect(a, DB_COUT1, b, DB_CIN1);
             connect(b, DB_COUT0, c, DB_CIN1);
             connect(b, DB_COUT1, c, DB_CIN0);
         }, "", 51},
        {"kesmin: a carry-out 0 into a plain carry input", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE*, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             connect(a, DB_COUT0, c, DB_CARRY_IN);
         }, "atom %a \"ch|a\": carry output DB_COUT0 feeds DB_CARRY_IN of atom %c \"ch|c\"; DB_COUT0 feeds DB_CIN0 or "
            "DB_CIN1 of the next cell only", 51},
        {"kesmin: a plain carry output into carry-in 1", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // The reader b precedes the driver c, so the fault is named at b's input. The link
             // from a is sound, so a, visited earlier, must report nothing.
             connect(c, DB_CARRY_OUT, b, DB_CIN1);
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
         }, "atom %b \"ch|b\": carry input DB_CIN1 is driven by DB_CARRY_OUT of atom %c \"ch|c\"; DB_CIN1 takes "
            "DB_COUT0 or DB_COUT1 of the cell before it or a constant", 51},
        // A chain closed on itself: every link pairs the kinds, and no head
        // reaches the cells (each is a fault; the first in node order named).
        {"a carry ring of two cells", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(b, DB_CARRY_OUT, a, DB_CARRY_IN);
         }, "atom %a \"ch|a\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of atom %b \"ch|b\" and no chain "
            "head reaches the cell: it is on a carry ring or behind one; a chain is a simple path from a cell "
            "whose carry inputs are open or constant"},
        {"a share ring beside a sound carry chain", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             // The carry head a does reach b, but through the carry link. That does not excuse b's
             // share input, whose ring with c has no head of its own.
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             connect(b, DB_SHARE_OUT, c, DB_SHARE_IN);
             connect(c, DB_SHARE_OUT, b, DB_SHARE_IN);
         }, "atom %b \"ch|b\": carry input DB_SHARE_IN is driven by DB_SHARE_OUT of atom %c \"ch|c\" and no chain "
            "head reaches the cell: it is on a carry ring or behind one; a chain is a simple path from a cell "
            "whose carry inputs are open or constant"},
        {"a cell on its own carry output after a sound chain", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE* c, CDB_ATOM_NODE*) {
             connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
             // A cell that feeds itself gets its own wording instead of the general ring message.
             // The sound chain from a to b must not hide it.
             connect(c, DB_CARRY_OUT, c, DB_CARRY_IN);
         }, "atom %c \"ch|c\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of the cell itself (a carry ring of "
            "one cell); a chain is a simple path from a cell whose carry inputs are open or constant"},
        {"kesmin: a ring through both carry outputs", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             // Both of a's carry inputs lie on the ring. The fault is described at DB_CIN0, which
             // b's DB_COUT1 drives, not at DB_CIN1.
             connect(a, DB_COUT0, b, DB_CIN0);
             connect(a, DB_COUT1, b, DB_CIN1);
             connect(b, DB_COUT0, a, DB_CIN1);
             connect(b, DB_COUT1, a, DB_CIN0);
         }, "atom %a \"ch|a\": carry input DB_CIN0 is driven by DB_COUT1 of atom %b \"ch|b\" and no chain head "
            "reaches the cell: it is on a carry ring or behind one; a chain is a simple path from a cell whose "
            "carry inputs are open or constant", 51},
        {"kesmin: carry-out 1 into both carry inputs of the next cell", [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, CDB_ATOM_NODE*, CDB_ATOM_NODE*) {
             // Two inputs of the same cell still count as two readers, so the message names b
             // twice.
             connect(a, DB_COUT1, b, DB_CIN0);
             connect(a, DB_COUT1, b, DB_CIN1);
         }, "atom %a \"ch|a\": carry output DB_COUT1 feeds DB_CIN0 of atom %b \"ch|b\" and DB_CIN1 of atom %b "
            "\"ch|b\"; a carry output feeds one carry input, the next cell's of its chain", 51},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        RUVE_HOST_COMPILE compile(row.family, nullptr);
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        // The order a, b, c, r is the node order that "first fault" depends on. Swapping two of
        // these lines would change which atom, and which end of a link, the expected texts must
        // name.
        CDB_ATOM_NODE* a = make_comb(netlist, row.family, "ch|a");
        CDB_ATOM_NODE* b = make_comb(netlist, row.family, "ch|b");
        CDB_ATOM_NODE* c = make_comb(netlist, row.family, "ch|c");
        CDB_ATOM_NODE* r = make_ff(netlist, row.family, "ch|r");
        // Every cell used: a feeds b's and c's LUTs, c the register, which
        // feeds a.
        connect(a, DB_COMB_OUT, b, DB_DATA_A);
        connect(b, DB_COMB_OUT, c, DB_DATA_A);
        // Family 51 takes the register's data at DB_DATA_A, the other family in the table at
        // DB_REGIN. The loop from a through b, c and r back to a passes through the register.
        connect(c, DB_COMB_OUT, r, row.family == 51 ? DB_DATA_A : DB_REGIN);
        connect(r, DB_REG_OUT, a, DB_DATA_A);
        // A kesmin cell's register output is the one it names.
        if (auto* ksm = dynamic_cast<CDB_ATOM_KSM_LCELL*>(r)) ksm->set_register_output(r->get_output_term_by_type(DB_REG_OUT));
        row.link(a, b, c, r);
        // Each mark is searched for again until none is left, because a text may use one twice, as
        // the last row does with %b. If b has id 2, "atom %b" becomes "atom 2". An id contains no
        // percent sign, so the search ends.
        std::string fault = row.fault;
        for (const auto& atom : {std::make_pair("%a", a), std::make_pair("%b", b), std::make_pair("%c", c),
                                 std::make_pair("%r", r)})
            for (size_t at = fault.find(atom.first); at != std::string::npos; at = fault.find(atom.first))
                fault.replace(at, 2, std::to_string(atom.second->get_id()));
        // The function returns the text of one fault, the first in node order, and an empty string
        // for a sound netlist.
        EXPECT_EQ(cdb_netlist_fault(*netlist), fault);

        // The check writes the same text as a fault line, and no carry
        // finding on a sound chain.
        compile.get_facade()->set_working_directory(m_cwd.dir() + "/");
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // The comma operator runs the check before the file is read and drops its return value.
        // That value is no use here, as unrelated notes could also make it false.
        const std::string findings = (api->check_atom_netlist(), read_file(m_cwd.dir() + "/fsyn_check_atom_netlist.txt"));
        // Each carry fault has ": carry " right after the quoted atom name, so this must be found
        // exactly when the row expects a fault. Other findings are allowed in either case.
        EXPECT_EQ(findings.find(": carry ") != std::string::npos, !fault.empty()) << findings;
        if (!fault.empty()) {
            // The line is searched for, not compared with the whole file, because one bad netlist
            // can give several fault lines. In a ring of two cells, each cell is a fault.
            EXPECT_NE(findings.find("fault: " + fault + "\n"), std::string::npos) << findings;
        }
    }
}

// The check and the program's load read one list: a netlist state with a
// fault is written as "fault:" by the check and refused by the load at the
// atom's line with the same text; a note is written as "note:" and loads.
// Each row is a small netlist file (read back as a copy of a state for the
// check), its check lines in order, and the refusal ("" when it loads).
TEST_F(RuveApiChecks, FaultsAreRefusedAtLoadAndNotesLoad) {
    struct ROW {
        const char* what;
        int family;
        const char* atoms;     // after a pin "p" (atom 1, output 1)
        const char* findings;  // the check's file
        const char* refusal;   // "n.cdb:<line>: <what>", "" when it loads
    };
    // Findings are listed atom by atom, and one atom can give both kinds: the register without
    // outputs gives a fault and then a note. Only the fault appears in the refusal.
    const ROW rows[] = {
        {"a LUT data input tied to VCC and one to GND: notes", 12,
         "atom 2 CDB_ATOM_POMA_LCELL_COMB \"t\" lut=4:0x8888 setup\n  in 0 DB_DATA_A vcc\n  in 1 DB_DATA_B gnd\n"
         "  in 2 DB_DATA_C src=1\n  out 0 DB_COMB_OUT id=2\n"
         "atom 3 CDB_ATOM_PIN \"y\" setup\n  in 0 DB_IO_DATAIN src=2\n  out 2 DB_PADOUT id=3\n",
         "note: atom 2 \"t\": data port DB_DATA_A tied to VCC (the LUT reads the constant)\n"
         "note: atom 2 \"t\": data port DB_DATA_B tied to GND (the LUT reads the constant)\n",
         ""},
        {"a constant LUT: a note", 12,
         "atom 2 CDB_ATOM_POMA_LCELL_COMB \"k\" lut=4:0xffff setup\n  out 0 DB_COMB_OUT id=2\n"
         "atom 3 CDB_ATOM_PIN \"y\" setup\n  in 0 DB_IO_DATAIN src=2\n  out 2 DB_PADOUT id=3\n",
         "note: atom 2 \"k\": has 0 iterm (no inputs: a constant)\n", ""},
        {"a register without outputs: a fault, and its tied data input a note", 12,
         "atom 2 CDB_ATOM_POMA_LCELL_COMB \"t\" lut=4:0x8888 setup\n  in 0 DB_DATA_A gnd\n  in 1 DB_DATA_B src=1\n"
         "  out 0 DB_COMB_OUT id=2\n"
         "atom 3 CDB_ATOM_POMA_FF \"r\" setup\n  in 0 DB_REGIN src=2\n  in 6 DB_CLOCK src=1\n",
         "note: atom 2 \"t\": data port DB_DATA_A tied to GND (the LUT reads the constant)\n"
         "fault: atom 3 \"r\": has 0 oterm (no outputs)\n"
         "note: atom 3 \"r\": has 0 fanout and is removable\n",
         "n.cdb:8: atom 3 \"r\": has 0 oterm (no outputs)"},
        {"a kesmin register cell in qfbk mode with its load tied to VCC and no DB_COMB_OUT", 51,
         "atom 2 CDB_ATOM_KSM_LCELL \"q\" bits=0x20000008 lut=4:0xfefe setup reg_out=1\n  in 0 DB_DATA_A src=1\n"
         "  in 7 DB_SYNCH_DATA src=1\n  in 8 DB_SYNCH_LOAD vcc\n  in 13 DB_CLOCK src=1\n  out 1 DB_REG_OUT id=2\n"
         "atom 3 CDB_ATOM_PIN \"y\" setup\n  in 0 DB_IO_DATAIN src=2\n  out 2 DB_PADOUT id=3\n",
         "fault: atom 2 \"q\": a kesmin cell in qfbk mode has no DB_COMB_OUT term (the output of the LUT that reads "
         "its register)\n",
         "n.cdb:4: atom 2 \"q\": a kesmin cell in qfbk mode has no DB_COMB_OUT term (the output of the LUT that "
         "reads its register)"},
        {"the same cell with its DB_COMB_OUT read: sound", 51,
         "atom 2 CDB_ATOM_KSM_LCELL \"q\" bits=0x20000008 lut=4:0xfefe setup reg_out=1\n  in 0 DB_DATA_A src=1\n"
         "  in 7 DB_SYNCH_DATA src=1\n  in 8 DB_SYNCH_LOAD vcc\n  in 13 DB_CLOCK src=1\n  out 0 DB_COMB_OUT id=4\n"
         "  out 1 DB_REG_OUT id=2\n"
         "atom 3 CDB_ATOM_PIN \"y\" setup\n  in 0 DB_IO_DATAIN src=2\n  out 2 DB_PADOUT id=3\n"
         "atom 4 CDB_ATOM_PIN \"z\" setup\n  in 0 DB_IO_DATAIN src=4\n  out 2 DB_PADOUT id=5\n",
         "", ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared before the row's netlists and compile, so it is destroyed after them.
        ruve_test::SCOPED_NAME_MGR own_names;
        const std::string text = std::string("cdb-netlist 1\natom 1 CDB_ATOM_PIN \"p\" setup\n  out 0 DB_PIN_OUT id=1\n") +
                                 row.atoms;
        std::string error;
        CDB_NETLIST_FILE_EXTRAS refusing;
        // Without this flag the same text loads even when it holds a fault. The second load below
        // relies on that to give the check a faulty netlist to look at.
        refusing.refuse_netlist_faults = true;
        std::unique_ptr<CDB_ATOM_NETLIST> loaded = cdb_netlist_from_text(text, "n.cdb", &error, &refusing);
        // The error text counts only when no netlist came back; a successful load is compared as
        // an empty string.
        EXPECT_EQ(loaded ? std::string() : error, row.refusal);
        // The first netlist is destroyed here, so the two copies of the same state do not exist
        // side by side.
        loaded.reset();

        std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_netlist_from_text(text, "n.cdb", &error);
        ASSERT_TRUE(copy) << error;
        // The unique_ptr gives up ownership here, and from this point the test reaches the netlist
        // only through the compile.
        RUVE_HOST_COMPILE compile(row.family, copy.release());
        compile.get_facade()->set_working_directory(m_cwd.dir() + "/");
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // An empty findings string starts with its terminating zero, so this expects true exactly
        // when nothing is to be written. Rows with notes alone expect false, although they load.
        EXPECT_EQ(api->check_atom_netlist(), !*row.findings);
        EXPECT_EQ(read_file(m_cwd.dir() + "/fsyn_check_atom_netlist.txt"), row.findings);
    }
}

// A shared name matters only between outputs that drive something. The test moves from no clash to
// two and then three used outputs with one name, and ends with an empty netlist.
TEST_F(RuveApiChecks, DuplicateUsedOutputNamesAreInvalid) {
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* sink = make_comb(netlist, 27, "top|sink");
    std::vector<CDB_ATOM_NODE*> drivers;
    for (int i = 0; i < 4; ++i) drivers.push_back(make_comb(netlist, 27, "top|d" + std::to_string(i)));
    connect(drivers[0], DB_COMB_OUT, sink, DB_DATA_A);
    connect(drivers[1], DB_COMB_OUT, sink, DB_DATA_B);
    // drivers[3] has the name of drivers[0] but drives nothing: it does not count.
    drivers[3]->get_output_term_by_type(DB_COMB_OUT)->set_instance_name(drivers[0]->get_instance_name());
    {
        // The override lasts for this inner block and is gone before the empty netlist is tried.
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_TRUE(api->oterm_names_are_valid());
        // Two, then three used outputs with one name.
        drivers[1]->get_output_term_by_type(DB_COMB_OUT)->set_instance_name(drivers[0]->get_instance_name());
        EXPECT_FALSE(api->oterm_names_are_valid());
        // Until now d2 drove nothing. The link makes its output used, so the name it takes next
        // counts as a duplicate.
        connect(drivers[2], DB_COMB_OUT, sink, DB_DATA_C);
        drivers[2]->get_output_term_by_type(DB_COMB_OUT)->set_instance_name(drivers[0]->get_instance_name());
        // The capture starts after the two-output call, so the line counts below belong to the
        // next call alone.
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_FALSE(api->oterm_names_are_valid());
        // Three outputs with one name give two lines, because the first is the original and each
        // later one is a duplicate of it.
        EXPECT_EQ(trace.lines_starting_with("oterm_names_are_valid(): Found duplicate oterm name top|d0").size(), 2u);
        // The three counted are d0, d1 and d2. The outputs of d3 and sink have no readers and are
        // left out.
        EXPECT_EQ(trace.lines_starting_with("oterm_names_are_valid(): Counted: 3 oterms").size(), 1u);
    }
    RUVE_HOST_COMPILE empty(27, nullptr);
    RUVE_API* api = api_of(empty.create_env());
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->oterm_names_are_valid());
}

// One debug-checkpoint set-up: six checkpoints are passed; calls from
// `early_from` on run while an early flow runs.
struct CHECKPOINT_CASE {
    const char* what;
    int family;
    int stop_count;
    bool stop_late;
    int early_from;  // 1: every call early, 7: none
    bool allow_in_dorrel;
    int stopping_call;  // the call that answers true, 0 for none
    // Counting goes on after a stop, so this is 6 even where call 1 stops. It stays 0 when the
    // family refuses the checkpoint.
    int final_count;
    // Expected where the stop comes at call 2 or 5. A stop at call 1 has no earlier checkpoint
    // that could have left such a dump.
    bool pre_stop_dump;
    bool saves_state;
    // True only for stop count 0, where the count of 0 has already reached the limit before the
    // first call.
    bool stopped_before;  // fsyn_debug_stopped before the first call
    // This follows the count and the current flow, not whether a call ever answered true. In the
    // third row nothing stops, but after six calls the count is past 1 and the flow is early, so
    // it is true.
    bool stopped_after;
};

TEST_F(RuveApiChecks, DebugCheckpointTable) {
    const CHECKPOINT_CASE cases[] = {
        {"stop count 0 never stops", 13, 0, false, 1, true, 0, 6, false, false, true, true},
        {"stop count 1, early", 13, 1, false, 1, true, 1, 6, false, true, false, true},
        {"stop count 1, first call late", 13, 1, false, 2, true, 0, 6, false, false, false, true},
        {"stop count 5, late flow, stop-late off", 13, 5, false, 7, true, 0, 6, false, false, false, false},
        {"stop count 5, late flow, stop-late on", 13, 5, true, 7, true, 5, 6, true, true, false, true},
        {"stop count 5, early flow, stop-late on", 13, 5, true, 1, true, 0, 6, false, false, false, false},
        {"dorrel, not allowed: not counted", 27, 2, false, 1, false, 0, 0, false, false, false, false},
        {"dorrel, allowed: stops, saves nothing", 27, 2, false, 1, true, 2, 6, true, false, false, true},
    };
    for (const CHECKPOINT_CASE& k : cases) {
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE enable("fsyn_enable_debug_checkpoints", "on");
        CFG_SCOPED_OVERRIDE dump("fsyn_enable_netlist_dump", "on");
        CFG_SCOPED_OVERRIDE count("fsyn_debug_checkpoint_stop_count", std::to_string(k.stop_count).c_str());
        CFG_SCOPED_OVERRIDE late("fsyn_debug_checkpoint_stop_late", k.stop_late ? "on" : "off");
        RUVE_HOST_COMPILE compile(k.family, nullptr);
        make_comb(compile.get_netlist(), k.family, "top|a");
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr) << k.what;
        api->init_chip_map(0);
        RUVE_EXPERT* expert = api->get_fsyn_expert();
        // The flow must be set before the query below, which depends on it. For stop count 0 the
        // early flow makes the answer true at once.
        expert->set_fsyn_running(FIT_EARLY_FSYN_FLOW, k.early_from <= 1);
        EXPECT_EQ(api->fsyn_debug_stopped(), k.stopped_before) << k.what;

        int stopping_call = 0;
        for (int call = 1; call <= 6; ++call) {
            // With early_from 2, call 1 is late and calls 2 to 6 are early; with 7, the six calls
            // are all late.
            expert->set_fsyn_running(FIT_EARLY_FSYN_FLOW, call >= k.early_from);
            if (api->fsyn_debug_checkpoint("file.cpp", 100 + call, k.allow_in_dorrel)) {
                // A stop may be answered once per row. A later true answer fails here and also
                // overwrites the recorded call.
                EXPECT_EQ(stopping_call, 0) << k.what << ": a second stop at " << call;
                stopping_call = call;
            }
        }
        EXPECT_EQ(stopping_call, k.stopping_call) << k.what;
        EXPECT_EQ(api->m_debug_checkpoint_count, k.final_count) << k.what;
        EXPECT_EQ(exists("physopt.checkpoint_stop"), k.stopping_call != 0) << k.what;
        EXPECT_EQ(exists("physopt.checkpoint_pre_stop"), k.pre_stop_dump) << k.what;
        EXPECT_EQ(env->get_snapshot_manager()->get_number_of_snapshots(), k.saves_state ? 1 : 0) << k.what;
        EXPECT_EQ(api->fsyn_debug_stopped(), k.stopped_after) << k.what;
        MSG_INTERNAL_ERROR::clear();
        // The index 0 is the single snapshot saved at the stop. The answer -1 covers two cases, a
        // stopped state with nothing saved and a state that has not stopped; the error count below
        // tells them apart.
        EXPECT_EQ(api->get_fsyn_debug_checkpoint_netlist(), k.saves_state ? 0 : -1) << k.what;
        EXPECT_EQ(capture.internal_error_count("fsyn_debug_stopped()"), k.stopped_after ? 0 : 1) << k.what;
        // The rows share one directory, so a file left here would make the next row's existence
        // checks see an old dump. Removing a file that does not exist is not an error.
        std::filesystem::remove("physopt.checkpoint_stop");
        std::filesystem::remove("physopt.checkpoint_pre_stop");
    }
}

// With no options set, checkpoints are neither counted nor answered and dumps write nothing.
// Asking for the checkpoint netlist gives -1 and two internal errors, one for the option being off
// and one for not having stopped.
TEST_F(RuveApiChecks, CheckpointsAndDumpsAreOffByDefault) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(13, nullptr);
    make_comb(compile.get_netlist(), 13, "top|a");
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    // The last argument is true and the family is one that stops in the table above, so the unset
    // option is what keeps this call from counting.
    EXPECT_FALSE(api->fsyn_debug_checkpoint("file.cpp", 1, true));
    EXPECT_EQ(api->m_debug_checkpoint_count, 0);
    EXPECT_FALSE(api->fsyn_debug_stopped());
    api->dump_current_atom_netlist(".x");
    api->dump_atom_netlist(".y", compile.get_netlist());
    EXPECT_FALSE(exists("physopt.x"));
    EXPECT_FALSE(exists("physopt.y"));
    EXPECT_EQ(api->get_fsyn_debug_checkpoint_netlist(), -1);
    EXPECT_EQ(capture.internal_error_count("m_enable_debug_checkpoints"), 1);
    EXPECT_EQ(capture.internal_error_count("fsyn_debug_stopped()"), 1);

    CFG_SCOPED_OVERRIDE dump("fsyn_enable_netlist_dump", "on");
    // A second compile and environment are made with the dump option already on, instead of
    // reusing the first API.
    RUVE_HOST_COMPILE dumped(13, nullptr);
    make_comb(dumped.get_netlist(), 13, "top|a");
    RUVE_API* dumping = api_of(dumped.create_env());
    ASSERT_NE(dumping, nullptr);
    dumping->dump_current_atom_netlist(".x");
    dumping->dump_atom_netlist(".y", dumped.get_netlist());
    // Checked before the two files are compared, since two empty dumps would also be equal. The
    // comparison then shows that dumping the current netlist and dumping it by pointer write the
    // same text.
    EXPECT_NE(read_file("physopt.x"), "");
    EXPECT_EQ(read_file("physopt.x"), read_file("physopt.y"));
}

}  // namespace
