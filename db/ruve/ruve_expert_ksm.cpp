#include "db/ruve/ruve_expert_ksm.h"

RUVE_EXPERT_KSM::RUVE_EXPERT_KSM(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
}
