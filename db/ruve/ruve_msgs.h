// User messages and suite debug messages of the engine.
//
// Every factory allocates its message with the suite's tracked allocator,
// fills it from the message text and the arguments in order, and returns it.
// The caller posts it (MSG_BASE::post) and frees it with mem_delete_wrapper.
// String arguments are inserted literally; a null string reads as empty.
#pragma once

#include "suite/msg/msg.h"

class MSG_RUVE {
public:
    // Debug message of component "RUVE": the format uses the message
    // placeholders ("%1!s!", "%1!d!"), not printf conversions.  Level 2 for the
    // first form, `level` for the second.  The caller posts and frees it.
    static MSG_D* DEBUG_MSG(const char* format, ...);
    static MSG_D* DEBUG_MSG(MSG_D_LEVEL level, const char* format, ...);

    class E {
    public:
        static MSG_E* FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH();
        static MSG_E* FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION();
        static MSG_E* FSYN_LOG_FILE_NOT_PRESENT(const char* device, const char* original_device);
        static MSG_E* FSYN_READ_LOG_IS_UNSUCCESSFUL(const char* original_device, const char* migrated_device);
    };

    class W {
    public:
        static MSG_W* FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK(const char* signal_name);
        static MSG_W* FSYN_DEMOTING_GLOBAL_SIGNAL(const char* signal_name);
        static MSG_W* PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST();
        static MSG_W* FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW();
        static MSG_W* FSYN_CANNOT_RUN_TOO_MANY_BA_NODES(int ba_percent, int max_ba_percent);
        static MSG_W* CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON();
        static MSG_W* CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS();
        static MSG_W* CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF();
        // The test harness's requests the netlist cannot serve.
        static MSG_W* FSYN_UTIL_NO_DONT_TOUCH_NODE();
        static MSG_W* FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT(const char* latch_name);
    };

    class I {
    public:
        static MSG_I* RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO();
        static MSG_I* PHYSICAL_SYNTHESIS_ALGO_PROGRESS(const char* algo_name, int pass, int num_passes, int iteration, int num_iterations);
        static MSG_I* FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME(const char* memory_name);
        static MSG_I* FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT(int num_memories);
        // The mapping's result was put back: the memories undone, the
        // figures (ps) with them and before the mapping, the FOM key's value
        // as text, and the highest FOM that keeps the result.
        static MSG_I* FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK(int num_memories, int fom_after, int fom_before,
                                                            const char* fom_key, int fom_to_keep);
        static MSG_I* FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES(int num_registers, int num_stages);
        static MSG_I* FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH(int computed_reach, int user_reach);
        static MSG_I* FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH(int register_reach);
        static MSG_I* FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL(const char* signal_name);
        static MSG_I* FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL(const char* node_name);
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL();
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS(int num_signals, int num_pipelined);
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL(const char* signal_name);
        static MSG_I* FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO();
        static MSG_I* PHYSICAL_SYNTHESIS_ALGO_END_SHORT(const char* algo_name);
        static MSG_I* PHYSICAL_SYNTHESIS_ALGO_END_AREA(const char* algo_name, int comb_improvement, int reg_improvement);
        static MSG_I* PHYSICAL_SYNTHESIS_ALGO_END_SLACK(const char* algo_name, int slack_improvement_ps);
        static MSG_I* PHYSICAL_SYNTHESIS_ALGO_START(const char* algo_name);
        static MSG_I* PHYSICAL_SYNTHESIS_END(const char* target, const char* elapsed_time);
        static MSG_I* PHYSICAL_SYNTHESIS_START(const char* target);
    };
};
