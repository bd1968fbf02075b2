#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_working_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <set>
#include <vector>

#include <cstdio>
#include <fstream>
#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile_env.h"
#include "host/ruve_host_env.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"

RUVE_HOST_LOG_FLOW::RUVE_HOST_LOG_FLOW(RUVE_API* api) : m_api(api) {}

bool RUVE_HOST_LOG_FLOW::is_logging() const {
    return m_api && m_api->get_fsyn_log() && m_api->is_fsyn_write_log_required();
}

std::string RUVE_HOST_LOG_FLOW::final_log_name() const {
    CMP_FACADE* cmp = m_api && m_api->get_ruve_env() ? m_api->get_ruve_env()->get_cmp() : nullptr;
    return "db/" + (cmp ? cmp->get_revision_name() : std::string()) + ".cmp.psl";
}

void RUVE_HOST_LOG_FLOW::begin_flow() {
    if (!is_logging()) return;
    RUVE_LOG* log = m_api->get_fsyn_log();
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER);
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW);
}

void RUVE_HOST_LOG_FLOW::end_batch() {
    // A restore may have replaced the log: always the live one.
    if (is_logging()) m_api->get_fsyn_log()->print_and_reset_log();
}

std::string RUVE_HOST_LOG_FLOW::end_flow() {
    const std::string final_name = final_log_name();
    if (!is_logging()) return final_name;
    RUVE_LOG* log = m_api->get_fsyn_log();
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    if (log->get_log_file()) log->get_log_file()->close();
    log->print_final_log(final_name);
    // Every part file of the process so far is in the final log or rolled back.
    const std::string stem = final_name.substr(0, final_name.size() - std::string(".cmp.psl").size());
    for (int i = 0; i < RUVE_LOG::get_part_file_counter(); ++i) {
        LOGDB_FSYN_LOG_FILE part;
        part.set_file_name(stem + std::to_string(i) + ".kas");
        part.delete_file();
    }
    // The live log's file went with them: the next flow writes to a new one
    // that the part-file list names.
    log->change_log_file();
    return final_name;
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------

namespace {

struct EDIT_CONTEXT {
    RUVE_API* api;
    RUVE_CDB_INTERFACE* wrapper;
    std::vector<CDB_ATOM_NODE*> luts;       // original LUTs, by id
    std::vector<CDB_ATOM_NODE*> registers;  // registers, by id
    CDB_ATOM_OTERM* clock = nullptr;        // the first clock buffer's output
};

CDB_ATOM_NODE* pick(RUVE_API* api, const std::vector<CDB_ATOM_NODE*>& nodes) {
    return nodes.empty() ? nullptr : nodes[static_cast<size_t>(api->random_int() % nodes.size())];
}

bool alive(CDB_ATOM_NODE* node) { return node && node->get_id() >= 0; }

// A connected LUT data input of `lut` (null when none).
CDB_ATOM_ITERM* pick_input(RUVE_API* api, CDB_ATOM_NODE* lut) {
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (CDB_ATOM_ITERM* iterm : lut->get_input_terms())
        if (iterm && iterm->get_source() && iterm->get_any_usage_as() >= DB_DATA_A &&
            iterm->get_any_usage_as() <= DB_DATA_F)
            inputs.push_back(iterm);
    return inputs.empty() ? nullptr : inputs[static_cast<size_t>(api->random_int() % inputs.size())];
}

bool edit_once(EDIT_CONTEXT& c, int kind) {
    CDB_ATOM_NODE* lut = pick(c.api, c.luts);
    if (!alive(lut) || c.api->get_atom_from_int_id(lut->get_id()) != lut) return false;
    CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
    switch (kind) {
        case 0: {  // complement the mask
            const CDB_LUTMASK mask = lut->get_lutmask();
            c.wrapper->fsyn_set_lutmask(lut, CDB_LUTMASK(mask.get_num_inputs(), ~mask.get_value()), false);
            return true;
        }
        case 1: {  // invert an input
            CDB_ATOM_ITERM* in = pick_input(c.api, lut);
            if (!in) return false;
            c.wrapper->fsyn_set_invert(in);
            return true;
        }
        case 2: {  // tie one input to GND and one to VCC
            CDB_ATOM_ITERM* in = pick_input(c.api, lut);
            if (!in) return false;
            c.wrapper->fsyn_set_gnd(in);
            if ((in = pick_input(c.api, lut))) c.wrapper->fsyn_set_vcc(in);
            return true;
        }
        case 3: {  // move an input to a register output
            CDB_ATOM_ITERM* in = pick_input(c.api, lut);
            CDB_ATOM_NODE* reg = pick(c.api, c.registers);
            CDB_ATOM_OTERM* reg_out = reg ? reg->get_output_term_by_type(DB_REG_OUT) : nullptr;
            if (!in || !reg_out) return false;
            c.wrapper->fsyn_disconnect_from_source(in, CDB_NET_ITERM::CONNECT_OPEN);
            c.wrapper->fsyn_insert_fanin(in, reg_out);
            return true;
        }
        case 4: {  // duplicate a LUT with two or more sinks, one sink to the copy
            if (!out || out->get_number_of_fanout() < 2) return false;
            CDB_ATOM_NODE* copy = c.api->duplicate_oterm(lut, DB_COMB_OUT, true);
            if (!copy) return false;
            c.api->insert_atom(copy, lut, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
            CDB_ATOM_OTERM* copy_out = copy->get_output_term_by_type(DB_COMB_OUT);
            if (!copy_out) return false;
            CDB_ATOM_ITERM* sink = out->get_last_fanout();
            c.wrapper->fsyn_disconnect_from_source(sink, CDB_NET_ITERM::CONNECT_OPEN);
            c.wrapper->fsyn_insert_fanin(sink, copy_out);
            return true;
        }
        case 5: {  // a new register between the LUT and one sink
            if (!out || !out->has_fanout() || !c.clock) return false;
            RUVE_NET_UTIL* net_util = c.api->get_fsyn_net_util();
            CDB_ATOM_NODE* reg = net_util ? net_util->create_ff_node(lut, nullptr) : nullptr;
            if (!reg) return false;
            // The host puts the new atom into the netlist.
            c.api->insert_atom(reg, lut, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, false, nullptr);
            // No clear input; the power-up stays the creator's default.
            CDB_ATOM_OTERM* reg_out = net_util->create_oterm(lut, reg, DB_REG_OUT, nullptr);
            CDB_ATOM_ITERM* data = net_util->create_iterm(reg, DB_REGIN);
            CDB_ATOM_ITERM* clk = net_util->create_iterm(reg, DB_CLOCK);
            if (!reg_out || !data || !clk) return true;
            CDB_ATOM_ITERM* sink = out->get_last_fanout();
            c.wrapper->fsyn_disconnect_from_source(sink, CDB_NET_ITERM::CONNECT_OPEN);
            c.wrapper->fsyn_insert_fanin(sink, reg_out);
            c.wrapper->fsyn_insert_fanin(data, out);
            c.wrapper->fsyn_insert_fanin(clk, c.clock);
            return true;
        }
        default: {  // every fanout to a register output, then delete the LUT
            CDB_ATOM_NODE* reg = pick(c.api, c.registers);
            CDB_ATOM_OTERM* reg_out = reg ? reg->get_output_term_by_type(DB_REG_OUT) : nullptr;
            if (!out || !reg_out || !out->has_fanout()) return false;
            for (CDB_ATOM_OTERM* o : lut->get_output_terms())
                if (o && o != out && o->has_fanout()) return false;
            c.wrapper->fsyn_adopt_fanouts(reg_out, out, false);
            for (size_t i = 0; i < c.luts.size(); ++i)
                if (c.luts[i] == lut) {
                    c.luts.erase(c.luts.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            c.api->delete_atom(lut);
            return true;
        }
    }
}

}  // namespace

int ruve_host_run_edits(RUVE_API* api, int count, RUVE_HOST_LOG_FLOW* flow, int batch_size) {
    if (!api || !api->get_atom_netlist() || !api->get_fsyn_cdb_interface()) return 0;
    EDIT_CONTEXT c{api, api->get_fsyn_cdb_interface(), {}, {}};
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
        if (!node) continue;
        if (node->is_lcell_comb() && node->get_output_term_by_type(DB_COMB_OUT)) c.luts.push_back(node);
        if (node->is_lcell_ff() && node->get_output_term_by_type(DB_REG_OUT)) c.registers.push_back(node);
        if (!c.clock && CUT_CLKBUF_UTIL::is_pure_clkbuf(node)) c.clock = node->get_output_term_by_type(DB_CLKBUF_OUT);
    }
    int made = 0, in_batch = 0;
    for (int i = 0; i < count; ++i) {
        // Seven kinds of edit, a few tries each to find a candidate.
        const int kind = static_cast<int>(api->random_int() % 7);
        for (int attempt = 0; attempt < 4; ++attempt)
            if (edit_once(c, kind)) {
                ++made;
                break;
            }
        if (flow && batch_size > 0 && ++in_batch == batch_size) {
            flow->end_batch();
            in_batch = 0;
        }
    }
    if (flow && in_batch) flow->end_batch();
    return made;
}

// ---------------------------------------------------------------------------
// The edit job of physopt_run
// ---------------------------------------------------------------------------

int ruve_host_run_edit_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_EDIT_JOB& job, FILE* out) {
    // Destroyed after the compile: the engine's log files are closed by then.
    RUVE_HOST_JOB_WORKING_FILES working_files(!job.log_file.empty());
    RUVE_HOST_COMPILE compile(job.family, netlist);
    const bool logging = !job.log_file.empty();
    // A dorrel compile that asks for no optimisation only reorders LUT inputs
    // and keeps no change log; the edit job writes one, so it keeps that
    // flow off while the engine is built.
    std::unique_ptr<CFG_SCOPED_OVERRIDE> keep_log;
    if (logging && job.family == 27) keep_log.reset(new CFG_SCOPED_OVERRIDE("fsyn_disable_lir_in_flat_flow", "on"));
    if (logging) {
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(job.family == 6 ? 27 : 6);
        compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    }
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = job.seed;
    if (env->get_cmp()) working_files.set_revision(env->get_cmp()->get_revision_name());
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) {
        std::fprintf(stderr, "physopt_run: family %d has no engine to edit with\n", job.family);
        return 1;
    }
    RUVE_HOST_LOG_FLOW flow(api);
    if (logging && !flow.is_logging()) {
        std::fprintf(stderr, "physopt_run: the compile writes no change log\n");
        return 1;
    }
    if (logging) flow.begin_flow();
    int made = 0;
    if (logging && job.rollback_third_batch) {
        // A netlist state keeps the chip map: the compile gets one first.
        api->init_chip_map(0);
        const int batch = job.edits / 3 > 0 ? job.edits / 3 : 1;
        made = ruve_host_run_edits(api, 2 * batch, &flow, batch);
        const int state = api->save_netlist();
        if (state < 0) {
            std::fprintf(stderr, "physopt_run: the netlist state could not be saved\n");
            return 1;
        }
        ruve_host_run_edits(api, batch, &flow, batch);
        env->restore_state(state);
    } else {
        made = ruve_host_run_edits(api, job.edits, logging ? &flow : nullptr, 10);
    }
    std::fprintf(out, "edits: %d\n", made);
    // Every output goes to its temporary first; the renames come last, once
    // the whole job has succeeded.
    CDB_OUTPUT_FILES outputs;
    std::string error;
    auto failed = [&error](int status = 1) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return status;
    };
    if (logging && !job.parts_dir.empty()) {
        // Every part file of the compile so far, before the clean-up.
        const std::string revision = env->get_cmp() ? env->get_cmp()->get_revision_name() : std::string();
        for (int i = 0; i < RUVE_LOG::get_part_file_counter(); ++i) {
            const std::string name = revision + std::to_string(i) + ".kas";
            if (!std::ifstream("db/" + name)) continue;
            std::string bytes;
            if (!cdb_read_whole_file("db/" + name, &bytes, &error) ||
                !outputs.stage(job.parts_dir + "/" + name, bytes, &error))
                return failed();
        }
    }
    long entries = 0;
    std::string log_bytes;
    if (logging) {
        const std::string final_name = flow.end_flow();
        LOGDB_FSYN_LOG_FILE file;
        file.set_file_name(final_name);
        file.set_require_end_of_log(true);
        while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
            delete e;
            ++entries;
        }
        if (file.has_read_error()) {
            error = file.get_read_error();
            return failed();
        }
        if (!cdb_read_whole_file(final_name, &log_bytes, &error) || !outputs.stage(job.log_file, log_bytes, &error))
            return failed();
    }
    // The netlist last: it is renamed after the log and the part files.
    const int staged = ruve_host_stage_save(*compile.get_netlist(), job.save_file, job.clocks, &outputs, &error);
    if (staged != 0) return failed(staged);
    if (!outputs.commit(&error)) return failed();
    working_files.keep();
    if (!logging) return 0;
    std::fprintf(out, "log entries: %ld\n", entries);
    std::fprintf(out, "log bytes: %zu\n", log_bytes.size());
    std::fprintf(out, "log file: %s\n", job.log_file.c_str());
    return 0;
}
