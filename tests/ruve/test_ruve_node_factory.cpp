// Atom creation per family: the edit wrapper's creators and the node
// factories build the family's atom classes with their settings, named, out of
// any netlist, and log nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::RUVE_LOG_SPY;

// Asking twice for one path yields the same name object, so the tests compare names by pointer;
// the missing-wrapper test looks its name up a second time for exactly that.
HDB_INSTANCE_NAME* name_of(const std::string& path) { return hdb_get_current_name_mgr()->get_or_create_name(path); }

// An atom the test owns (freed the way the netlist frees atoms).
struct ATOM_RELEASE {
    // Atoms are given back through release() and not with delete. A unique_ptr skips its deleter
    // when it holds null, so the check matters only for a direct call.
    void operator()(CDB_ATOM_NODE* n) const {
        if (n) n->release();
    }
};
using ATOM_PTR = std::unique_ptr<CDB_ATOM_NODE, ATOM_RELEASE>;

// Flag bits 3, 28, 29 of an atom as "q c d" (0 / 1 each).
std::string bits_3_28_29(const CDB_ATOM_NODE* n) {
    // The digits follow the order of the calls, so "001" means that only the DATAC_IS_DATA bit is
    // set.
    return std::to_string(n->test_bit(CDB_ATOM_BIT_QFBK)) + std::to_string(n->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN)) +
           std::to_string(n->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
}

// ---------------------------------------------------------------------------
// The wrapper's creators
// ---------------------------------------------------------------------------

TEST(RuveNodeFactory, EveryWrapperCreatorBuildsItsClassWithItsSettings) {
    using W = RUVE_CDB_INTERFACE;
    // The creators share one signature, memory segment first and name second, which lets a plain
    // function pointer stand for each of them.
    struct CASE {
        CDB_ATOM_NODE* (*create)(MEM_SEGMENT*, HDB_INSTANCE_NAME*);
        const char* class_name;
        // Kept as a number and not as an enum constant, so a renumbered enum makes the comparison
        // fail.
        int atom_type;
        const char* bits;  // bits 3, 28, 29
    };
    // Four flip-flop classes (POMA, GALDRIC, NQB and VEXAN) share type 390, so for these rows only
    // the class name tells whether the right creator ran.
    const CASE cases[] = {
        {W::fsyn_create_new_blv_comb_node, "CDB_ATOM_BLV_LCELL_COMB", 0, "000"},
        {W::fsyn_create_new_blv_ff_node, "CDB_ATOM_BLV_LCELL_FF", 1, "000"},
        {W::fsyn_create_new_poma_comb_node, "CDB_ATOM_POMA_LCELL_COMB", 2, "001"},
        {W::fsyn_create_new_poma_ff_node, "CDB_ATOM_POMA_FF", 390, "000"},
        {W::fsyn_create_new_szr_comb_node, "CDB_ATOM_TOVANEII_LCELL_COMB", 307, "001"},
        {W::fsyn_create_new_szr_ff_node, "CDB_ATOM_TOVANEII_LCELL_FF", 308, "000"},
        {W::fsyn_create_new_dorrel_comb_node, "CDB_ATOM_DORREL_LCELL_COMB", 320, "000"},
        {W::fsyn_create_new_dorrel_ff_node, "CDB_ATOM_DORREL_LCELL_FF", 322, "000"},
        {W::fsyn_create_new_dorrel_high_speed_adder_node, "CDB_ATOM_DORREL_LCELL_HSADDER", 321, "000"},
        {W::fsyn_create_new_galdric_ff_node, "CDB_ATOM_GALDRIC_FF", 390, "000"},
        {W::fsyn_create_new_nqb_comb_node, "CDB_ATOM_NQB_LCELL_COMB", 152, "000"},
        {W::fsyn_create_new_nqb_ff_node, "CDB_ATOM_NQB_FF", 390, "000"},
        {W::fsyn_create_new_vexan_comb_node, "CDB_ATOM_VEXAN_LCELL_COMB", 236, "000"},
        {W::fsyn_create_new_vexan_ff_node, "CDB_ATOM_VEXAN_FF", 390, "000"},
        {W::fsyn_create_new_ksm_node, "CDB_ATOM_KSM_LCELL", 10, "001"},
    };
    // Must be alive before the first creator runs, because the last check reads the errors
    // gathered over the whole loop.
    MSG_CAPTURE capture;
    // One netlist collects the atoms of all rows, so the final verify() also sees atoms of
    // different families side by side.
    CDB_ATOM_NETLIST netlist;
    int i = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.class_name);
        // The counter gives each row its own name (n0, n1, and so on), so no two atoms in the
        // shared netlist have the same one.
        HDB_INSTANCE_NAME* name = name_of("creators|n" + std::to_string(i++));
        CDB_ATOM_NODE* node = c.create(nullptr, name);
        // An assertion and not an expectation, since the next lines dereference the pointer.
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->get_class_name(), c.class_name);
        EXPECT_EQ(node->get_atom_type(), c.atom_type);
        EXPECT_EQ(bits_3_28_29(node), c.bits);
        EXPECT_EQ(node->get_instance_name(), name);
        EXPECT_TRUE(node->is_setup());
        // This has to come before add_atom: the creator leaves the atom outside any netlist, and
        // the next line puts it into one.
        EXPECT_EQ(node->get_netlist(), nullptr);
        // From here the netlist frees the atom, which is why this test holds a raw pointer where
        // others use ATOM_PTR.
        EXPECT_TRUE(netlist.add_atom(node));
    }
    EXPECT_TRUE(netlist.verify().empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The creator gets a few arguments and derives or fixes the rest. Traced: address width 10 gives
// depth 1 << 10 = 1024, so the addresses run from 0 to 1023.
TEST(RuveNodeFactory, KesminRamBlockSettings) {
    MSG_CAPTURE capture;
    HDB_INSTANCE_NAME* name = name_of("creators|ksm_ram_atom");
    // Differs from the atom's own name, so a mix-up of instance name and logical name would show.
    HDB_INSTANCE_NAME* ram_name = name_of("creators|ksm_ram");
    ATOM_PTR node(RUVE_CDB_INTERFACE::fsyn_create_new_ksm_ec_node(
        nullptr, name, ram_name, "rom.mif", CDB_RAM_BLOCK_TYPE_MEDIUM, 10, 1, 5));
    // The cast gives null for any other class. The atom stays owned by node, and ram is only a
    // view of it.
    CDB_ATOM_KSM_EC* ram = dynamic_cast<CDB_ATOM_KSM_EC*>(node.get());
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(ram->get_atom_type(), CDB_ATOM_KSM_EC_ENUM);
    EXPECT_EQ(ram->get_instance_name(), name);
    EXPECT_EQ(ram->get_logical_name(), ram_name);
    EXPECT_EQ(ram->get_text(), "rom.mif");
    // The caller passes no flags, so these four on port A are set by the creator itself. The
    // factories' create_ec differs: there the caller hands in the flag set.
    EXPECT_EQ(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_A)), (std::vector<int>{1, 2, 8, 11}));
    EXPECT_TRUE(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_B)).empty());
    EXPECT_EQ(ram->get_mode_code(), 1);
    EXPECT_EQ(ram->get_block_type(), 3);
    EXPECT_EQ(ram->get_target_block_type(), CDB_RAM_BLOCK_TYPE_MEDIUM);
    EXPECT_EQ(ram->get_physical_port(), 0);
    EXPECT_EQ(ram->get_content_view(), 0);
    EXPECT_EQ(ram->get_mixed_port_feed_through_mode(), 2);
    EXPECT_EQ(ram->get_logical_depth(CDB_RAM_PORT_A), 1024);
    EXPECT_EQ(ram->get_logical_width(CDB_RAM_PORT_A), 1);
    EXPECT_EQ(ram->get_address_width(CDB_RAM_PORT_A), 10);
    EXPECT_EQ(ram->get_first_address(CDB_RAM_PORT_A), 0);
    EXPECT_EQ(ram->get_last_address(CDB_RAM_PORT_A), 1023);
    // The 5 is the creator's last argument.
    EXPECT_EQ(ram->get_first_bit_number(CDB_RAM_PORT_A), 5);
    EXPECT_EQ(ram->get_data_width(CDB_RAM_PORT_A), 1);
    EXPECT_EQ(ram->get_data_width_mode(CDB_RAM_PORT_A), 1);
    EXPECT_EQ(ram->get_data_interleave_offset_in_bits(), 1);
    EXPECT_EQ(ram->get_data_interleave_width_in_bits(), 1);
    EXPECT_FALSE(ram->is_setup());  // no post-construction initialisation
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The depth is 1 << address_width held in an int. Widths outside 0 to 30 are reported, moved to
// the nearest limit, and still give an atom.
TEST(RuveNodeFactory, KesminRamDepthOnlyForAddressWidthsThatFit) {
    struct CASE {
        int address_width;
        int expected_width;
        int depth;
        bool reported;
    };
    // Width 64 becomes 30 with depth 1073741824, and width -1 becomes 0 with depth 1 and last
    // address 0. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const CASE cases[] = {{0, 0, 1, false},           {1, 1, 2, false},          {30, 30, 1 << 30, false},
                          {31, 30, 1 << 30, true},    {64, 30, 1 << 30, true},   {-1, 0, 1, true},
                          {-2147483647 - 1, 0, 1, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.address_width);
        // A new capture for each row keeps the count at 0 or 1 and free of earlier rows' reports.
        MSG_CAPTURE capture;
        // Null names and an empty text are accepted here; no row expects a report about them.
        ATOM_PTR node(RUVE_CDB_INTERFACE::fsyn_create_new_ksm_ec_node(
            nullptr, nullptr, nullptr, "", CDB_RAM_BLOCK_TYPE_AUTO, c.address_width, 1, 0));
        const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node.get());
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(ram->get_address_width(CDB_RAM_PORT_A), c.expected_width);
        EXPECT_EQ(ram->get_logical_depth(CDB_RAM_PORT_A), c.depth);
        EXPECT_EQ(ram->get_last_address(CDB_RAM_PORT_A), c.depth - 1);
        // 30 is the limit because 1 << 31 no longer fits a 32-bit signed int.
        EXPECT_EQ(capture.internal_error_count("address_width >= 0 && address_width <= 30"), c.reported ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// The node factories of the families
// ---------------------------------------------------------------------------

struct FAMILY_CASE {
    int family;
    const char* comb_class;
    int comb_type;
    const char* comb_bits;
    // The flip-flop has no column for flag bits; the loop compares bits for the combinational atom
    // only.
    const char* ff_class;
    int ff_type;
    const char* ec_class;  // null: the family creates no RAM blocks
    // Not read when ec_class is null, so the 0 in that row carries no meaning.
    int ec_type;
};

// Families 38 and 45 differ only in the flip-flop class, whose type is 390 in both, so the class
// name is the one column that separates them. Families 12 and 39 expect identical atoms.
const FAMILY_CASE FAMILY_CASES[] = {
    {6, "CDB_ATOM_BLV_LCELL_COMB", 0, "000", "CDB_ATOM_BLV_LCELL_FF", 1, "CDB_ATOM_BLV_EC", 299},
    {12, "CDB_ATOM_POMA_LCELL_COMB", 2, "001", "CDB_ATOM_POMA_FF", 390, "CDB_ATOM_POMA_EC", 277},
    {39, "CDB_ATOM_POMA_LCELL_COMB", 2, "001", "CDB_ATOM_POMA_FF", 390, "CDB_ATOM_POMA_EC", 277},
    {13, "CDB_ATOM_TOVANEII_LCELL_COMB", 307, "001", "CDB_ATOM_TOVANEII_LCELL_FF", 308, "CDB_ATOM_TOVANEII_EC", 313},
    {27, "CDB_ATOM_DORREL_LCELL_COMB", 320, "000", "CDB_ATOM_DORREL_LCELL_FF", 322, nullptr, 0},
    {38, "CDB_ATOM_NQB_LCELL_COMB", 152, "000", "CDB_ATOM_GALDRIC_FF", 390, "CDB_ATOM_NQB_EC", 185},
    {43, "CDB_ATOM_PELLONV_LCELL_COMB", 190, "000", "CDB_ATOM_PELLONV_FF", 390, "CDB_ATOM_PELLONV_RAM", 226},
    {45, "CDB_ATOM_NQB_LCELL_COMB", 152, "000", "CDB_ATOM_NQB_FF", 390, "CDB_ATOM_NQB_EC", 185},
    {46, "CDB_ATOM_VEXAN_LCELL_COMB", 236, "000", "CDB_ATOM_VEXAN_FF", 390, "CDB_ATOM_VEXAN_EC", 252},
};

// Puts a spy log behind the API's edit wrapper while alive.
class WRAPPER_SPY {
public:
    // The old wrapper is saved in the initialiser list, before the body overwrites the API's
    // pointer. spy is declared ahead of m_wrapper, so it exists before the wrapper takes its
    // address and outlives the wrapper on destruction.
    explicit WRAPPER_SPY(RUVE_API* api)
        : m_api(api), m_saved(api->m_fsyn_cdb_interface), m_wrapper(true, &spy) {
        api->m_fsyn_cdb_interface = &m_wrapper;
    }
    // Puts the old pointer back before m_wrapper is destroyed, so the API is not left pointing
    // into a dead object. The API must therefore outlive the spy.
    ~WRAPPER_SPY() { m_api->m_fsyn_cdb_interface = m_saved; }
    RUVE_LOG_SPY spy;

private:
    RUVE_API* m_api;
    RUVE_CDB_INTERFACE* m_saved;
    RUVE_CDB_INTERFACE m_wrapper;
};

TEST(RuveNodeFactory, EveryFamilyFactoryBuildsTheFamilyClassesWithTheirSettings) {
    for (const FAMILY_CASE& c : FAMILY_CASES) {
        SCOPED_TRACE(c.family);
        // No netlist is passed in, yet get_netlist() below gives the one that receives the atoms.
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // The factory is freed with mem_delete_wrapper and not with delete. A lambda without
        // captures converts to the function pointer type named here. Being declared after compile,
        // the factory is destroyed before it.
        std::unique_ptr<RUVE_NODE_FACTORY, void (*)(RUVE_NODE_FACTORY*)> factory(
            RUVE_FAMILY_FACTORY::create_node_factory(api), [](RUVE_NODE_FACTORY* f) { mem_delete_wrapper(f); });
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->get_api(), api);
        // Only family 43 hands its number to the base class. The others hold 0, which the base
        // class's generic creation refuses, so they have to create their atoms in another way.
        EXPECT_EQ(factory->get_family(), c.family == 43 ? 43 : 0);
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        const std::string prefix = "factory" + std::to_string(c.family) + "|";

        // Started after the environment and the factory exist, so only messages of the create
        // calls below are counted.
        MSG_CAPTURE capture;
        WRAPPER_SPY logging(api);

        HDB_INSTANCE_NAME* comb_name = name_of(prefix + "comb");
        CDB_ATOM_NODE* comb = factory->create_comb_node(nullptr, comb_name);
        ASSERT_NE(comb, nullptr);
        EXPECT_STREQ(comb->get_class_name(), c.comb_class);
        EXPECT_EQ(comb->get_atom_type(), c.comb_type);
        EXPECT_EQ(bits_3_28_29(comb), c.comb_bits);
        EXPECT_EQ(comb->get_instance_name(), comb_name);
        EXPECT_TRUE(comb->is_setup());
        // Checked before add_atom, which would give the atom a netlist.
        EXPECT_EQ(comb->get_netlist(), nullptr);
        netlist->add_atom(comb);

        HDB_INSTANCE_NAME* ff_name = name_of(prefix + "ff");
        CDB_ATOM_NODE* ff = factory->create_ff_node(nullptr, ff_name);
        ASSERT_NE(ff, nullptr);
        EXPECT_STREQ(ff->get_class_name(), c.ff_class);
        EXPECT_EQ(ff->get_atom_type(), c.ff_type);
        EXPECT_EQ(ff->get_instance_name(), ff_name);
        EXPECT_TRUE(ff->is_setup());
        netlist->add_atom(ff);

        HDB_INSTANCE_NAME* ec_name = name_of(prefix + "ram");
        // An arbitrary pair that must come back unchanged on port A and leave port B empty.
        const CDB_RAM_FLAG_SET flags = cdb_make_ram_flags({2, 9});
        // There is one name argument, and the checks below expect it both as instance name and as
        // logical name.
        CDB_ATOM_NODE* ec = factory->create_ec(ec_name, "contents.mif", flags);
        // Only family 27 takes this branch. A total of exactly one error also shows that the two
        // creations before it reported nothing.
        if (!c.ec_class) {
            EXPECT_EQ(ec, nullptr);
            EXPECT_EQ(capture.internal_error_count("No support for Dorrel."), 1);
            EXPECT_EQ(capture.internal_errors().size(), 1u);
        } else {
            ASSERT_NE(ec, nullptr);
            EXPECT_STREQ(ec->get_class_name(), c.ec_class);
            EXPECT_EQ(ec->get_atom_type(), c.ec_type);
            const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(ec);
            ASSERT_NE(ram, nullptr);
            EXPECT_EQ(ram->get_instance_name(), ec_name);
            EXPECT_EQ(ram->get_logical_name(), ec_name);
            EXPECT_EQ(ram->get_text(), "contents.mif");
            EXPECT_EQ(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_A)), (std::vector<int>{2, 9}));
            EXPECT_TRUE(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_B)).empty());
            netlist->add_atom(ec);
            EXPECT_TRUE(capture.internal_errors().empty());
        }
        // Creation is never logged: the insertion is.
        EXPECT_TRUE(logging.spy.calls.empty());
        // Family 27 has two new atoms in the netlist at this point, the other families three.
        EXPECT_TRUE(netlist->verify().empty());
    }
}

// A missing wrapper is an internal error but not a failure: each creation reports it once and
// still returns a named atom, hence the count of 2.
TEST(RuveNodeFactory, FamilyFactoriesReportAMissingEditWrapperAndStillCreate) {
    for (int family : {6, 27, 43, 46}) {
        SCOPED_TRACE(family);
        RUVE_HOST_COMPILE compile(family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        std::unique_ptr<RUVE_NODE_FACTORY, void (*)(RUVE_NODE_FACTORY*)> factory(
            RUVE_FAMILY_FACTORY::create_node_factory(api), [](RUVE_NODE_FACTORY* f) { mem_delete_wrapper(f); });
        ASSERT_NE(factory, nullptr);
        RUVE_CDB_INTERFACE* saved = api->m_fsyn_cdb_interface;
        api->m_fsyn_cdb_interface = nullptr;
        MSG_CAPTURE capture;
        CDB_ATOM_NODE* comb = factory->create_comb_node(nullptr, name_of("nowrapper|comb"));
        CDB_ATOM_NODE* ff = factory->create_ff_node(nullptr, name_of("nowrapper|ff"));
        // Restored before the assertions below, because a failing ASSERT returns at once and would
        // leave the API without its wrapper during teardown.
        api->m_fsyn_cdb_interface = saved;
        EXPECT_EQ(capture.internal_error_count("m_fsyn_cdb_interface"), 2);
        ASSERT_NE(comb, nullptr);
        ASSERT_NE(ff, nullptr);
        EXPECT_EQ(comb->get_instance_name(), name_of("nowrapper|comb"));
        // Hands both atoms to the netlist, which frees them; nothing else here owns them.
        compile.get_netlist()->add_atom(comb);
        compile.get_netlist()->add_atom(ff);
    }
}

// The generic path of the base class with a family of the test's choice.
class GENERIC_FACTORY : public RUVE_NODE_FACTORY {
public:
    GENERIC_FACTORY(RUVE_API* api, int family) : RUVE_NODE_FACTORY(api, family) {}
    // The test calls only the inherited comb and flip-flop creators, so this override has nothing
    // to build.
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME*, const std::string&, CDB_RAM_FLAG_SET) override { return nullptr; }
};

TEST(RuveNodeFactory, GenericCreationWithoutAFamilyIsReported) {
    RUVE_HOST_COMPILE compile(43, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    // Family 0 equals DEV_FAMILY_INVALID, so each of the two calls reports once and returns null.
    GENERIC_FACTORY no_family(api, 0);
    MSG_CAPTURE capture;
    EXPECT_EQ(no_family.create_comb_node(nullptr, name_of("generic|comb")), nullptr);
    EXPECT_EQ(no_family.create_ff_node(nullptr, name_of("generic|ff")), nullptr);
    EXPECT_EQ(capture.internal_error_count("m_family != DEV_FAMILY_INVALID"), 2);

    // The generic path works for any family the database knows.
    GENERIC_FACTORY sorrin(api, 13);
    // Held in an ATOM_PTR because this atom is not added to a netlist.
    ATOM_PTR ff(sorrin.create_ff_node(nullptr, name_of("generic|ff13")));
    ASSERT_NE(ff, nullptr);
    EXPECT_STREQ(ff->get_class_name(), "CDB_ATOM_TOVANEII_LCELL_FF");
    // The factory's family 13 picks the class, not the API's 43. The generic path gives type 390,
    // whereas family 13's own factory gives the same class type 308.
    EXPECT_EQ(ff->get_atom_type(), 390);
}

TEST(RuveNodeFactory, PellonVRamCreationRefusesAFamilyWithoutThatBlock) {
    RUVE_HOST_COMPILE compile(43, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    // A PV factory whose generic family makes another RAM class (or none).
    struct OTHER_PV : RUVE_NODE_FACTORY_PV {
        // The base constructor runs first and sets its own family, so the replacement has to be
        // made in the body.
        OTHER_PV(RUVE_API* api, int family) : RUVE_NODE_FACTORY_PV(api) { m_family = family; }
    };
    // Family 6 makes a RAM of another class, 27 makes none, and 0 is not a family at all.
    for (int family : {6, 27, 0}) {
        SCOPED_TRACE(family);
        OTHER_PV factory(api, family);
        MSG_CAPTURE capture;
        // Taken after the factory and the capture are built, so a difference afterwards can come
        // only from create_ec.
        const long live = mem_live_count();
        EXPECT_EQ(factory.create_ec(name_of("pv|ram"), "", CDB_RAM_FLAG_SET()), nullptr);
        EXPECT_EQ(capture.internal_error_count("pv_ram_node != NULL"), 1);
        // With family 0 there are two reports: the generic creation refuses the family, then the
        // PV factory finds it has no RAM atom.
        EXPECT_EQ(capture.internal_error_count("m_family != DEV_FAMILY_INVALID"), family == 0 ? 1 : 0);
        EXPECT_EQ(mem_live_count(), live);  // nothing half-built is left behind
    }
}

}  // namespace
