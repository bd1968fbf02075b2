/*
 * Replays a change log onto a netlist inside a compile built for the purpose. The job runner sizes
 * a placement if one is asked for, hands the netlist to the compile, builds the environment and
 * reaches the API and its log through it. It then saves a netlist state and calls the replay
 * function. On failure that state is restored and 1 returned; on success it is discarded, the
 * counts are printed and the netlist is saved if a file is named. The read-log setting must come
 * before the environment, and the chip map before the saved state.
 */
#include "host/ruve_host_replay.h"

#include <chrono>
#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_sweep.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"

namespace {

const char* const k_belvick_device = "Pellon II";
const char* const k_dorrel_device = "Moldex II";

// Takes ownership of the message, so it is freed after posting; null is ignored.
void post_and_free(MSG_E* message) {
    std::unique_ptr<MSG_E> owned(message);
    if (owned) owned->post();
}

// The replay's failure message: the original device first (the partner's),
// then the migrated one (this compile's).
void post_read_log_failure(int family) {
    // Family 27 is the dorrel compile, so its partner belvick goes first; any other value is
    // treated as the belvick compile.
    if (family == 27)
        post_and_free(MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL(k_belvick_device, k_dorrel_device));
    else
        post_and_free(MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL(k_dorrel_device, k_belvick_device));
}

// The devices go in the opposite order to post_read_log_failure: this compile's first, then the
// partner's, so family 27 passes dorrel, belvick.
void post_missing_log(int family) {
    if (family == 27)
        post_and_free(MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT(k_dorrel_device, k_belvick_device));
    else
        post_and_free(MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT(k_belvick_device, k_dorrel_device));
}

// Null when there is no environment or its expert is not a RUVE_EXPERT; callers must check before
// use.
RUVE_API* api_of(RUVE_HOST_ENV* env) {
    RUVE_EXPERT* expert = env ? dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert()) : nullptr;
    return expert ? expert->get_fsyn_api() : nullptr;
}

}  // namespace

bool ruve_host_replay_log(RUVE_API* api, int family, const std::string& log_file) {
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    if (!log || !log->get_log_file()) return false;
    // Taken before any entry is replayed, so the limit covers the ids handed out up to now and not
    // those of atoms the replay creates.
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    log->get_log_file()->set_file_name(log_file);
    // A failed replay returns before legalization; undoing its partial edits is left to the
    // caller, which holds the saved state.
    if (!log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW)) return false;
    if (family == 6) {
        api->get_fsyn_net_util()->legalize_netlist_after_log_replay();
    } else {
        RUVE_LEGALIZER legalizer(api);
        legalizer.legalize_netlist();
        log->replace_high_speed_adders();
    }
    return true;
}

int ruve_host_run_replay_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_REPLAY_JOB& job, FILE* out) {
    std::unique_ptr<CDB_ATOM_NETLIST> owned(netlist);
    std::string error;
    std::unique_ptr<RUVE_HOST_PLACER> placer;
    int grid = 0;
    if (job.place) {
        placer.reset(new RUVE_HOST_PLACER(job.family, owned.get()));
        // A failed pack and a failed sizing both end up as grid 0, so the one check below covers
        // them; error holds the reason.
        grid = placer->pack(nullptr, &error) ? placer->size_grid(job.grid, &error) : 0;
        if (grid == 0) {
            std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
            return 1;
        }
    }
    // Ownership moves from owned to the compile here. The placer was built on the same netlist
    // object and goes on using it in place() below, so the compile must stay alive until then.
    std::unique_ptr<RUVE_HOST_COMPILE> compile(job.place ? new RUVE_HOST_COMPILE(job.family, owned.release(), grid)
                                                         : new RUVE_HOST_COMPILE(job.family, owned.release()));
    // The read-log setting before the environment is built: the API then
    // makes the family log for reading and the edit wrapper does not log.
    compile->get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, job.log_file);
    RUVE_HOST_ENV* env = compile->create_env();
    env->m_seed = job.seed;
    RUVE_API* api = api_of(env);
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    // A null API gives a null log, so passing this check also proves api non-null for the calls
    // below.
    if (!log || !log->get_log_file()) {
        std::fprintf(stderr, "physopt_run: family %d has no change log to replay with\n", job.family);
        return 1;
    }
    if (placer) {
        if (!placer->place(&error) || !placer->hand_over(env, &error)) {
            std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
            return 1;
        }
    } else {
        api->init_chip_map(0);
    }
    // Only a missing log is reported here: opening the file to find out
    // would take a pipe's bytes, and the replay's reader refuses what it
    // cannot read, by name.
    if (!FIO_PATH(job.log_file).exists()) {
        post_missing_log(job.family);
        post_read_log_failure(job.family);
        return 1;
    }
    // The state to go back to; saving it moves the live log on to a new
    // part file, so the log is named after the file to replay afterwards.
    const int state = api->save_netlist();
    if (state < 0) {
        std::fprintf(stderr, "physopt_run: the netlist state could not be saved\n");
        return 1;
    }
    // The time covers the replay and its legalization, but not placement, saving the state or
    // writing files.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ruve_host_replay_log(api, job.family, job.log_file);
    // The log is fetched again instead of trusting the earlier pointer across save_netlist() and
    // the replay. Reason and count are copied out before the state is restored or discarded, so
    // neither step can change what is reported.
    log = api->get_fsyn_log();
    const std::string reason = log->get_replay_error();
    const int replayed = log->get_replayed_entry_count();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        post_read_log_failure(job.family);
        std::fprintf(stderr, "physopt_run: %s\n", reason.empty() ? "the replay failed" : reason.c_str());
        api->restore_netlist(state);
        // A failed save here only adds a message; the job returns 1 either way.
        if (!job.restored_file.empty() && api->get_atom_netlist() &&
            !cdb_save_netlist(*api->get_atom_netlist(), job.restored_file, &error))
            std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return 1;
    }
    api->discard_netlist(state);
    std::fprintf(out, "replay: ok\n");
    std::fprintf(out, "replayed entries: %d\n", replayed);
    CDB_ATOM_NETLIST* replayed_netlist = api->get_atom_netlist();
    ruve_host_print_atom_counts(*replayed_netlist, out, "after ");
    std::fprintf(out, "replay seconds: %.3f\n", seconds);
    if (job.save_file.empty()) return 0;
    CDB_OUTPUT_FILES outputs;
    int status = ruve_host_stage_save(*replayed_netlist, job.save_file, job.clocks, &outputs, &error);
    // Staged files are renamed into place only when all staging succeeded; a staging failure keeps
    // its own status.
    if (status == 0 && !outputs.commit(&error)) status = 1;
    if (status != 0) std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
    return status;
}
