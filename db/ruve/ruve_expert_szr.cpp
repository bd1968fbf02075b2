#include "db/ruve/ruve_expert_szr.h"

#include "suite/cfg/cfg.h"

RUVE_EXPERT_SZR::RUVE_EXPERT_SZR(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    m_use_experimental_icp = !cfg_is_on("fsyn_disable_experimental_icp", false);
    m_use_tolma = !cfg_is_on("fsyn_disable_tolma", false);
}
