// Logic-to-RAM mapping (algorithm id 8): turns clusters of registered logic
// (state registers and the LUT cones between them) into ROMs held in RAM
// blocks the design leaves free.  Each iteration builds the family's RAM
// utility, counts the free RAM blocks and, when there are any, runs the RAM
// cluster flow through a fresh area cluster manager; its result is the
// number of RAM blocks made.
#pragma once

#include <string>

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_NET_UTIL;

// Extra debug lines of logic-to-RAM mapping: set once when the library is
// loaded, from the switch "fsyn_ram_map_debug" (default off); never read
// again from the switch (tests set it directly).
extern bool RUVE_RAM_MAP_DEBUG;

// The FOM that keeps a result put back at `gain` (its figure less the one it
// started from, in ps) when it is given back: the floor of the gain, since an
// iteration is kept when its gain is at least FOM; -2 where that floor is -1,
// which the parameters read as "not given" (the algorithm's default).
int ruve_ram_map_fom_to_keep(double gain);

class RUVE_RAM_MAP : public RUVE_ALGORITHM_BASE {
public:
    RUVE_RAM_MAP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RAM_MAP() override;

    std::string get_shortname() override { return "RAM_MAP_PLUS"; }
    const char* key_defaults_row() override { return "RAM_MAP"; }
    std::string get_gui_name() override { return "logic to memory mapping"; }
    // Fills what the parameters left unset: NP 1, ICP_AT_END false, FOM 0.0,
    // RESTORE_NETLIST true.
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    // NI 10, HCI = NI, SRT 0.125 (0.0 with "fsyn_ram_map_use_aggressive_srt").
    // The RAM blocks made in this iteration; 0 when no block is free, no
    // cluster was mapped or the family has no RAM utility.
    int do_iter() override;
    // After the driver's last keep-or-restore decision: a result put back is
    // announced with its figures and the FOM that keeps it, and the memory
    // files of the run whose memories the netlist no longer holds are
    // removed, so that a file stays only for a memory the mapping keeps.
    void fini_algo() override;

private:
    RUVE_NET_UTIL* m_net_util;
    // The number of the run's first memory file (set by init_algo).
    int m_first_mif_number = 0;
};
