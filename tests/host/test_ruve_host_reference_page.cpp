// The user pages against the code they describe, each fact read from the
// code itself: docs/reference.md's algorithm names, example files, delay-model
// entries and classes and its table of optimisations by flow and family; the
// README's family table; docs/physopt_run.md's options and family codes.  A
// page edited alone, or the code changed alone, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_blv.h"
#include "db/ruve/ruve_expert_dzl.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_expert_ksm.h"
#include "db/ruve/ruve_expert_poma.h"
#include "db/ruve/ruve_expert_szr.h"
#include "db/ruve/ruve_expert_vexan_style.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_options.h"
#include "suite/dev/dev_internal.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/test_markdown_table.h"

namespace {

using physopt_test::markdown_table;
using physopt_test::read_file;

std::string source_file(const std::string& path) { return read_file(std::string(PHYSOPT_SOURCE_DIR) + "/" + path); }

std::string joined(const std::vector<std::string>& items, const char* comma, const char* last) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? last : comma) + items[i];
    return out;
}

std::string number_list(const std::vector<int>& numbers) {
    std::vector<std::string> texts;
    for (int n : numbers) texts.push_back(std::to_string(n));
    return joined(texts, ", ", ", ");
}

// The texts between backquotes in `text`.
std::vector<std::string> code_spans(const std::string& text) {
    std::vector<std::string> spans;
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return spans;
}

// ---- Algorithms ----

TEST(ReferencePage, AlgorithmNamesAreTheEngines) {
    std::vector<std::string> engine, page;
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) engine.push_back(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[a]);
    for (const auto& cells : markdown_table(physopt_test::reference_page(), "| name ")) page.push_back(cells.at(0));
    EXPECT_EQ(page, engine) << "docs/reference.md's algorithm table, in id order";
}

// ---- The example files the page shows ----

// The first indented block under the heading line `heading`, without its
// indent.
std::string shown_block(const std::string& page, const std::string& heading) {
    std::istringstream in(page);
    std::string line, block;
    bool under = false;
    while (std::getline(in, line)) {
        if (!under) {
            under = line == heading;
            continue;
        }
        if (line.rfind("#", 0) == 0) break;
        if (line.rfind("    ", 0) == 0)
            block += line.substr(4) + "\n";
        else if (!block.empty())
            break;
    }
    return block;
}

TEST(ReferencePage, ExamplesAreTheStartOfTheirFiles) {
    const std::string page = physopt_test::reference_page();
    const struct {
        const char* heading;
        const char* file;
    } examples[] = {
        {"### The clock file", "examples/mac_ram_blv.cdb.clocks"},
        {"### The netlist file", "examples/pipeline_poma_k4.cdb"},
    };
    for (const auto& e : examples) {
        const std::string block = shown_block(page, e.heading);
        ASSERT_FALSE(block.empty()) << "no example under '" << e.heading << "'";
        EXPECT_EQ(source_file(e.file).substr(0, block.size()), block) << "the example under '" << e.heading << "'";
    }
}

// ---- The delay-model file ----

// A line of the reader's syntax for each way of filling the form `form`
// ("tco CLASS PS", "interconnect_placed pldm|nominal"): each value word in
// capitals takes a sample value, each "a|b" each of its words.  Empty when a
// value word has no sample.
std::vector<std::string> sample_lines(const std::string& form, std::string* unknown) {
    static const std::map<std::string, std::string> samples = {
        {"TEXT", "sample"}, {"CODE", "12"}, {"CLASS", "lut"}, {"PORT", "11"},
        {"PS", "150"},      {"FIXED", "40"}, {"PER_LAB", "25"},
    };
    std::vector<std::string> lines = {""};
    std::istringstream words(form);
    for (std::string word; words >> word;) {
        std::vector<std::string> choices;
        std::string::size_type from = 0;
        for (;;) {
            const std::string::size_type bar = word.find('|', from);
            choices.push_back(word.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        std::vector<std::string> grown;
        for (std::string choice : choices) {
            if (!choice.empty() && std::isupper(static_cast<unsigned char>(choice[0]))) {
                auto it = samples.find(choice);
                if (it == samples.end()) {
                    *unknown = choice;
                    return {};
                }
                choice = it->second;
            }
            for (const std::string& line : lines) grown.push_back(line + (line.empty() ? "" : " ") + choice);
        }
        lines = grown;
    }
    return lines;
}

// The forms of the page's delay-model table, its `\|` read as `|`.
std::vector<std::string> delay_model_forms(const std::string& page) {
    std::vector<std::string> forms;
    for (const auto& cells : markdown_table(page, "| entry ")) {
        for (std::string form : code_spans(cells.at(0))) {
            for (size_t at = form.find("\\|"); at != std::string::npos; at = form.find("\\|", at)) form.erase(at, 1);
            forms.push_back(form);
        }
    }
    return forms;
}

TEST(ReferencePage, DelayModelEntriesAreTheReaders) {
    const std::string page = physopt_test::reference_page();
    const std::vector<std::string> forms = delay_model_forms(page);
    ASSERT_FALSE(forms.empty()) << "no delay-model table in docs/reference.md";
    std::set<std::string> shown, read;
    for (const TDC_DELAY_MODEL::ENTRY& e : TDC_DELAY_MODEL::get_entries()) read.insert(e.keyword);
    for (const std::string& form : forms) {
        shown.insert(form.substr(0, form.find(' ')));
        std::string unknown;
        const std::vector<std::string> lines = sample_lines(form, &unknown);
        EXPECT_TRUE(unknown.empty()) << "the page's form `" << form << "` has a value word " << unknown
                                     << " this test gives no sample value";
        // Each filled form is read (beside one delay, which a file needs).
        for (const std::string& line : lines) {
            TDC_DELAY_MODEL model;
            std::string error;
            EXPECT_TRUE(model.load_text(line + "\nclock_network 5\n", "page", &error))
                << "the page's form `" << form << "` as `" << line << "`: " << error;
        }
    }
    EXPECT_EQ(shown, read) << "the entries of docs/reference.md's delay-model table against the reader's";
}

TEST(ReferencePage, DelayModelClassesAreTheReaders) {
    const std::string page = physopt_test::reference_page();
    const std::string::size_type at = page.find("\nClasses: `");
    ASSERT_NE(at, std::string::npos) << "no line 'Classes: `...`' in docs/reference.md";
    const std::vector<std::string> spans = code_spans(page.substr(at, page.find('\n', at + 1) - at));
    ASSERT_FALSE(spans.empty());
    std::vector<std::string> names;
    for (int c = 0; c < TDC_CELL_CLASS_COUNT; ++c)
        names.push_back(TDC_DELAY_MODEL::get_class_name(static_cast<TDC_CELL_CLASS>(c)));
    EXPECT_EQ(spans[0], joined(names, " ", " ")) << "the delay-model classes of docs/reference.md";
}

// ---- Optimisations by flow and family ----

// How the engine reads each optimisation's compiler setting: the bit of the
// expert's option set (RUVE_EXPERT::find_and_set_which_algorithms_are_to_run).
// The host's own mapping is held to it below, by the lines it prints.
int option_bit_of_setting(int setting) {
    switch (setting) {
        case ACF_REGISTER_REPLICATION: return ruve_expert_option_bits(true, false, false, false, false, false);
        case ACF_LOGIC_TO_RAM: return ruve_expert_option_bits(false, true, false, false, false, false);
        case ACF_REGISTER_RETIMING: return ruve_expert_option_bits(false, false, true, false, false, false);
        case ACF_ASYNC_PIPELINING: return ruve_expert_option_bits(false, false, false, true, false, false);
        case ACF_FANOUT_RESPLITTING: return ruve_expert_option_bits(false, false, false, false, true, false);
        case ACF_COMB_RESYNTHESIS: return ruve_expert_option_bits(false, false, false, false, false, true);
        default: return 0;
    }
}

// The flows as the page names them, by id.
const char* const k_flow_words[NUM_FSYN_FLOWS] = {"early",         "fit-early", "post-clustering", "cluster-retry",
                                                  "late",          "post-route", "back-annotation"};

// Where one --optimize item runs on one family, by the expert's plan.
struct ITEM_ON_FAMILY {
    std::set<int> flows;  // the flows whose runs include one of its algorithms
    bool runs() const { return !flows.empty(); }
    bool retry_only() const { return runs() && flows == std::set<int>{CLUSTER_RETRY_FSYN_FLOW}; }
};

ITEM_ON_FAMILY item_on_family(int option_bit, int family) {
    ITEM_ON_FAMILY on;
    const RUVE_FLOW_PLAN plan = ruve_expert_user_option_plan(family, option_bit, 0);
    const unsigned algorithms = ruve_expert_enabled_algorithms(family, option_bit);
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f)
        if (plan.enabled[f] && (plan.algorithms[f] & algorithms)) on.flows.insert(f);
    return on;
}

// The row the page should show for an item: runs in | families | needs.
std::string optimisation_row(int option_bit) {
    std::set<int> flows;
    std::vector<int> on, off;
    bool retry = false;
    for (int family : ruve_supported_families()) {
        const ITEM_ON_FAMILY item = item_on_family(option_bit, family);
        (item.runs() ? on : off).push_back(family);
        flows.insert(item.flows.begin(), item.flows.end());
        retry = retry || item.retry_only();
    }
    std::vector<std::string> words;
    for (int f : flows) words.push_back(k_flow_words[f]);
    const std::string runs_in = words.empty() ? "no flow" : joined(words, ", ", " and ") + (words.size() > 1 ? " flows" : " flow");
    const std::string families = off.empty()       ? "every family"
                                 : off.size() == 1 ? "every family but " + std::to_string(off[0])
                                                   : number_list(on);
    return runs_in + " | " + families + " | " + (retry ? "--cluster-retry" : "-");
}

// The item names --optimize takes, from the host's own list.
std::vector<std::string> optimisation_names() {
    std::vector<int> settings;
    const std::string usage = ruve_host_parse_optimizations("?", &settings);
    const std::string::size_type from = usage.find("list of ");
    const std::string::size_type to = usage.find(')', from);
    std::vector<std::string> names;
    if (from == std::string::npos || to == std::string::npos) return names;
    std::istringstream list(usage.substr(from + 8, to - from - 8));
    for (std::string name; std::getline(list, name, ',');) names.push_back(name.substr(name.find_first_not_of(' ')));
    return names;
}

TEST(ReferencePage, OptimisationTableIsTheExpertsPlan) {
    const std::vector<std::string> names = optimisation_names();
    ASSERT_EQ(names.size(), 6u) << "the host's --optimize list";
    std::map<std::string, std::string> shown, planned;
    for (const auto& cells : markdown_table(physopt_test::reference_page(), "| item ")) {
        ASSERT_EQ(cells.size(), 4u) << "a row of the optimisations table has not 4 cells";
        EXPECT_TRUE(shown.emplace(cells[0], cells[1] + " | " + cells[2] + " | " + cells[3]).second) << cells[0];
    }
    for (const std::string& name : names) {
        std::vector<int> settings;
        ASSERT_EQ(ruve_host_parse_optimizations(name, &settings), "");
        ASSERT_EQ(settings.size(), 1u);
        const int bit = option_bit_of_setting(settings[0]);
        ASSERT_NE(bit, 0) << name << ": compiler setting " << settings[0] << " is no optimisation the engine reads";
        planned[name] = optimisation_row(bit);
        // The host's "will not run" lines follow the same plan.
        RUVE_HOST_FLOW_SETTINGS flow;
        flow.optimizations = settings;
        for (int family : ruve_supported_families()) {
            const ITEM_ON_FAMILY item = item_on_family(bit, family);
            for (bool cluster_retry : {false, true}) {
                const bool runs = item.runs() && (cluster_retry || !item.retry_only());
                EXPECT_EQ(ruve_host_optimizations_not_run(flow, family, cluster_retry).empty(), runs)
                    << name << " on family " << family << (cluster_retry ? " with" : " without") << " --cluster-retry";
            }
        }
    }
    EXPECT_EQ(shown, planned) << "docs/reference.md's optimisations (runs in | families | needs) against the "
                                 "family experts' plans";
}

// ---- The families ----

// The expert classes by the name the README gives them.
const std::map<std::string, std::type_index>& expert_classes() {
    static const std::map<std::string, std::type_index> classes = {
        {"BLV", typeid(RUVE_EXPERT_BLV)},   {"POMA", typeid(RUVE_EXPERT_POMA)},
        {"SZR", typeid(RUVE_EXPERT_SZR)},   {"DZL", typeid(RUVE_EXPERT_DZL)},
        {"KSM", typeid(RUVE_EXPERT_KSM)},   {"VEXAN_STYLE", typeid(RUVE_EXPERT_VEXAN_STYLE)},
    };
    return classes;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ReferencePage, ReadmeFamilyTableIsTheDeviceTableAndTheFactory) {
    const std::vector<std::vector<std::string>> rows = markdown_table(source_file("README.md"), "| code ");
    ASSERT_FALSE(rows.empty()) << "no family table in README.md";
    std::vector<int> codes;
    for (const std::vector<std::string>& cells : rows) {
        ASSERT_EQ(cells.size(), 6u) << "a row of the README's family table has not 6 cells";
        const int family = std::stoi(cells[0]);
        codes.push_back(family);
        const DEV_FAMILY_DATA& data = dev_get_family_data(family);
        EXPECT_EQ(upper(cells[1]), data.name) << "family " << family << ": the device table's name";
        EXPECT_EQ(cells[2], std::to_string(data.lut_size)) << "family " << family << ": LUT inputs";
        EXPECT_EQ(cells[3].find("LUT RAM") != std::string::npos, data.has_lutram) << "family " << family << ": LUT RAM";
        auto expert = expert_classes().find(cells[5]);
        ASSERT_NE(expert, expert_classes().end()) << "family " << family << ": no expert class " << cells[5];
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(family, nullptr);
        std::unique_ptr<RUVE_EXPERT_INTERFACE> built(RUVE_EXPERT::allocate_new_expert(compile.create_env()));
        ASSERT_NE(built, nullptr);
        std::string built_name = "a class of no README name";
        for (const auto& c : expert_classes())
            if (c.second == std::type_index(typeid(*built))) built_name = c.first;
        EXPECT_EQ(cells[5], built_name) << "family " << family << ": the README's expert against the factory's";
    }
    EXPECT_EQ(codes, ruve_supported_families()) << "the README's families against those physopt_run takes";
}

// ---- docs/physopt_run.md ----

TEST(PhysoptRunPage, FamilyCodesAreTheSupportedFamilies) {
    const std::string page = source_file("docs/physopt_run.md");
    EXPECT_NE(page.find("\nFamily codes: " + number_list(ruve_supported_families()) + ".\n"), std::string::npos)
        << "docs/physopt_run.md's line 'Family codes: ...' against the supported families";
}

// The page's table of the flows that reorder LUT inputs: a row of the
// families whose plain compile reorders them (what their --retime and
// --optimize jobs say they run without), and a row of the others, none.
TEST(PhysoptRunPage, LutReorderingTableIsThePlainCompilesRule) {
    const std::vector<std::vector<std::string>> rows = markdown_table(source_file("docs/physopt_run.md"), "| family ");
    ASSERT_EQ(rows.size(), 2u) << "docs/physopt_run.md: no table of the flows that reorder LUT inputs";
    std::vector<int> reorder, none;
    for (int family : ruve_supported_families())
        (ruve_host_plain_compile_reorders_lut_inputs(family) ? reorder : none).push_back(family);
    EXPECT_EQ(rows[0].at(0), number_list(reorder));
    EXPECT_NE(rows[0].at(1).find("the plain compile's fit-early flow"), std::string::npos) << rows[0].at(1);
    EXPECT_EQ(rows[1].at(0), number_list(none));
    EXPECT_EQ(rows[1].at(1), "none");
}

// Every "--word" of a text (an option name: "--" after a character that is
// no letter, digit or '-').
std::set<std::string> option_words(const std::string& text) {
    std::set<std::string> words;
    const auto name_char = [](char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'; };
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-')) continue;
        size_t end = at + 2;
        while (end < text.size() && name_char(text[end])) ++end;
        if (end > at + 2 && std::islower(static_cast<unsigned char>(text[at + 2]))) words.insert(text.substr(at, end - at));
    }
    return words;
}

// The written form of an option, "--grid N": its name and the table's argument.
std::string written_form(const RUVE_HOST_OPTION& o) { return o.name + (o.argument.empty() ? "" : " " + o.argument); }

// The first line of every paragraph and list item of a page: not the
// indented command lines, the fenced blocks, the headings or table rows.
std::vector<std::string> block_starts(const std::string& page) {
    std::vector<std::string> starts;
    std::istringstream in(page);
    std::string line;
    bool fenced = false, after_break = true;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "```") == 0) fenced = !fenced;
        const bool text = !fenced && line.compare(0, 3, "```") != 0 && !line.empty() && line[0] != ' ' &&
                          line[0] != '#' && line[0] != '|';
        if (!text) {
            after_break = true;
            continue;
        }
        size_t body = 0;
        if (line.compare(0, 2, "- ") == 0 || line.compare(0, 2, "* ") == 0) body = 2;
        size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        if (digits > 0 && line.compare(digits, 2, ". ") == 0) body = digits + 2;
        if (after_break || body > 0) starts.push_back(line.substr(body));
        after_break = false;
    }
    return starts;
}

// The paragraph or list item of the page that describes option `o`: the one
// that starts with its written form in backquotes; "" when none does.
std::string description_start(const std::vector<std::string>& starts, const RUVE_HOST_OPTION& o) {
    const std::string form = "`" + written_form(o) + "`";
    for (const std::string& start : starts)
        if (start.compare(0, form.size(), form) == 0) return start;
    return std::string();
}

TEST(PhysoptRunPage, DescribesEveryOptionOfTheHelpAndNamesNoOther) {
    const std::string page = source_file("docs/physopt_run.md");
    const std::vector<std::string> starts = block_starts(page);
    std::set<std::string> options;
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        EXPECT_TRUE(options.insert(o.name).second) << o.name;
        EXPECT_NE(description_start(starts, o), "")
            << "docs/physopt_run.md has no paragraph or list item that starts with `" << written_form(o) << "`";
    }
    for (const std::string& w : option_words(page))
        EXPECT_TRUE(options.count(w) || w == "--help") << "docs/physopt_run.md names " << w << ", which --help does not print";
}

// The block starts are paragraphs and list items only: a command line, a
// fenced block or a continuation line that starts with an option is none.
TEST(PhysoptRunPage, OnlyParagraphsAndListItemsDescribe) {
    const std::vector<std::string> starts = block_starts(
        "`--a` first\n`--b` continues it\n\n    physopt_run `--c`\n\n```\n`--d`\n```\n- `--e` item\n"
        "  `--f` continues\n12. `--g` numbered\n| `--h` | row |\n# `--i`\n`--j` after a heading\n");
    EXPECT_EQ(starts, (std::vector<std::string>{"`--a` first", "`--e` item", "`--g` numbered", "`--j` after a heading"}));
}

// Where the page describes a ranged option, its range (and its default)
// follow the written form: "`--seed N` (0 to 100000, default 1)"; and the
// cap on the 705 pipeline registers is the one the host counts.
TEST(PhysoptRunPage, RangesAndDefaultsAreTheTablesRows) {
    const std::string page = source_file("docs/physopt_run.md");
    const std::vector<std::string> starts = block_starts(page);
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        if (!o.has_range()) continue;
        const std::string expected = "`" + written_form(o) + "` (" + o.range_text() +
                                     (o.has_default ? ", default " + std::to_string(o.default_value) : "");
        const std::string start = description_start(starts, o);
        EXPECT_EQ(start.compare(0, expected.size(), expected), 0)
            << "docs/physopt_run.md: " << o.name << "'s description starts " << start << ", not " << expected;
        if (start.size() > expected.size()) {
            EXPECT_NE(std::string(",;)").find(start[expected.size()]), std::string::npos) << start;
        }
    }
    const std::string cap = std::to_string(ruve_host_max_pipeline_registers());
    EXPECT_NE(page.find("may ask for at most " + cap + " pipeline registers (the\nregisters of the largest device, " +
                        ruve_host_largest_part_name() + ":"),
              std::string::npos)
        << "docs/physopt_run.md's cap on the 705 pipeline registers against the host's " << cap;
    EXPECT_NE(source_file("docs/reference.md").find("all 705 assignments together may ask for at most " + cap + " registers"),
              std::string::npos)
        << "docs/reference.md's cap on the 705 pipeline registers against the host's " << cap;
}

}  // namespace
