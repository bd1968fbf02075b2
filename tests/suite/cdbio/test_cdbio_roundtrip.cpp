// Netlist files: save / load round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string_view>

#include "suite/cdbio/cdbio.h"
#include "suite/cdbio/cdbio_internal.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

namespace fs = std::filesystem;
using namespace cdbio_test;

namespace {

// Keeps the id counters of the process as they were.
struct COUNTER_GUARD {
    int atom = CDB_ATOM_NODE::s_next_id;
    int oterm = CDB_ATOM_OTERM::s_next_id;
    int new_oterm = CDB_ATOM_OTERM::s_next_new_id;
    ~COUNTER_GUARD() {
        CDB_ATOM_NODE::s_next_id = std::max(atom, CDB_ATOM_NODE::s_next_id);
        CDB_ATOM_OTERM::s_next_id = std::max(oterm, CDB_ATOM_OTERM::s_next_id);
        CDB_ATOM_OTERM::s_next_new_id = std::min(new_oterm, CDB_ATOM_OTERM::s_next_new_id);
    }
};

std::string to_text(const CDB_ATOM_NETLIST& nl, const CDB_NETLIST_FILE_EXTRAS* extras = nullptr) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(nl, &text, &error, extras)) << error;
    return text;
}

std::unique_ptr<CDB_ATOM_NETLIST> from_text(const std::string& text, CDB_NETLIST_FILE_EXTRAS* extras = nullptr) {
    std::string error;
    auto nl = cdb_netlist_from_text(text, "test.cdb", &error, extras);
    EXPECT_TRUE(nl) << error;
    return nl;
}

fs::path roundtrip_fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("cdbio_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

// Every family with every kind of data: the loaded netlist answers every
// accessor as the original did, and saving it again gives the same bytes.
TEST(CdbioRoundTrip, EveryFamilyAndFeature) {
    for (int family : all_families()) {
        SCOPED_TRACE("family " + std::to_string(family));
        HDB_NAME_MGR names;
        auto original = build_feature_netlist(family, &names, "f" + std::to_string(family));
        ASSERT_TRUE(original->verify().empty());
        std::string text = to_text(*original);

        // Into a manager of its own: names, flags and settings come from the file.
        HDB_NAME_MGR other;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &other;
        auto loaded = from_text(text, &extras);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->verify().empty());
        std::vector<std::string> diffs = compare_netlists(*original, *loaded);
        EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences, first: " << diffs.front();
        EXPECT_EQ(to_text(*loaded), text);

        // Into the same manager: the same name objects.
        CDB_NETLIST_FILE_EXTRAS same;
        same.name_mgr = &names;
        auto again = from_text(text, &same);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->get_first_node()->get_instance_name(), original->get_first_node()->get_instance_name());
        EXPECT_TRUE(compare_netlists(*original, *again).empty());
    }
}

// The file holds the id counters: a process that loads it continues
// numbering where the saving one stood, and never below its own counters.
TEST(CdbioRoundTrip, IdCountersTravelWithTheFile) {
    COUNTER_GUARD guard;
    HDB_NAME_MGR names;
    auto nl = build_feature_netlist(27, &names, "counters");
    const int atom = CDB_ATOM_NODE::s_next_id, oterm = CDB_ATOM_OTERM::s_next_id;
    const int new_oterm = CDB_ATOM_OTERM::s_next_new_id;
    std::string text = to_text(*nl);

    // A fresh process: counters at their start values.
    CDB_ATOM_NODE::s_next_id = 0;
    CDB_ATOM_OTERM::s_next_id = 0;
    CDB_ATOM_OTERM::s_next_new_id = -1;
    auto loaded = from_text(text);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(CDB_ATOM_NODE::s_next_id, atom);
    EXPECT_EQ(CDB_ATOM_OTERM::s_next_id, oterm);
    EXPECT_EQ(CDB_ATOM_OTERM::s_next_new_id, new_oterm);

    // A process that went further keeps its counters.
    CDB_ATOM_NODE::s_next_id = atom + 1000;
    auto later = from_text(text);
    ASSERT_TRUE(later);
    EXPECT_EQ(CDB_ATOM_NODE::s_next_id, atom + 1000);

    // Loading while a run is active (a netlist state restored mid-run): the
    // terms keep the file's ids and stamps, the run's counter is not used.
    CDB_ATOM_OTERM::set_run_active(true);
    const int run_new = CDB_ATOM_OTERM::s_next_new_id;
    auto mid_run = from_text(text);
    CDB_ATOM_OTERM::set_run_active(false);
    ASSERT_TRUE(mid_run);
    EXPECT_TRUE(compare_netlists(*nl, *mid_run).empty());
    EXPECT_EQ(CDB_ATOM_OTERM::s_next_new_id, std::min(run_new, new_oterm));

    // A file without counters: above the largest ids it holds.
    CDB_ATOM_NODE::s_next_id = 0;
    CDB_ATOM_OTERM::s_next_id = 0;
    auto bare = from_text("cdb-netlist 1\natom 41 CDB_ATOM_PIN -\n  out DB_PIN_OUT id=17\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(CDB_ATOM_NODE::s_next_id, 42);
    EXPECT_EQ(CDB_ATOM_OTERM::s_next_id, 18);
}

TEST(CdbioRoundTrip, FilesAndStreams) {
    HDB_NAME_MGR names;
    auto nl = build_feature_netlist(12, &names, "files");
    std::string text = to_text(*nl);
    fs::path dir = roundtrip_fresh_dir("files");
    std::string path = (dir / "design.cdb").string();
    std::string error;
    ASSERT_TRUE(cdb_save_netlist(*nl, path, &error)) << error;
    auto loaded = cdb_load_netlist(path, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_TRUE(compare_netlists(*nl, *loaded).empty());
    std::ifstream in(path, std::ios::binary);
    std::stringstream on_disk;
    on_disk << in.rdbuf();
    EXPECT_EQ(on_disk.str(), text);

    std::ostringstream out;
    ASSERT_TRUE(cdb_save_netlist(*nl, out, &error)) << error;
    EXPECT_EQ(out.str(), text);
    std::istringstream back(out.str());
    auto from_stream = cdb_load_netlist(back, "stream", &error);
    ASSERT_TRUE(from_stream) << error;
    EXPECT_TRUE(compare_netlists(*nl, *from_stream).empty());
    fs::remove_all(dir);
}

// A save that fails leaves the file that was there, and no temporary file.
TEST(CdbioRoundTrip, FailedSaveLosesNothing) {
    HDB_NAME_MGR names;
    auto nl = build_feature_netlist(27, &names, "atomic");
    fs::path dir = roundtrip_fresh_dir("atomic");
    std::string path = (dir / "keep.cdb").string();
    std::string error;
    ASSERT_TRUE(cdb_save_netlist(*nl, path, &error)) << error;

    // An input driven from an atom of another netlist cannot be written.
    CDB_ATOM_NETLIST outside, bad;
    CDB_ATOM_NODE* stranger = new CDB_ATOM_PIN();
    outside.add_atom(stranger);
    CDB_ATOM_NODE* sink = new CDB_ATOM_PIN();
    bad.add_atom(sink);
    sink->add_input_term(DB_IO_DATAIN)->insert_fanin(stranger->add_output_term(DB_PIN_OUT));
    EXPECT_FALSE(cdb_save_netlist(bad, path, &error));
    EXPECT_EQ(error, path + ": atom " + std::to_string(sink->get_id()) +
                         ": input at position 0 is driven by an output outside the netlist");

    // A folder that does not exist.
    std::string nowhere = (dir / "no such folder" / "x.cdb").string();
    EXPECT_FALSE(cdb_save_netlist(CDB_ATOM_NETLIST(), nowhere, &error));
    EXPECT_EQ(error.rfind(nowhere + ": cannot create a temporary file", 0), 0u) << error;

    auto kept = cdb_load_netlist(path, &error);
    ASSERT_TRUE(kept) << error;
    EXPECT_TRUE(compare_netlists(*nl, *kept).empty());
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    fs::remove_all(dir);
}

// Fields split at blanks outside quotes; an escaped quote or backslash
// inside a quoted part does not end it.
TEST(CdbioRoundTrip, SplitFieldsHonoursQuotesAndEscapes) {
    struct CASE {
        const char* line;
        std::vector<std::string> fields;  // empty with `bad`
        bool bad;
    };
    const CASE cases[] = {
        {"a b\tc", {"a", "b", "c"}, false},
        {"name \"top|a b\" flags=0x1", {"name", "\"top|a b\"", "flags=0x1"}, false},
        {"x \"say \\\"hi\\\" now\" y", {"x", "\"say \\\"hi\\\" now\"", "y"}, false},
        {"x \"back\\\\\" y", {"x", "\"back\\\\\"", "y"}, false},
        {"x \"a\\\\\\\"b c\" y", {"x", "\"a\\\\\\\"b c\"", "y"}, false},
        {"k=\"v w\"z tail", {"k=\"v w\"z", "tail"}, false},
        {"\"\" \"\\x41\"", {"\"\"", "\"\\x41\""}, false},
        {"x \"open", {}, true},
        {"x \"escaped end\\\"", {}, true},
        {"x \"ends in a backslash\\", {}, true},
    };
    for (const CASE& c : cases) {
        std::vector<std::string_view> fields;
        std::string what;
        const bool ok = cdb_split_fields(c.line, &fields, &what);
        EXPECT_EQ(ok, !c.bad) << c.line;
        if (c.bad) {
            EXPECT_EQ(what, "unterminated quoted text") << c.line;
            continue;
        }
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.line;
    }
}

// The netlist reader splits its lines the same way: an escaped quote or
// backslash inside a quoted name does not end it, a blank inside does not
// split it, and the name after it on the line is read on its own.
TEST(CdbioRoundTrip, ReaderKeepsQuotedNamesWhole) {
    struct CASE {
        const char* quoted;  // as written in the file
        const char* path;    // the name read
    };
    const CASE cases[] = {
        {"\"top|plain\"", "top|plain"},
        {"\"top|say \\\"hi\\\" now\"", "top|say \"hi\" now"},
        {"\"top|back\\\\\"", "top|back\\"},
        {"\"top|a\\\\\\\"b c\"", "top|a\\\"b c"},
        // Longer names, blanks and escaped quotes inside them anywhere in a
        // run of eight bytes.
        {"\"top|a long name with blanks\"", "top|a long name with blanks"},
        {"\"top|0123456789abcdef|0123456789\"", "top|0123456789abcdef|0123456789"},
        {"\"top|ab \\\"cdefg\\\"h  \\\\ ijklmnop\"", "top|ab \"cdefg\"h  \\ ijklmnop"},
        // An '=' inside the quotes leaves the field a name, not key=value.
        {"\"top|a=b\"", "top|a=b"},
        {"\"top|x =\\\"=y\"", "top|x =\"=y"},
    };
    // Fields apart by a blank, a tab or a run of both.
    for (const char* apart : {" ", "\t", " \t  "}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(apart)));
        for (const CASE& c : cases) {
            const std::string text = std::string("cdb-netlist 1\natom") + apart + "1" + apart + "CDB_ATOM_KSM_LCELL" +
                                     apart + c.quoted + apart + "reg_name=\"top|r\"" + apart +
                                     "\n  out 0 DB_COMB_OUT id=1\n";
            std::string error;
            std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_netlist_from_text(text, "names.cdb", &error);
            ASSERT_TRUE(netlist) << c.quoted << ": " << error;
            const CDB_ATOM_NODE* atom = netlist->get_atom(1);
            ASSERT_TRUE(atom && atom->get_instance_name()) << c.quoted;
            EXPECT_EQ(atom->get_instance_name()->get_path(), c.path) << c.quoted;
            const auto* ksm = static_cast<const CDB_ATOM_KSM_LCELL*>(atom);
            ASSERT_TRUE(ksm->get_register_name()) << c.quoted;
            EXPECT_EQ(ksm->get_register_name()->get_path(), "top|r") << c.quoted;
        }
    }
}

// Lines are split into fields alike whatever their length: a short line
// (the reader splits those from bit masks of its blanks and quotes) reads as
// the same line padded with blanks past that length (split byte by byte).
// Fields apart by blanks, tabs or runs of both, quoted names holding blanks
// and fields ending right at the end of a line of every length around the
// short-line limit.
TEST(CdbioRoundTrip, ShortAndLongLinesSplitAlike) {
    COUNTER_GUARD guard;
    // Each line padded with blanks and tabs to at least `width` bytes.
    auto padded = [](const std::string& text, size_t width) {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            for (size_t k = 0; line.size() < width; ++k) line.push_back(k % 3 == 1 ? '\t' : ' ');
            out += line + "\n";
        }
        return out;
    };
    // Fields apart by `apart` instead of one blank (quoted parts kept).
    auto respaced = [](const std::string& text, const std::string& apart) {
        std::string out;
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
            out += c == ' ' && !quoted ? apart : std::string(1, c);
        }
        return out;
    };
    std::vector<std::string> texts;
    for (int family : all_families()) {
        HDB_NAME_MGR names;
        auto original = build_feature_netlist(family, &names, "s" + std::to_string(family));
        texts.push_back(to_text(*original));
    }
    // Hand-written lines of 60 to 66 bytes whose last field ends the line,
    // names with blanks and a quote inside a key=value field.
    for (int extra = 0; extra <= 6; ++extra) {
        const std::string name(size_t(24 + extra), 'n');
        texts.push_back("cdb-netlist 1\natom 7 CDB_ATOM_KSM_LCELL \"top|" + name +
                        "\" reg_name=\"top|r q\"\n  out 0 DB_COMB_OUT id=9 name=\"top|" + name.substr(3) +
                        "\" stamp=12\n  in 0 DB_DATA_A src=9 index=0 usage=DB_DATA_A,DB_DATA_B\n");
    }
    for (const std::string& text : texts) {
        auto plain = from_text(text);
        ASSERT_TRUE(plain) << text;
        const std::string expected = to_text(*plain);
        for (const std::string& apart : {std::string("\t"), std::string(" \t "), std::string("  ")}) {
            for (size_t width : {size_t(0), size_t(62), size_t(63), size_t(64), size_t(200)}) {
                const std::string variant = padded(respaced(text, apart), width);
                auto loaded = from_text(variant);
                ASSERT_TRUE(loaded) << variant;
                EXPECT_EQ(to_text(*loaded), expected) << "width " << width << ":\n" << variant;
            }
        }
    }
}

// Atoms of every class, the classes met again in a scrambled order: each
// loaded atom has its line's class (the reader keeps the makers of the
// classes it met), and a class it does not know is still refused.
TEST(CdbioRoundTrip, EveryClassReadsBackInAnyOrder) {
    COUNTER_GUARD guard;
    const std::vector<std::string> classes = CDB_ATOM_NODE::get_class_names();
    ASSERT_GT(classes.size(), 2u);
    std::vector<std::string> order;
    for (size_t i = 0; i < classes.size(); ++i) {
        order.push_back(classes[i]);
        order.push_back(classes[(i * 7 + 3) % classes.size()]);
        order.push_back(classes[0]);
    }
    CDB_ATOM_NETLIST original;
    int id = 0;
    for (const std::string& c : order) {
        CDB_ATOM_NODE* n = CDB_ATOM_NODE::create_by_class_name(c);
        ASSERT_TRUE(n) << c;
        n->assign_id(id++);
        ASSERT_TRUE(original.add_atom(n));
    }
    const std::string text = to_text(original);
    auto loaded = from_text(text);
    ASSERT_TRUE(loaded);
    std::vector<std::string> read;
    for (const CDB_ATOM_NODE* n : *loaded) read.push_back(n->get_class_name());
    EXPECT_EQ(read, order);
    EXPECT_EQ(to_text(*loaded), text);

    std::string error;
    EXPECT_FALSE(cdb_netlist_from_text(text + "atom " + std::to_string(id) + " CDB_ATOM_NOPE -\n", "c.cdb", &error));
    EXPECT_NE(error.find("unknown atom class \"CDB_ATOM_NOPE\""), std::string::npos) << error;
}

// The names of a file in the order loading meets them: the name fields of
// name, option, created_from, atom (and its reg_name), out, ram and slice
// records, a name right after itself once.
std::vector<std::string> names_met(const std::string& text) {
    std::vector<std::string> out;
    auto meet = [&out](std::string_view field) {
        if (field == "-") return;
        std::string path, what;
        EXPECT_TRUE(cdb_unquote_text(field, &path, &what)) << field;
        if (out.empty() || out.back() != path) out.push_back(path);
    };
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string_view> f;
        std::string what;
        if (!cdb_split_fields(line, &f, &what) || f.empty()) continue;
        if (f[0] == "name" || f[0] == "option") meet(f[1]);
        if (f[0] == "created_from" || f[0] == "atom") meet(f[f[0] == "atom" ? 3 : 1]);
        if (f[0] == "created_from") meet(f[2]);
        const char* key = f[0] == "atom" ? "reg_name=" : f[0] == "out" || f[0] == "slice" ? "name=" : "logical=";
        if (f[0] == "atom" || f[0] == "out" || f[0] == "slice" || f[0] == "ram")
            for (std::string_view field : f)
                if (field.substr(0, std::strlen(key)) == key) meet(field.substr(std::strlen(key)));
    }
    return out;
}

// A save lists the ids of the file's names in the order loading meets them,
// without changing a byte; a load takes a listed id only for a name with
// exactly the path of the file, so any list (right, shifted, cut, too long,
// ids of no name) loads the same netlist.
TEST(CdbioRoundTrip, ListedNameIdsSpareLookupsAndNeverChangeALoad) {
    COUNTER_GUARD guard;
    for (int family : all_families()) {
        SCOPED_TRACE("family " + std::to_string(family));
        HDB_NAME_MGR names;
        auto original = build_feature_netlist(family, &names, "ids" + std::to_string(family));
        std::vector<unsigned> ids = {99};  // replaced by the save
        CDB_NETLIST_FILE_EXTRAS save;
        save.written_name_ids = &ids;
        const std::string text = to_text(*original, &save);
        EXPECT_EQ(text, to_text(*original));
        std::vector<std::string> listed;
        for (unsigned id : ids) listed.push_back(names.get_iname(id) ? names.get_iname(id)->get_path() : "?");
        const std::vector<std::string> met = names_met(text);
        ASSERT_FALSE(met.empty());
        EXPECT_EQ(listed, met);

        std::vector<unsigned> shifted(ids.begin() + 1, ids.end());
        shifted.push_back(ids.front());
        const std::vector<unsigned> lists[] = {
            ids, shifted, std::vector<unsigned>(ids.begin(), ids.begin() + long(ids.size() / 2)),
            std::vector<unsigned>(ids.size() + 5, 0), std::vector<unsigned>(ids.size(), 1u << 30),
        };
        for (const std::vector<unsigned>& list : lists) {
            CDB_NETLIST_FILE_EXTRAS load;
            load.name_mgr = &names;
            load.name_id_hints = &list;
            const size_t before = names.size();
            auto loaded = from_text(text, &load);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(names.size(), before);  // every name found, none made
            EXPECT_TRUE(compare_netlists(*original, *loaded).empty());
            EXPECT_EQ(loaded->get_first_node()->get_instance_name(), original->get_first_node()->get_instance_name());
            EXPECT_EQ(to_text(*loaded), text);
        }
        // Into a manager of its own: the listed ids belong to other names.
        HDB_NAME_MGR other;
        other.get_or_create_name("elsewhere|x");
        CDB_NETLIST_FILE_EXTRAS load;
        load.name_mgr = &other;
        load.name_id_hints = &ids;
        auto loaded = from_text(text, &load);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(compare_netlists(*original, *loaded).empty());
        EXPECT_EQ(to_text(*loaded), text);
    }
}

// Output terminal ids must be unique, whether they lie close together or
// span the whole range.
TEST(CdbioRoundTrip, RepeatedOutputIdsAreRefusedAtAnySpread) {
    struct CASE {
        std::vector<int> ids;  // one pin per id, in netlist order
        bool repeated;
    };
    const CASE cases[] = {
        {{5, 6, 7}, false},
        {{5, 6, 5}, true},
        {{-2000000000, 0, 2000000000}, false},
        {{-2000000000, 17, 2000000000, 17}, true},
        {{2146000000, 3}, false},
    };
    const int saved_counter = CDB_ATOM_OTERM::s_next_id, saved_new_counter = CDB_ATOM_OTERM::s_next_new_id;
    for (const CASE& c : cases) {
        CDB_ATOM_NETLIST netlist;
        for (int id : c.ids) {
            CDB_ATOM_NODE* pin = new CDB_ATOM_PIN();
            netlist.add_atom(pin);
            CDB_ATOM_OTERM* out = pin->add_output_term(DB_PIN_OUT);
            out->assign_id(id);
            ASSERT_EQ(out->get_id(), id);
        }
        std::string text, error;
        const bool ok = cdb_netlist_to_text(netlist, &text, &error);
        EXPECT_EQ(ok, !c.repeated) << error;
        if (c.repeated) {
            EXPECT_NE(error.find(": output terminal id "), std::string::npos) << error;
            EXPECT_NE(error.find(" is used twice in the netlist"), std::string::npos) << error;
        }
    }
    cdb_restore_id_counter(CDB_ID_KIND::OTERM, saved_counter);
    cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, saved_new_counter);
}

// The hierarchy list of a compile travels in its order, with objects no atom
// refers to.
TEST(CdbioRoundTrip, HierarchyList) {
    auto* root = new CDB_ATOM_HIERARCHY("root");
    auto* a = new CDB_ATOM_HIERARCHY("a", root);
    auto* b = new CDB_ATOM_HIERARCHY("b", root);
    auto* lone = new CDB_ATOM_HIERARCHY("lone");
    CDB_ATOM_NETLIST nl;
    CDB_ATOM_NODE* n = new CDB_ATOM_PIN();
    n->set_hierarchy(b);
    nl.add_atom(n);
    CDB_NETLIST_FILE_EXTRAS save;
    save.hierarchy_list = {lone, b, root, a};
    std::string text = to_text(nl, &save);
    CDB_NETLIST_FILE_EXTRAS load;
    auto loaded = from_text(text, &load);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(load.hierarchy_list.size(), 4u);
    std::vector<std::string> got;
    for (CDB_ATOM_HIERARCHY* h : load.hierarchy_list) got.push_back(hier_text(h));
    EXPECT_EQ(got, (std::vector<std::string>{"lone", "root/b#1", "root", "root/a#0"}));
    EXPECT_EQ(hier_text(loaded->get_first_node()->get_hierarchy()), "root/b#1");
    EXPECT_NE(loaded->get_first_node()->get_hierarchy(), b);  // new objects
    EXPECT_EQ(to_text(*loaded, &load), text);
}

// Hand-written text: positions and ranks may be left out; terms go where the
// atom would add them and fanouts follow the file order.
TEST(CdbioRoundTrip, HandWrittenText) {
    const std::string text =
        "cdb-netlist 1\n"
        "# two inputs, a LUT and a register\n"
        "atom 1 CDB_ATOM_PIN \"a\"\n"
        "  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_PIN \"b\"\n"
        "  out DB_PIN_OUT id=2\n"
        "atom 3 CDB_ATOM_POMA_LCELL_COMB \"x\" lut=4:0x8888\n"
        "  in DB_DATA_B src=2\n"
        "  in DB_DATA_A src=1\n"
        "  in DB_DATA_C gnd\n"
        "  out DB_COMB_OUT id=3\n"
        "atom 4 CDB_ATOM_POMA_FF \"x~reg\" power_up=1\n"
        "  in DB_REGIN src=3\n"
        "  in DB_CLOCK src=1 global=4\n"
        "  out DB_REG_OUT id=4\n"
        "atom 5 CDB_ATOM_BLACK_BOX \"bb\" model=\"sub\"\n"
        "  in DB_DATA_A src=4\n"
        "  in DB_DATA_A index=1 src=1\n";
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    auto nl = from_text(text, &extras);
    ASSERT_TRUE(nl);
    EXPECT_TRUE(nl->verify().empty());
    CDB_ATOM_NODE* x = nl->get_atom(3);
    EXPECT_EQ(x->get_input_term_by_type(DB_DATA_A)->get_position(), 0);
    EXPECT_EQ(x->get_input_term_by_type(DB_DATA_B)->get_position(), 1);
    EXPECT_TRUE(x->get_input_term_by_type(DB_DATA_C)->is_gnd());
    EXPECT_EQ(x->get_lutmask().get_value(), 0x8888u);
    // Pin a drives x, the register's clock and the black box, in file order.
    std::vector<int> fanout;
    for (const CDB_ATOM_ITERM* t = nl->get_atom(1)->get_output_term_by_type(DB_PIN_OUT)->get_first_fanout(); t;
         t = t->get_next_fanout())
        fanout.push_back(t->get_my_node()->get_id());
    EXPECT_EQ(fanout, (std::vector<int>{3, 4, 5}));
    CDB_ATOM_NODE* bb = nl->get_atom(5);
    EXPECT_EQ(bb->get_input_term_by_type(DB_DATA_A, 1)->get_position(), 1);
    EXPECT_EQ(static_cast<CDB_ATOM_BLACK_BOX*>(bb)->get_model_name(), "sub");
    EXPECT_EQ(nl->get_atom(4)->get_power_up(), CDB_POWER_UP_HIGH);
    EXPECT_EQ(nl->get_atom(4)->get_input_term_by_type(DB_CLOCK)->get_global_type(), 4);
    EXPECT_EQ(x->get_instance_name(), names.find_name("x"));

    // The written form is a fixed point.
    std::string canonical = to_text(*nl);
    auto again = from_text(canonical, &extras);
    ASSERT_TRUE(again);
    EXPECT_TRUE(compare_netlists(*nl, *again).empty());
    EXPECT_EQ(to_text(*again), canonical);
}

// Ranks give fanout orders that differ from the file order; unranked inputs
// follow the ranked ones.
TEST(CdbioRoundTrip, FanoutRanks) {
    const std::string text =
        "cdb-netlist 1\n"
        "atom 1 CDB_ATOM_PIN -\n"
        "  out DB_PIN_OUT id=10\n"
        "atom 2 CDB_ATOM_BLACK_BOX -\n"
        "  in DB_DATA_A index=0 src=10\n"
        "  in DB_DATA_A index=1 src=10:1\n"
        "  in DB_DATA_A index=2 src=10:0\n"
        "  in DB_DATA_A index=3 src=10:2\n";
    auto nl = from_text(text);
    ASSERT_TRUE(nl);
    std::vector<int> order;
    for (const CDB_ATOM_ITERM* t = nl->get_atom(1)->get_primary_output_term()->get_first_fanout(); t;
         t = t->get_next_fanout())
        order.push_back(t->get_unordered_index());
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 0}));
}

// Fanout lists keep their order through a save and a load whether the atom
// ids lie close together or far apart, in netlist order or not: ranks are
// written exactly for a list that runs against the netlist order.  An input
// whose atom is not in the netlist is refused either way.
TEST(CdbioRoundTrip, FanoutOrderAndOutsideReadersAtAnyIdSpread) {
    COUNTER_GUARD guard;
    const std::vector<int> spreads[] = {
        {0, 1, 2, 3},
        {7, 3, 5, 4},
        {0, 10, 1000000, 1000000000},
        {1000000000, 1000000, 10, 0},
    };
    for (const std::vector<int>& ids : spreads)
        for (bool against : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(ids) + (against ? " against" : " along"));
            CDB_ATOM_NETLIST netlist;
            CDB_ATOM_NODE* pin = new CDB_ATOM_PIN();
            ASSERT_TRUE(pin->assign_id(ids[0]));
            ASSERT_TRUE(netlist.add_atom(pin));
            CDB_ATOM_OTERM* out = pin->add_output_term(DB_PIN_OUT);
            std::vector<CDB_ATOM_NODE*> sinks;
            for (size_t i = 1; i < ids.size(); ++i) {
                CDB_ATOM_NODE* box = new CDB_ATOM_BLACK_BOX();
                ASSERT_TRUE(box->assign_id(ids[i]));
                ASSERT_TRUE(netlist.add_atom(box));
                box->add_input_term(DB_DATA_A);
                sinks.push_back(box);
            }
            std::vector<CDB_ATOM_NODE*> order = sinks;
            if (against) std::reverse(order.begin(), order.end());
            for (CDB_ATOM_NODE* box : order) box->get_input_terms()[0]->insert_fanin(out);
            auto fanout_ids = [](const CDB_ATOM_OTERM* o) {
                std::vector<int> found;
                for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout())
                    found.push_back(t->get_my_node()->get_id());
                return found;
            };
            const std::string text = to_text(netlist);
            const std::string src = "src=" + std::to_string(out->get_id());
            EXPECT_EQ(text.find(src + ":"), against ? text.find(src) : std::string::npos) << text;
            auto back = from_text(text);
            ASSERT_TRUE(back);
            EXPECT_EQ(fanout_ids(back->get_atom(ids[0])->get_output_terms()[0]), fanout_ids(out));
            EXPECT_TRUE(compare_netlists(netlist, *back).empty());
            EXPECT_EQ(to_text(*back), text);

            // A reader taken out of the netlist stays on the driver's fanout
            // list: the save is refused.
            CDB_ATOM_NODE* taken = sinks[1];
            ASSERT_TRUE(netlist.remove_atom(taken));
            std::string refused, error;
            EXPECT_FALSE(cdb_netlist_to_text(netlist, &refused, &error));
            EXPECT_NE(error.find("an output drives an input outside the netlist"), std::string::npos) << error;
            EXPECT_TRUE(refused.empty());
            taken->get_input_terms()[0]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            taken->release();
        }
}

// Connections within and across two netlists whose atom ids overlap, and
// atoms moved between them: after every edit each netlist saves to the same
// text, or fails with the same error, whether the save's connection check
// finds fanout atoms by the ids their terms keep and takes the fanout lists'
// proof that every source lies inside the netlist, or visits every fanout's
// atom and every source.
TEST(CdbioRoundTrip, ConnectionCheckShortcutsAnswerAsTheFullCheck) {
    COUNTER_GUARD guard;
    struct SHORTCUTS_BACK_ON {
        ~SHORTCUTS_BACK_ON() { cdbio::connection_check_shortcuts = true; }
    } back_on;
    CDB_ATOM_NETLIST a, b;
    std::vector<CDB_ATOM_NODE*> atoms;
    std::vector<CDB_ATOM_OTERM*> outputs;
    std::vector<CDB_ATOM_ITERM*> inputs;
    // The same ids in both netlists: a fanout into the other netlist meets an
    // atom of this one under its atom's id.
    for (CDB_ATOM_NETLIST* nl : {&a, &b})
        for (int id = 0; id < 6; ++id) {
            CDB_ATOM_NODE* box = new CDB_ATOM_BLACK_BOX();
            ASSERT_TRUE(box->assign_id(100 + id));
            ASSERT_TRUE(nl->add_atom(box));
            atoms.push_back(box);
            for (int k = 0; k < 2; ++k) outputs.push_back(box->add_output_term(DB_PIN_OUT, (unsigned short)k));
            for (int k = 0; k < 3; ++k) inputs.push_back(box->add_input_term(DB_DATA_A, (unsigned short)k));
            ASSERT_TRUE(outputs.back() && outputs[outputs.size() - 2] && inputs.back());
        }
    std::mt19937 random(7);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    int saved = 0, refused = 0;
    for (int step = 0; step < 400; ++step) {
        CDB_ATOM_ITERM* input = inputs[pick(inputs.size())];
        CDB_ATOM_OTERM* output = outputs[pick(outputs.size())];
        auto across = [](const CDB_ATOM_ITERM* t, const CDB_ATOM_OTERM* o) {
            return o->get_my_node()->get_netlist() != t->get_my_node()->get_netlist();
        };
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                if (!across(input, output)) input->insert_fanin(output);
                break;
            case 5: input->insert_fanin(output); break;
            case 6:
            case 7: input->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN); break;
            case 8: {
                // Moved to the other netlist when its id is free there.
                CDB_ATOM_NODE* atom = atoms[pick(atoms.size())];
                CDB_ATOM_NETLIST* from = atom->get_netlist();
                CDB_ATOM_NETLIST* to = from == &a ? &b : &a;
                if (to->get_atom(atom->get_id())) break;
                ASSERT_TRUE(from->remove_atom(atom));
                ASSERT_TRUE(to->add_atom(atom));
                break;
            }
            default:
                // Every connection across the two netlists undone.
                for (CDB_ATOM_ITERM* t : inputs)
                    if (t->get_source() && across(t, t->get_source()))
                        t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        }
        for (const CDB_ATOM_NETLIST* nl : {&a, &b}) {
            SCOPED_TRACE("step " + std::to_string(step) + (nl == &a ? " a" : " b"));
            std::string proved, proved_error, visited, visited_error;  // with and without the shortcuts
            cdbio::connection_check_shortcuts = true;
            const bool proved_ok = cdb_netlist_to_text(*nl, &proved, &proved_error);
            cdbio::connection_check_shortcuts = false;
            const bool visited_ok = cdb_netlist_to_text(*nl, &visited, &visited_error);
            ASSERT_EQ(proved_ok, visited_ok);
            EXPECT_EQ(proved_error, visited_error);
            EXPECT_EQ(proved, visited);
            ++(proved_ok ? saved : refused);
        }
    }
    // Both outcomes came up often.
    EXPECT_GT(saved, 40);
    EXPECT_GT(refused, 40);
    for (CDB_ATOM_ITERM* t : inputs) t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
}

// Saving the same netlist again and again while its inputs change: every
// file reads back as the netlist it was saved from, whatever changed since
// the save before (the writer may reuse input lines of earlier files), and
// an atom that takes the id of one that is gone gets its own lines.
TEST(CdbioRoundTrip, EverySaveOfAnEditedNetlistReadsBackAsThatNetlist) {
    COUNTER_GUARD guard;
    HDB_NAME_MGR names;
    HDB_NAME_MGR* const before = hdb_get_current_name_mgr();
    hdb_set_current_name_mgr(&names);
    CDB_ATOM_HIERARCHY top("top");
    CDB_ATOM_HIERARCHY leaf("leaf", &top);
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* p1 = new CDB_ATOM_PIN();
    CDB_ATOM_NODE* p2 = new CDB_ATOM_PIN();
    netlist.add_atom(p1);
    netlist.add_atom(p2);
    CDB_ATOM_OTERM* o1 = p1->add_output_term(DB_PIN_OUT);
    CDB_ATOM_OTERM* o2 = p2->add_output_term(DB_PIN_OUT);
    CDB_ATOM_NODE* box = nullptr;
    auto make_box = [&](int id, int inputs, CDB_ATOM_OTERM* source) {
        box = new CDB_ATOM_BLACK_BOX();
        ASSERT_TRUE(box->assign_id(id));
        ASSERT_TRUE(netlist.add_atom(box));
        for (int i = 0; i < inputs; ++i) box->add_input_term(DB_DATA_A, (unsigned short)i)->insert_fanin(source);
    };
    make_box(1000, 3, o1);
    auto in = [&](size_t pos) { return box->get_input_terms()[pos]; };
    CDB_ATOM_NODE* comb = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
    ASSERT_TRUE(comb);
    netlist.add_atom(comb);
    const int k = comb->get_lut_input_count();
    struct EDIT {
        const char* what;
        std::function<void()> apply;
    };
    const EDIT edits[] = {
        {"nothing", [] {}},
        {"invert", [&] { in(0)->set_invert(); }},
        {"tie to gnd", [&] { in(1)->set_gnd(); }},
        {"tie to vcc", [&] { in(1)->set_vcc(); }},
        {"other source", [&] { in(2)->insert_fanin(o2); }},
        {"index", [&] { in(2)->set_unordered_index(7); }},
        {"another usage", [&] {
             in(0)->set_usage_as(DB_DATA_B);
             in(0)->clear_usage_as(DB_DATA_A);
         }},
        {"two usages", [&] { in(0)->set_usage_as(DB_DATA_A); }},
        {"no usage", [&] {
             in(0)->clear_usage_as(DB_DATA_A);
             in(0)->clear_usage_as(DB_DATA_B);
         }},
        {"global", [&] { in(2)->set_global_type(3); }},
        {"boundary port", [&] { in(2)->set_boundary_port_id(5); }},
        {"not inverted", [&] { in(0)->clear_invert(); }},
        {"fanout against the file", [&] {
             in(1)->insert_fanin(o1);
             in(0)->insert_fanin(o2);
             in(0)->insert_fanin(o1);
         }},
        {"another atom with the id", [&] {
             netlist.delete_atom(box);
             make_box(1000, 2, o2);
             in(1)->set_invert();
         }},
        {"more inputs than before", [&] {
             netlist.delete_atom(box);
             make_box(1000, 5, o1);
         }},
        {"output name", [&] { o1->set_instance_name(names.get_or_create_name("top|a")); }},
        {"output name of the same length", [&] { o1->set_instance_name(names.get_or_create_name("top|b")); }},
        {"output name to quote with escapes", [&] { o1->set_instance_name(names.get_or_create_name("top|\"q\"")); }},
        {"output name again", [&] { o1->set_instance_name(names.get_or_create_name("top|b")); }},
        {"output stamp", [&] { o1->set_creation_stamp(42); }},
        {"output index", [&] { o1->set_index(3); }},
        {"output observable inverted", [&] { o1->set_invert_observable(true); }},
        {"output mask", [&] { o1->set_carry_lutmask(CDB_LUTMASK(4, 0xBEEF)); }},
        {"other output mask", [&] { o1->set_carry_lutmask(CDB_LUTMASK(4, 0xBEEE)); }},
        {"output usage", [&] { o1->set_usage_as(DB_COMB_OUT); }},
        {"no output name", [&] { o1->set_instance_name(nullptr); }},
        {"atom name", [&] { p1->set_instance_name(names.get_or_create_name("top|pin_a")); }},
        {"atom name of the same length", [&] { p1->set_instance_name(names.get_or_create_name("top|pin_b")); }},
        {"atom location", [&] { p1->set_location_index(5); }},
        {"atom location constraint", [&] { p1->set_location_constraint(77); }},
        {"atom mode", [&] { p1->set_mode_code(439); }},
        {"atom power-up", [&] { p1->set_power_up(CDB_POWER_UP_HIGH); }},
        {"atom user cell", [&] { p1->set_user_lcell(true); }},
        {"atom register naming", [&] { p1->set_register_naming(true); }},
        {"atom bit", [&] { p1->set_bit(CDB_ATOM_BIT_VIRTUAL_IO); }},
        {"atom hierarchy", [&] { p1->set_hierarchy(&top); }},
        {"atom hierarchy below", [&] { p1->set_hierarchy(&leaf); }},
        {"LUT mask", [&] { comb->set_lutmask(CDB_LUTMASK(k, 0xCACA), false); }},
        {"other LUT mask", [&] { comb->set_lutmask(CDB_LUTMASK(k, 0xCACB), false); }},
        {"LUT flag", [&] { comb->set_lutmask(CDB_LUTMASK(k, 0xCACB), true); }},
        {"carry mask", [&] { comb->set_carry_lutmask(CDB_LUTMASK(k, 0x6996), false); }},
        {"carry flag", [&] { comb->set_carry_lutmask(CDB_LUTMASK(k, 0x6996), true); }},
        {"no atom name", [&] { p1->set_instance_name(nullptr); }},
        // The lines of an atom that is gone are handed to a later new atom
        // with as many inputs: its own inputs are written, whatever the
        // lines held.
        {"an atom with another id in place of the box", [&] {
             netlist.delete_atom(box);
             make_box(2000, 5, o2);
             in(3)->set_invert();
         }},
        {"one more id, as many inputs, other sources", [&] {
             netlist.delete_atom(box);
             make_box(3000, 5, o1);
             in(1)->insert_fanin(o2);
             in(4)->set_gnd();
         }},
        {"and once more", [&] {
             netlist.delete_atom(box);
             make_box(4000, 5, o2);
         }},
        // An atom's lines follow its present terms in order: a term taken
        // off or put back shifts the lines of the terms after it.
        {"an input taken off in the middle", [&] { mem_delete_wrapper(in(1)); }},
        {"another input taken off", [&] { mem_delete_wrapper(in(3)); }},
        {"an input put back in the middle", [&] {
             CDB_ATOM_ITERM* t = box->create_input_term(nullptr, DB_DATA_A);
             box->set_type_unsafe_input_term(1, t);
             t->insert_fanin(o1);
         }},
        {"the first input taken off", [&] { mem_delete_wrapper(in(0)); }},
    };
    std::string last;
    for (const EDIT& e : edits) {
        SCOPED_TRACE(e.what);
        e.apply();
        const std::string text = to_text(netlist);
        auto back = from_text(text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(compare_netlists(netlist, *back).empty()) << text;
        EXPECT_EQ(to_text(*back), text);
        if (std::string(e.what) != "nothing") {
            EXPECT_NE(text, last);
        }
        last = text;
    }
    hdb_set_current_name_mgr(before);
}

// Quoted text: every byte that needs an escape is escaped wherever it sits
// (the plain run before it is scanned a word at a time), bytes at the edges
// of the escaped ranges and above 0x7F are kept as they are, and the text
// reads back unchanged.
TEST(CdbioRoundTrip, QuotedTextEscapesEveryByteThatNeedsItAtAnyPosition) {
    const struct {
        char byte;
        const char* escaped;
    } cases[] = {
        {'"', "\\\""},       {'\\', "\\\\"},  {'\n', "\\n"},      {'\r', "\\r"},   {'\t', "\\t"},
        {'\0', "\\x00"},     {'\x1f', "\\x1f"}, {'\x7f', "\\x7f"}, {'\x01', "\\x01"},
        {' ', " "},          {'~', "~"},      {'\x80', "\x80"},   {'\xff', "\xff"}, {'!', "!"},
        {'#', "#"},          {'[', "["},      {']', "]"},
    };
    for (const auto& c : cases) {
        for (size_t length = 1; length <= 19; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = c.byte;
                const std::string expected =
                    "\"" + std::string(at, 'a') + c.escaped + std::string(length - at - 1, 'a') + "\"";
                const std::string quoted = cdb_quote_text(text);
                ASSERT_EQ(quoted, expected) << "byte " << int(static_cast<unsigned char>(c.byte)) << " at " << at
                                            << " of " << length;
                std::string back, what;
                ASSERT_TRUE(cdb_unquote_text(quoted, &back, &what)) << what;
                ASSERT_EQ(back, text);
            }
        }
    }
    EXPECT_EQ(cdb_quote_text(""), "\"\"");
    EXPECT_EQ(cdb_quote_text("top|sub|cell_0123456789"), "\"top|sub|cell_0123456789\"");
}

// Every port type is written as its name (or #<number> without one) and read
// back as the first port type of that name; text that names no port type is
// refused.
TEST(CdbioRoundTrip, EveryPortTypeReadsBackFromItsWrittenName) {
    struct SIDE {
        const char* what;
        int max;
        const char* (*name_of)(int);
        void (*append)(std::string*, int);
        bool (*parse)(std::string_view, int*);
    };
    const SIDE sides[] = {
        {"input", DB_MAX_INPUT_PORT_TYPE, cdb_input_port_name, cdbio::append_input_port, cdbio::parse_input_port},
        {"output", DB_MAX_OUTPUT_PORT_TYPE, cdb_output_port_name, cdbio::append_output_port, cdbio::parse_output_port},
    };
    for (const SIDE& side : sides) {
        std::map<std::string, int> first;
        int named = 0;
        for (int p = 0; p <= side.max; ++p) {
            const char* n = side.name_of(p);
            if (n && *n && first.emplace(n, p).second) ++named;
        }
        ASSERT_GT(named, 10) << side.what;
        for (int p = 0; p <= side.max + 1; ++p) {
            std::string text;
            side.append(&text, p);
            const char* n = p <= side.max ? side.name_of(p) : nullptr;
            int back = -1;
            ASSERT_TRUE(side.parse(text, &back)) << side.what << " " << p << " " << text;
            if (n && *n) {
                EXPECT_EQ(text, n) << side.what << " " << p;
                EXPECT_EQ(back, first.at(n)) << side.what << " " << p;
            } else {
                EXPECT_EQ(text, "#" + std::to_string(p)) << side.what;
                EXPECT_EQ(back, p) << side.what;
            }
        }
        const std::string longest = std::max_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
                                        return a.first.size() < b.first.size();
                                    })->first;
        for (const std::string& bad : {std::string(), std::string("#"), std::string("#-1"), std::string("#65536"),
                                       std::string("DB_"), longest + "X", longest.substr(0, longest.size() - 1),
                                       " " + longest, std::string("db_data_a")}) {
            int back = -7;
            EXPECT_FALSE(side.parse(bad, &back)) << side.what << " \"" << bad << "\"";
            EXPECT_EQ(back, -7) << side.what;
        }
    }
}
