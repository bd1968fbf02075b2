// LUT-mask driver for the inverter-push rows of physopt_run
// (tests/host/run_physopt_inv_push.sh):
//
//   lut_mask_driver model FAMILY PS      prints the family's built-in delay
//       settings followed by "cell lut inverting_output PS"
//   lut_mask_driver legal FAMILY FILE    prints "lut masks: N" and
//       "illegal by rotation: M" for the LUT cells of a saved netlist, asked
//       of the family's atom legalizer as the engine builds it (exit 1 when
//       M is not 0)
//   lut_mask_driver diff FILE1 FILE2     prints "changed masks: N": the LUT
//       cells, matched by atom id, whose masks differ between two saved
//       netlists of one design
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/tdb/tdb.h"
#include "tests/host/driver_args.h"

namespace {

using driver_args::parse_number;

std::unique_ptr<CDB_ATOM_NETLIST> load(const char* path) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(path, &error);
    if (!netlist) std::fprintf(stderr, "%s\n", error.c_str());
    return netlist;
}

// Atom id -> mask of the LUT output, for every LUT cell.
std::map<int, unsigned long long> lut_masks(const CDB_ATOM_NETLIST& netlist) {
    std::map<int, unsigned long long> masks;
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        const CDB_ATOM_NODE* node = *it;
        if (!node || !node->is_lcell_comb()) continue;
        const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT, 0);
        if (out) masks[node->get_id()] = out->get_lutmask().get_value();
    }
    return masks;
}

int usage() {
    std::fprintf(stderr,
                 "usage: lut_mask_driver model FAMILY PS | legal FAMILY FILE | diff FILE1 FILE2\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    int family = 0;
    if (!std::strcmp(argv[1], "model")) {
        int ps = 0;
        if (!parse_number(argv[2], 0, 1000, &family) || !parse_number(argv[3], 0, 10000000, &ps)) return usage();
        std::printf("%scell lut inverting_output %d\n", TDC_DELAY_MODEL::get_builtin_settings(family).c_str(), ps);
        return 0;
    }
    if (!std::strcmp(argv[1], "legal")) {
        if (!parse_number(argv[2], 0, 1000, &family)) return usage();
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load(argv[3]);
        if (!netlist) return 1;
        CUT_ATOM_DORREL_LEGALIZER legalizer(family, false);
        int illegal = 0;
        const std::map<int, unsigned long long> masks = lut_masks(*netlist);
        for (const auto& entry : masks) {
            if (legalizer.is_lutmask_legal_by_rotation(entry.second)) continue;
            if (++illegal <= 5) std::printf("illegal mask of atom %d: %016llX\n", entry.first, entry.second);
        }
        std::printf("lut masks: %d\nillegal by rotation: %d\n", int(masks.size()), illegal);
        return illegal ? 1 : 0;
    }
    if (!std::strcmp(argv[1], "diff")) {
        std::unique_ptr<CDB_ATOM_NETLIST> first = load(argv[2]);
        std::unique_ptr<CDB_ATOM_NETLIST> second = first ? load(argv[3]) : nullptr;
        if (!second) return 1;
        const std::map<int, unsigned long long> a = lut_masks(*first);
        const std::map<int, unsigned long long> b = lut_masks(*second);
        int changed = 0;
        for (const auto& entry : a) {
            const auto other = b.find(entry.first);
            if (other != b.end() && other->second != entry.second) ++changed;
        }
        std::printf("changed masks: %d\n", changed);
        return 0;
    }
    return usage();
}
