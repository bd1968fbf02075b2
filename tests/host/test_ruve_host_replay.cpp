// The host's replay job (physopt_run --replay): a missing log, a refused
// replay and a damaged log each end with the replay's messages, leave the
// netlist as loaded and write no output; the log the edit job writes for
// one family of the migration pair is refused cleanly when the netlist it
// names is another design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_replay.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

// The netlist of a benchmark file for `family`, saved to `saved` as loaded.
std::unique_ptr<CDB_ATOM_NETLIST> load(const std::string& path, int family, const std::string& saved) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    EXPECT_NE(netlist, nullptr) << error.to_string();
    if (netlist && !saved.empty()) {
        std::string save_error;
        EXPECT_TRUE(cdb_save_netlist(*netlist, saved, &save_error)) << save_error;
    }
    return netlist;
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The ids of the messages posted, in order.
std::vector<std::string> posted_ids(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_RECORD& r : capture.messages()) out.push_back(r.id);
    return out;
}

// A replay job of `log` for `family` that saves "out.cdb" when it succeeds
// and the netlist as restored to "restored.cdb" when it fails.
RUVE_HOST_REPLAY_JOB replay_job(int family, const std::string& log) {
    RUVE_HOST_REPLAY_JOB job;
    job.family = family;
    job.log_file = log;
    job.save_file = "out.cdb";
    job.restored_file = "restored.cdb";
    return job;
}

class RuveHostReplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_cwd.ok());
        m_path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    }
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
    std::string m_path;
};

TEST_F(RuveHostReplay, MissingLogPostsBothMessagesInTheFamilyOrder) {
    const std::string path = physopt_test::bench_file("sha1_k6.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    for (int family : {6, 27}) {
        MSG_CAPTURE capture;
        RUVE_HOST_REPLAY_JOB job;
        job.family = family;
        job.log_file = "missing.log";
        job.save_file = "out.cdb";
        EXPECT_EQ(ruve_host_run_replay_job(load(path, family, "").release(), job, stdout), 1);
        EXPECT_EQ(posted_ids(capture), (std::vector<std::string>{"ECSYN_FSYN_LOG_FILE_NOT_PRESENT",
                                                                 "ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"}));
        ASSERT_EQ(capture.messages().size(), 2u);
        // The missing-file message names this compile's device first.
        const char* device = family == 6 ? "Pellon II" : "Moldex II";
        EXPECT_NE(capture.messages()[0].text.find(std::string("Physical Synthesis on ") + device + "."),
                  std::string::npos)
            << capture.messages()[0].text;
        EXPECT_FALSE(exists("out.cdb"));
    }
}

// A log of one design replayed onto another: refused at the first entry
// whose names do not resolve, the state restored to the netlist as loaded.
TEST_F(RuveHostReplay, ForeignLogIsRefusedAndTheNetlistRestored) {
    const std::string sha1 = physopt_test::bench_file("sha1_k6.blif.gz");
    const std::string elliptic = physopt_test::bench_file("mcnc_elliptic_k6.blif.gz");
    if (sha1.empty() || elliptic.empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    RUVE_HOST_EDIT_JOB edit;
    edit.family = 27;
    edit.edits = 40;
    edit.log_file = "sha1.log";
    std::FILE* sink = physopt_test::open_discarding_sink();
    ASSERT_EQ(ruve_host_run_edit_job(load(sha1, 27, "").release(), edit, sink), 0);
    const RUVE_HOST_REPLAY_JOB job = replay_job(6, "sha1.log");
    MSG_CAPTURE capture;
    EXPECT_EQ(ruve_host_run_replay_job(load(elliptic, 6, "loaded.cdb").release(), job, sink), 1);
    std::fclose(sink);
    EXPECT_EQ(capture.count_id("ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"), 1);
    EXPECT_FALSE(exists("out.cdb"));
    EXPECT_EQ(physopt_test::read_file("restored.cdb"), physopt_test::read_file("loaded.cdb"));
}

// Damaged and foreign files: the whole-log check applies nothing.
TEST_F(RuveHostReplay, DamagedLogsChangeNothing) {
    if (m_path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    RUVE_HOST_EDIT_JOB edit;
    edit.family = 6;
    edit.edits = 30;
    edit.log_file = "frisc.log";
    std::FILE* sink = physopt_test::open_discarding_sink();
    ASSERT_EQ(ruve_host_run_edit_job(load(m_path, 6, "").release(), edit, sink), 0);
    const std::string whole = physopt_test::read_file("frisc.log");
    ASSERT_GT(whole.size(), 100u);
    struct CASE {
        const char* name;
        std::string text;
    };
    std::string revision_71 = whole;
    for (std::size_t at = 0; (at = revision_71.find("\t7.2\n", at)) != std::string::npos;)
        revision_71.replace(at, 5, "\t7.1\n");
    const CASE cases[] = {
        {"cut in an entry", whole.substr(0, whole.size() / 2 + 3)},
        {"cut before the end of the log", whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1)},
        {"a netlist file", physopt_test::read_file(m_path)},
        {"written by revision 7.1", revision_71},
    };
    for (const CASE& c : cases) {
        {
            std::FILE* out = std::fopen("damaged.log", "wb");
            std::fwrite(c.text.data(), 1, c.text.size(), out);
            std::fclose(out);
        }
        const RUVE_HOST_REPLAY_JOB job = replay_job(27, "damaged.log");
        MSG_CAPTURE capture;
        EXPECT_EQ(ruve_host_run_replay_job(load(m_path, 27, "loaded.cdb").release(), job, sink), 1) << c.name;
        EXPECT_FALSE(exists("out.cdb")) << c.name;
        EXPECT_EQ(physopt_test::read_file("restored.cdb"), physopt_test::read_file("loaded.cdb")) << c.name;
        std::remove("restored.cdb");
    }
    std::fclose(sink);
}

}  // namespace

namespace {

// A log with one field of one entry changed: a number becomes another
// number and a text another text of the same log, so most mutants still
// read as a well-formed log and reach the handlers.
std::string mutant_of(const std::vector<std::vector<std::string>>& lines, const std::vector<std::string>& texts,
                      std::mt19937* rng) {
    std::vector<std::vector<std::string>> out = lines;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<std::string>& fields = out[(*rng)() % out.size()];
        if (fields.size() < 4) continue;  // header-only entries: nothing to change but the kind
        std::string& field = fields[3 + (*rng)() % (fields.size() - 3)];
        const bool number = !field.empty() && field.find_first_not_of("-0123456789") == std::string::npos;
        if (number)
            field = std::to_string(int((*rng)() % 80) - 1);
        else
            field = texts[(*rng)() % texts.size()];
        break;
    }
    std::string text;
    for (const std::vector<std::string>& fields : out) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
        text += '\n';
    }
    return text;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

#ifdef PHYSOPT_TEST_SANITIZED
constexpr int k_mutants = 15;
#else
constexpr int k_mutants = 100;
#endif

// The change log of 30 seeded edits of frisc for family 27, as "frisc.log".
void write_frisc_log(const std::string& bench, std::FILE* sink) {
    RUVE_HOST_EDIT_JOB edit;
    edit.family = 27;
    edit.edits = 30;
    edit.log_file = "frisc.log";
    ASSERT_EQ(ruve_host_run_edit_job(load(bench, 27, "").release(), edit, sink), 0);
}

// Replays "mutant.log" onto a fresh family-6 import: 0 or 1 (anything else is
// a failure), and the output written exactly when the replay succeeded.
int replay_mutant(const std::string& bench, int m, std::FILE* sink) {
    RUVE_HOST_REPLAY_JOB job;
    job.family = 6;
    job.log_file = "mutant.log";
    job.save_file = "out.cdb";
    MSG_CAPTURE capture;
    const int status = ruve_host_run_replay_job(load(bench, 6, "").release(), job, sink);
    EXPECT_TRUE(status == 0 || status == 1) << "mutant " << m << " gave " << status;
    EXPECT_EQ(status == 0, exists("out.cdb")) << "mutant " << m;
    std::remove("out.cdb");
    return status;
}


}  // namespace

// Mutated logs (a name, a port type, a list item changed) replay to true or
// false without a crash or a sanitizer finding.
TEST_F(RuveHostReplay, MutatedLogsEndCleanly) {
    if (m_path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    const int mutants = k_mutants;
    std::FILE* sink = physopt_test::open_discarding_sink();
    write_frisc_log(m_path, sink);
    if (HasFatalFailure()) return;
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> texts;
    {
        std::istringstream in(physopt_test::read_file("frisc.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(split_tabs(line));
            for (std::size_t i = 3; i < lines.back().size(); ++i)
                if (lines.back()[i].find_first_not_of("-0123456789") != std::string::npos)
                    texts.push_back(lines.back()[i]);
        }
    }
    ASSERT_GT(lines.size(), 10u);
    ASSERT_FALSE(texts.empty());
    std::mt19937 rng(20261214);
    int replayed = 0;
    for (int m = 0; m < mutants; ++m) {
        const std::string text = mutant_of(lines, texts, &rng);
        {
            std::FILE* out = std::fopen("mutant.log", "wb");
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        if (replay_mutant(m_path, m, sink) == 0) ++replayed;
    }
    std::printf("%d of %d mutants replayed\n", replayed, mutants);
    std::fclose(sink);
}

namespace {

// Changes one field of an entry: the `target`-th number, text or list item
// the entry's visitor walks (the header's node name counts as the first
// text).  Numbers become another small number, texts and list items another
// text of the same log.
class FIELD_MUTATOR : public LOGDB_FIELD_VISITOR {
public:
    FIELD_MUTATOR(int target, const std::vector<std::string>* texts, std::mt19937* rng)
        : m_target(target), m_texts(texts), m_rng(rng) {}
    int count() const { return m_seen; }
    bool changed() const { return m_changed; }
    void field(int& v) override { if (hit()) v = int((*m_rng)() % 80) - 1; }
    void field(unsigned& v) override { if (hit()) v = unsigned((*m_rng)() % 80); }
    void field(unsigned short& v) override { if (hit()) v = static_cast<unsigned short>((*m_rng)() % 80); }
    void field(bool& v) override { if (hit()) v = !v; }
    void field(uint64_t& v) override { if (hit()) v ^= uint64_t(1) << ((*m_rng)() % 64); }
    void field(std::string& v) override { if (hit()) v = text(); }
    void field(std::vector<int>& v) override {
        for (int& x : v) field(x);
    }
    void field(std::vector<unsigned short>& v) override {
        for (unsigned short& x : v) field(x);
    }
    void field(std::vector<std::string>& v) override {
        for (std::string& x : v) field(x);
    }

private:
    bool hit() {
        const bool now = m_seen++ == m_target;
        m_changed |= now;
        return now;
    }
    std::string text() { return (*m_texts)[(*m_rng)() % m_texts->size()]; }
    int m_target;
    const std::vector<std::string>* m_texts;
    std::mt19937* m_rng;
    int m_seen = 0;
    bool m_changed = false;
};

// Collects the texts of every field, the pool mutated texts are drawn from.
class TEXT_COLLECTOR : public LOGDB_FIELD_VISITOR {
public:
    std::vector<std::string> texts;
    void field(int&) override {}
    void field(unsigned&) override {}
    void field(unsigned short&) override {}
    void field(bool&) override {}
    void field(uint64_t&) override {}
    void field(std::string& v) override { if (!v.empty()) texts.push_back(v); }
    void field(std::vector<int>&) override {}
    void field(std::vector<unsigned short>&) override {}
    void field(std::vector<std::string>& v) override {
        for (std::string& x : v) field(x);
    }
};

std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> read_entries(const std::string& path) {
    std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> entries;
    LOGDB_FSYN_LOG_FILE reader;
    reader.set_file_name(path);
    reader.set_require_end_of_log(true);
    while (LOGDB_FSYN_LOG_ENTRY* e = reader.read_fsyn_log_entry()) entries.emplace_back(e);
    EXPECT_FALSE(reader.has_read_error()) << reader.get_read_error();
    return entries;
}

}  // namespace

// Mutants built on the entries themselves and written back through the log
// writer (so every mutant is a well-formed log that reaches the handlers):
// a node name, a number such as a port type, or one item of a list changed.
// Each replays to true or false without a crash or a sanitizer finding.
TEST_F(RuveHostReplay, MutantsWrittenThroughTheWriterEndCleanly) {
    if (m_path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    const int mutants = k_mutants;
    std::FILE* sink = physopt_test::open_discarding_sink();
    write_frisc_log(m_path, sink);
    if (HasFatalFailure()) return;
    const std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> entries = read_entries("frisc.log");
    ASSERT_GT(entries.size(), 10u);
    TEXT_COLLECTOR pool;
    for (const auto& e : entries) {
        if (!e->m_node_name.empty()) pool.texts.push_back(e->m_node_name);
        e->visit_fields(pool);
    }
    ASSERT_FALSE(pool.texts.empty());

    std::mt19937 rng(20261215);
    int replayed = 0;
    for (int m = 0; m < mutants; ++m) {
        // One entry with at least one field; its header name or one field changes.
        std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> changed;
        std::size_t at = 0;
        for (int attempt = 0; attempt < 1000 && !changed; ++attempt) {
            at = rng() % entries.size();
            std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> copy(entries[at]->clone());
            FIELD_MUTATOR counter(-1, &pool.texts, &rng);
            copy->visit_fields(counter);
            const int fields = counter.count();
            if (fields == 0 && copy->m_node_name.empty()) continue;
            const int pick = int(rng() % unsigned(fields + (copy->m_node_name.empty() ? 0 : 1)));
            if (pick == fields) {
                copy->m_node_name = pool.texts[rng() % pool.texts.size()];
            } else {
                FIELD_MUTATOR mutate(pick, &pool.texts, &rng);
                copy->visit_fields(mutate);
                ASSERT_TRUE(mutate.changed());
            }
            changed = std::move(copy);
        }
        ASSERT_TRUE(changed) << "no entry with a field";
        std::remove("mutant.log");
        {
            LOGDB_FSYN_LOG_FILE writer;
            writer.init(true);
            writer.set_file_name("mutant.log");
            for (std::size_t i = 0; i < entries.size(); ++i)
                ASSERT_TRUE(writer.write_fsyn_log_entry(i == at ? changed.get() : entries[i].get()))
                    << "mutant " << m << " entry " << i;
        }
        if (replay_mutant(m_path, m, sink) == 0) ++replayed;
    }
    std::printf("%d of %d writer mutants replayed\n", replayed, mutants);
    std::fclose(sink);
}

namespace {

// Writes `entries` as a log file through the log writer.
void write_log(const std::vector<LOGDB_FSYN_LOG_ENTRY*>& entries, const std::string& path) {
    std::remove(path.c_str());
    LOGDB_FSYN_LOG_FILE writer;
    writer.init(true);
    writer.set_file_name(path);
    for (LOGDB_FSYN_LOG_ENTRY* e : entries) ASSERT_TRUE(writer.write_fsyn_log_entry(e)) << path;
}

bool is_frame_entry(const LOGDB_FSYN_LOG_ENTRY* e) {
    return e->m_type == LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER ||
           e->m_type == LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW ||
           e->m_type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG || e->m_type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT;
}

// A reordering of the entries of one batch (the entries between two
// END_OF_LOG_PRINT entries, without the frame entries).
using BATCH_ORDER = std::vector<LOGDB_FSYN_LOG_ENTRY*> (*)(std::vector<LOGDB_FSYN_LOG_ENTRY*>);

// The entries of the kinds `rank` puts first, in their order, then the others.
template <class RANK>
std::vector<LOGDB_FSYN_LOG_ENTRY*> by_rank(std::vector<LOGDB_FSYN_LOG_ENTRY*> batch, RANK rank) {
    std::stable_sort(batch.begin(), batch.end(),
                     [&](const LOGDB_FSYN_LOG_ENTRY* x, const LOGDB_FSYN_LOG_ENTRY* y) { return rank(x) < rank(y); });
    return batch;
}

bool of_kind(const LOGDB_FSYN_LOG_ENTRY* e, int type) { return e->m_type == type; }

// A netlist file without its id counters: a replay refused after some
// entries has made (and freed) atoms, which advances the counters of the
// process, not the netlist.
std::string without_counters(std::string text) {
    const std::size_t at = text.find("\ncounters ");
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// Every batch of the log reordered by `order`; the frame entries stay.
std::vector<LOGDB_FSYN_LOG_ENTRY*> reorder_batches(const std::vector<LOGDB_FSYN_LOG_ENTRY*>& log, BATCH_ORDER order) {
    std::vector<LOGDB_FSYN_LOG_ENTRY*> out = log;
    std::vector<std::size_t> slots;
    const auto flush = [&]() {
        std::vector<LOGDB_FSYN_LOG_ENTRY*> batch;
        for (std::size_t i : slots) batch.push_back(log[i]);
        batch = order(batch);
        for (std::size_t k = 0; k < slots.size(); ++k) out[slots[k]] = batch[k];
        slots.clear();
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (is_frame_entry(log[i]))
            flush();
        else
            slots.push_back(i);
    }
    flush();
    return out;
}

}  // namespace

// Logs of the edit job with their entries reordered, both directions of the
// migration pair: each is refused (exit 1, nothing saved, the netlist
// restored as loaded) or replays to a netlist that simulates like the
// edited one.  Among them: node descriptions after the new nodes they are
// placed next to, deletions before the new nodes, new nodes after a
// deletion, a batch whose END_OF_LOG_PRINT moved past the next batch.
TEST_F(RuveHostReplay, ReorderedLogsAreRefusedOrReplayEquivalently) {
    if (m_path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    std::FILE* sink = std::fopen("sink.txt", "w");
    ASSERT_NE(sink, nullptr);
    struct CASE {
        const char* what;
        BATCH_ORDER order;  // null: the whole-log change below
    };
    const CASE cases[] = {
        {"as written", [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) { return b; }},
        {"node descriptions after the new nodes",
         [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) {
             return by_rank(b, [](const LOGDB_FSYN_LOG_ENTRY* e) {
                 return of_kind(e, LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)       ? 0
                        : of_kind(e, LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO) ? 1
                                                                                : 2;
             });
         }},
        {"deletions first",
         [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) {
             return by_rank(b, [](const LOGDB_FSYN_LOG_ENTRY* e) {
                 return of_kind(e, LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM) ? 0 : 1;
             });
         }},
        {"new nodes last",
         [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) {
             return by_rank(b, [](const LOGDB_FSYN_LOG_ENTRY* e) {
                 return of_kind(e, LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM) ? 1 : 0;
             });
         }},
        {"new nodes after the first deletion",
         [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) {
             std::vector<LOGDB_FSYN_LOG_ENTRY*> inserts, out;
             for (LOGDB_FSYN_LOG_ENTRY* e : b)
                 if (of_kind(e, LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)) inserts.push_back(e);
             bool placed = false;
             for (LOGDB_FSYN_LOG_ENTRY* e : b) {
                 if (of_kind(e, LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)) continue;
                 out.push_back(e);
                 if (!placed && of_kind(e, LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM)) {
                     out.insert(out.end(), inserts.begin(), inserts.end());
                     placed = true;
                 }
             }
             return placed ? out : b;
         }},
        {"each batch reversed",
         [](std::vector<LOGDB_FSYN_LOG_ENTRY*> b) { return std::vector<LOGDB_FSYN_LOG_ENTRY*>(b.rbegin(), b.rend()); }},
        {"the first END_OF_LOG_PRINT after the next batch", nullptr},
    };
    int refused = 0, replayed = 0;
    for (int from : {27, 6}) {
        const int to = from == 27 ? 6 : 27;
        // Each direction in a folder of its own, as the round trips run.
        ruve_test::SCOPED_TEMP_CWD cwd;
        ASSERT_TRUE(cwd.ok());
        RUVE_HOST_EDIT_JOB edit;
        edit.family = from;
        edit.edits = 30;
        edit.log_file = "edits.log";
        edit.save_file = "edited.cdb";
        ASSERT_EQ(ruve_host_run_edit_job(load(m_path, from, "").release(), edit, sink), 0);
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> edited = cdb_load_netlist("edited.cdb", &error);
        ASSERT_NE(edited, nullptr) << error;
        const std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> entries = read_entries("edits.log");
        std::vector<LOGDB_FSYN_LOG_ENTRY*> log;
        for (const auto& e : entries) log.push_back(e.get());
        for (const CASE& c : cases) {
            const std::string what = std::string(c.what) + ", " + std::to_string(from) + " -> " + std::to_string(to);
            std::vector<LOGDB_FSYN_LOG_ENTRY*> changed;
            if (c.order) {
                changed = reorder_batches(log, c.order);
            } else {
                changed = log;
                std::vector<std::size_t> prints;
                for (std::size_t i = 0; i < changed.size(); ++i)
                    if (of_kind(changed[i], LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT)) prints.push_back(i);
                ASSERT_GE(prints.size(), 2u) << what;
                LOGDB_FSYN_LOG_ENTRY* first = changed[prints[0]];
                changed.erase(changed.begin() + std::ptrdiff_t(prints[0]));
                changed.insert(changed.begin() + std::ptrdiff_t(prints[1]), first);
            }
            write_log(changed, "reordered.log");
            const RUVE_HOST_REPLAY_JOB job = replay_job(to, "reordered.log");
            MSG_CAPTURE capture;
            const int status = ruve_host_run_replay_job(load(m_path, to, "loaded.cdb").release(), job, sink);
            ASSERT_TRUE(status == 0 || status == 1) << what << ": exit " << status;
            if (status == 1) {
                ++refused;
                EXPECT_FALSE(exists("out.cdb")) << what;
                EXPECT_EQ(without_counters(physopt_test::read_file("restored.cdb")),
                          without_counters(physopt_test::read_file("loaded.cdb")))
                    << what;
            } else {
                ++replayed;
                std::unique_ptr<CDB_ATOM_NETLIST> out = cdb_load_netlist("out.cdb", &error);
                ASSERT_NE(out, nullptr) << what << ": " << error;
                const std::optional<SIM_MISMATCH> mismatch = sim_compare(*edited, *out, 500, 7);
                EXPECT_FALSE(mismatch.has_value()) << what << ": " << (mismatch ? mismatch->text : "");
            }
            if (&c == &cases[0]) {
                EXPECT_EQ(status, 0) << what;
            }
            std::printf("%s: %s\n", what.c_str(), status == 0 ? "replayed" : "refused");
            std::remove("out.cdb");
            std::remove("restored.cdb");
        }
        cwd.remove_contents();
    }
    std::printf("%d refused, %d replayed\n", refused, replayed);
    std::fclose(sink);
}

// A constant cell that a node description maps under the described cell's
// name, then deleted: every name of it goes, and a later mask of the
// described cell's name is refused with the netlist restored as loaded.
TEST_F(RuveHostReplay, EntryNamingACellDeletedThroughAnotherNameIsRefused) {
    {
        std::FILE* out = std::fopen("t.blif", "w");
        ASSERT_NE(out, nullptr);
        std::fputs(".model t\n.inputs a b\n.outputs o1\n.names a b o1\n11 1\n.names vdd\n1\n.end\n", out);
        std::fclose(out);
    }
    std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> entries;
    const auto add = [&](LOGDB_FSYN_LOG_ENTRY* e, const char* name) {
        e->m_node_name = name;
        entries.emplace_back(e);
    };
    auto* revision = new LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER;
    revision->m_revision = "7.2";
    add(revision, "");
    auto* info = new LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO;
    info->m_is_gnd_or_vcc = true;
    info->m_output_port_name = {"vdd"};
    info->m_output_port_type = {DB_COMB_OUT};
    add(info, "o1~comb");
    auto* del = new LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM;
    del->m_output_names = {"vdd"};
    add(del, "vdd");
    auto* mask = new LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK;
    mask->m_lutmask = 0x6;
    add(mask, "o1~comb");
    add(new LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT, "");
    add(new LOGDB_FSYN_LOG_ENTRY_END_OF_LOG, "");
    std::vector<LOGDB_FSYN_LOG_ENTRY*> log;
    for (const auto& e : entries) log.push_back(e.get());
    write_log(log, "vdd.log");
    std::FILE* sink = std::fopen("sink.txt", "w");
    ASSERT_NE(sink, nullptr);
    const RUVE_HOST_REPLAY_JOB job = replay_job(27, "vdd.log");
    MSG_CAPTURE capture;
    EXPECT_EQ(ruve_host_run_replay_job(load("t.blif", 27, "loaded.cdb").release(), job, sink), 1);
    std::fclose(sink);
    EXPECT_EQ(capture.count_id("ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"), 1);
    EXPECT_FALSE(exists("out.cdb"));
    EXPECT_EQ(physopt_test::read_file("restored.cdb"), physopt_test::read_file("loaded.cdb"));
}
