// The engine's switch table: the help texts that name families name those of
// the predicate the engine decides by, and the families where the switch
// acts; no other text names a family.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_switches.h"
#include "db/ruve/ruve_version.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

namespace {

// The family codes a help text names ("family 27", "families 27 and 51",
// "families 6, 12, 13"), in the text's order; empty when it names none.
std::vector<int> families_named(const std::string& text) {
    static const std::regex list("famil(?:y|ies) ([0-9]+(?:(?:, | and )[0-9]+)*)");
    static const std::regex number("[0-9]+");
    std::vector<int> out;
    for (std::sregex_iterator it(text.begin(), text.end(), list), end; it != end; ++it) {
        const std::string codes = (*it)[1];
        for (std::sregex_iterator n(codes.begin(), codes.end(), number); n != end; ++n) out.push_back(std::stoi(n->str()));
    }
    return out;
}

std::vector<int> families_taken_by(RUVE_FAMILY_PREDICATE takes) {
    std::vector<int> out;
    for (int family : ruve_supported_families())
        if (takes(family)) out.push_back(family);
    return out;
}

bool takes_no_family(int) { return false; }
bool takes_only_51(int family) { return family == 51; }
bool takes_27_and_51(int family) { return family == 27 || family == 51; }
bool takes_four_input_families(int family) { return family == 12 || family == 13 || family == 39 || family == 51; }
bool takes_unsupported_7(int family) { return family == 7; }

TEST(RuveSwitches, FamiliesText) {
    const struct {
        RUVE_FAMILY_PREDICATE takes;
        const char* text;
    } cases[] = {
        {takes_no_family, ""},
        {takes_unsupported_7, ""},
        {takes_only_51, "family 51"},
        {takes_27_and_51, "families 27 and 51"},
        {takes_four_input_families, "families 12, 13, 39, 51"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ruve_families_text(c.takes), c.text);
        EXPECT_EQ(families_named(c.text), families_taken_by(c.takes)) << c.text;
    }
}

// Every switch whose text names families has the predicate of its row and
// names exactly its families; a text without a predicate names none (a
// list written by hand would go stale when the code changes).
TEST(RuveSwitches, FamilyListsAreTheirPredicates) {
    int with_families = 0;
    for (const CFG_SWITCH* s : cfg_switches()) {
        const RUVE_FAMILY_PREDICATE takes = ruve_switch_families(s->name);
        const std::vector<int> named = families_named(s->what);
        if (!takes) {
            EXPECT_EQ(named, std::vector<int>()) << s->name << ": a family list written by hand: " << s->what;
            continue;
        }
        ++with_families;
        EXPECT_FALSE(named.empty()) << s->name << ": " << s->what;
        EXPECT_EQ(named, families_taken_by(takes)) << s->name << ": " << s->what;
    }
    EXPECT_EQ(with_families, 12);
}

// What a switch changes, by family, where the engine answers it without a
// compile: the experimental placement, the estimator, the flows' plan.
std::string switch_plan_answer(int family) {
    const int retiming = ruve_expert_option_bits(false, false, true, false, false, false);
    const RUVE_FLOW_PLAN plan = ruve_expert_user_option_plan(family, retiming, ACF_ENUM_VALUE_NORMAL);
    std::ostringstream text;
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) {
        text << plan.enabled[f] << ":" << plan.algorithms[f] << ":";
        for (const RUVE_SCRIPT_RUN* runs : plan.scripts[f])
            for (int i = 0; runs[i].algorithm != ALGORITHM_END; ++i) text << runs[i].algorithm << runs[i].parameters << ",";
        text << ";";
    }
    return text.str();
}

std::string switch_xicp_answer(int family) { return RUVE_EXPERT::uses_experimental_icp(family) ? "xicp" : "none"; }
std::string switch_estimator_answer(int family) {
    return ruve_expert_uses_estimator(ruve_expert_family_bit(family)) ? "estimator" : "analyser";
}

// A switch's text names the families whose answer the switch changes.
TEST(RuveSwitches, FamilyListsNameWhereTheSwitchActs) {
    const struct {
        const char* name;
        const char* value;  // not the default
        std::function<std::string(int)> answer;
    } cases[] = {
        {"fsyn_disable_experimental_icp", "on", switch_xicp_answer},
        {"fsyn_enable_experimental_icp", "on", switch_xicp_answer},
        {"fsyn_disable_tolma", "on", switch_estimator_answer},
        {"fsyn_enable_tolma", "on", switch_estimator_answer},
        {"fsyn_for_density", "on", switch_plan_answer},
        {"fsyn_use_late_fsyn_overuse_cutoff", "off", switch_plan_answer},
    };
    for (const auto& c : cases) {
        std::vector<int> changed;
        for (int family : ruve_supported_families()) {
            const std::string before = c.answer(family);
            CFG_SCOPED_OVERRIDE set(c.name, c.value);
            if (c.answer(family) != before) changed.push_back(family);
        }
        EXPECT_EQ(families_named(cfg_find_switch(c.name)->what), changed) << c.name;
    }
}

}  // namespace
