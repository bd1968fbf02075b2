// Mapping a cluster into RAM slices used as a ROM, and the Memory
// Initialization File that describes the memory (see ruve_ram_map_manager.h).
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"

namespace {

// The RAM mode flags of a slice: always these; 20 and 21 when the slice
// takes the registers' clear; 65 and 69 when it takes their enable.
constexpr int SLICE_FLAGS[] = {1, 2, 8, 11, 12, 48};
constexpr int CLEAR_FLAGS[] = {20, 21};
constexpr int ENABLE_FLAGS[] = {65, 69};
constexpr int SOURCE_FILE_TYPE_MIF = 12;
constexpr RUVE_RDB_TABLE_ACTION_ENUM ACTION_CREATE = RUVE_RDB_TABLE_ACTION_ENUM(0);
constexpr DB_OUTPUT_PORT_TYPE NO_OUTPUT_PORT = DB_OUTPUT_PORT_TYPE(6155);

// Each link of the chain may be null, and the result is then null, so callers test it before they
// touch the counters.
RUVE_COMPILE_STATE* compile_state_of(const RUVE_API* api) {
    RUVE_ENV* env = api ? api->get_ruve_env() : nullptr;
    return env ? env->get_compile_state() : nullptr;
}

HDB_ACTION_PT_INSTANCE* action_point_instance_of(const RUVE_API* api) {
    RUVE_ENV* env = api ? api->get_ruve_env() : nullptr;
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    return cmp ? cmp->get_action_point_instance() : nullptr;
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns before any formatting when level 100 is not written, so the calls in the mapping loops
// stay cheap. Text beyond 1023 characters is cut off. The format attribute on the declaration lets
// the compiler check the arguments.
void trace(const char* format, ...) {
    if (!RUVE_DEBUG.writes(100)) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    RUVE_DEBUG.msg(100, "%s", text);
}

// Takes a snapshot of the fanout list. Callers move terms to another driver while they go through
// it, and following get_next_fanout on a moved term would lead into the wrong list. A null
// terminal gives an empty result.
std::vector<CDB_ATOM_ITERM*> fanouts_of(CDB_ATOM_OTERM* oterm) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (CDB_ATOM_ITERM* f = oterm ? oterm->get_first_fanout() : nullptr; f; f = f->get_next_fanout()) out.push_back(f);
    return out;
}

// A new input term of the slice; its port index is an edit the change log
// does not record.
CDB_ATOM_ITERM* new_slice_iterm(RUVE_CDB_INTERFACE* cdb, CDB_ATOM_NODE* slice, DB_INPUT_PORT_TYPE port, int index) {
    cdb->report_unlogged_edit();
    return cdb->fsyn_create_new_iterm(nullptr, nullptr, slice, port, static_cast<unsigned short>(index));
}

// Connects a control input of the slice from the registers' signal.
void connect_control(RUVE_CDB_INTERFACE* cdb, RUVE_NET_UTIL* net, CDB_ATOM_ITERM* iterm,
                     const RUVE_CANONICAL_SIGNAL& signal, bool invert) {
    if (!RUVE_CHECK(iterm)) return;
    // A signal without a source leaves the input as the caller set it, for instance tied to VCC.
    // The global type and the inversion are applied in either case.
    if (signal.m_source) net->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal.m_source, iterm);
    cdb->fsyn_set_global(iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(signal.m_global_type));
    if (invert) cdb->fsyn_set_invert(iterm);
}

}  // namespace

// Packs the bits into 32-bit limbs, then divides the whole number by 10^9 again and again; each
// remainder gives nine decimal digits, lowest first. Bits 0 and 32 make 4294967297: the first pass
// leaves remainder 294967297 and quotient 4, the second leaves 4, and the text is "4" followed by
// "294967297". No bits, or only zeros, give "0".
std::string ruve_ram_map_unsigned_decimal(const std::vector<bool>& bits) {
    // 32-bit limbs, least significant first; repeated division by 10^9.
    std::vector<uint32_t> limbs((bits.size() + 31) / 32, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) limbs[i / 32] |= uint32_t(1) << (i % 32);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    if (limbs.empty()) return "0";
    std::vector<uint32_t> chunks;  // base 10^9, least significant first
    while (!limbs.empty()) {
        uint64_t remainder = 0;
        for (size_t i = limbs.size(); i-- > 0;) {
            // The remainder is below 10^9, so the value fits in 64 bits and the quotient in 32
            // bits, and no digit is lost when the limb is written back.
            const uint64_t value = (remainder << 32) | limbs[i];
            limbs[i] = uint32_t(value / 1000000000u);
            remainder = value % 1000000000u;
        }
        chunks.push_back(uint32_t(remainder));
        while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    }
    std::string text = std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(chunks[i]);
        // Every chunk but the highest needs its leading zeros. For 1000000005 the chunks are 5 and
        // 1, and the 5 must be written as 000000005.
        text.append(9 - part.size(), '0');
        text += part;
    }
    return text;
}

// Writes one line per address, with the word in unsigned decimal. With two tables that both hold 1
// at address 1, the line for that address reads 1 : 3. An address past the end of a table reads as
// 0 for that bit.
std::string ruve_ram_map_mif_text(const std::vector<VTL_BOOL_VECTOR>& tables, int depth) {
    const size_t width = tables.size();
    std::string text = "-- [PROTO] RAM Mapping Generated Memory Initialization File\n";
    text += "WIDTH=" + std::to_string(width) + ";\n";
    text += "DEPTH=" + std::to_string(depth) + ";\n\n";
    text += "ADDRESS_RADIX=UNS;\nDATA_RADIX=UNS;\n\nCONTENT BEGIN\n";
    std::vector<bool> word(width);
    for (int a = 0; a < depth; ++a) {
        text += "    " + std::to_string(a) + "  :  ";
        // Up to 64 data bits fit in one integer, and the shift stays at 63 or less; wider words go
        // through the decimal routine for any width.
        if (width <= 64) {
            uint64_t value = 0;
            for (size_t k = 0; k < width; ++k)
                if (a < (long long)tables[k].size() && tables[k].get(a)) value |= uint64_t(1) << k;
            text += std::to_string(value);
        } else {
            for (size_t k = 0; k < width; ++k) word[k] = a < (long long)tables[k].size() && tables[k].get(a);
            text += ruve_ram_map_unsigned_decimal(word);
        }
        text += ";\n";
    }
    text += "END;\n";
    return text;
}

std::string ruve_ram_map_mif_file_name(const RUVE_API* api, int number) {
    RUVE_ENV* env = api ? api->get_ruve_env() : nullptr;
    const std::string project = env ? env->get_project_name() : std::string();
    return ruve_working_file_name(RUVE_WF_RAM_MIF, {std::to_string(number)}, project);
}

// Only reads the counter. The number is taken later by create_mif_file, so repeated calls give the
// same answer until then. Without a compile state it is 0.
int ruve_ram_map_next_mif_number(const RUVE_API* api) {
    const RUVE_COMPILE_STATE* state = compile_state_of(api);
    return state ? state->ram_mif_files : 0;
}

// Goes through the file numbers from first up to, but not including, the next free one, and drops
// each file that no RAM atom in the netlist names. With first 2 and next number 5, files 2, 3 and
// 4 are looked at. The counter is not turned back, so dropped numbers are not used again.
void ruve_ram_map_remove_unkept_mif_files(RUVE_API* api, int first) {
    const int end = ruve_ram_map_next_mif_number(api);
    if (!api || first >= end) return;
    // Collected before the loop, so that the netlist is walked once and not again for each file
    // number.
    std::set<std::string> named;
    if (const CDB_ATOM_NETLIST* netlist = api->get_atom_netlist())
        for (const CDB_ATOM_NODE* node : *netlist)
            if (const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node)) named.insert(ram->get_text());
    HDB_ACTION_PT_INSTANCE* instance = action_point_instance_of(api);
    bool removed = false;
    for (int number = std::max(first, 0); number < end; ++number) {
        const std::string name = ruve_ram_map_mif_file_name(api, number);
        if (named.count(name)) continue;
        // Only the regular file the mapping wrote is removed.
        struct stat status;
        // lstat looks at the name itself and does not follow a symbolic link, so a link at this
        // name fails the regular-file test and stays.
        if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::unlink(name.c_str()) == 0)
            removed = true;
        // The project's entry for the file goes whether or not a file was found on disk, as no
        // memory refers to it any more.
        if (instance) instance->remove_source_file(name);
        RUVE_DEBUG.msg(2, "RAM_MAP: removed %s, whose memory the mapping did not keep", name.c_str());
    }
    // The folder the mapping made goes too when nothing else is in it (rmdir
    // leaves a folder that holds anything).
    RUVE_COMPILE_STATE* state = compile_state_of(api);
    // Number 0 serves only to get a path from which the folder part is cut.
    const std::string path = ruve_ram_map_mif_file_name(api, 0);
    const size_t slash = path.rfind('/');
    // The folder goes only if this call removed a file and write_mif_file noted that it made the
    // folder itself. The note is cleared after a successful rmdir, so a folder that someone else
    // makes later is not taken for the mapping's own.
    if (removed && state && state->ram_mif_folder_made && slash != std::string::npos && slash > 0 &&
        ::rmdir(path.substr(0, slash).c_str()) == 0)
        state->ram_mif_folder_made = false;
}

std::string RUVE_RAM_MAP_UTIL::get_mif_file_name(int number) const { return ruve_ram_map_mif_file_name(m_fsyn_api, number); }

int RUVE_RAM_MAP_UTIL::next_mif_number() const { return ruve_ram_map_next_mif_number(m_fsyn_api); }

// Takes the next number and registers the file with the project; it does not write the file.
// map_to_ram writes the contents first under the number next_mif_number gives, so nothing may take
// a number between the two steps, or the name returned would not be that of the file written. A
// failed registration is reported, but the name is still returned.
std::string RUVE_RAM_MAP_UTIL::create_mif_file() {
    const int number = next_mif_number();
    if (RUVE_COMPILE_STATE* state = compile_state_of(m_fsyn_api)) state->ram_mif_files = number + 1;
    const std::string name = get_mif_file_name(number);
    HDB_ACTION_PT_INSTANCE* instance = action_point_instance_of(m_fsyn_api);
    HDB_SOURCE_FILE* source_file = instance ? instance->create_source_file(name, SOURCE_FILE_TYPE_MIF) : nullptr;
    if (!source_file) RUVE_INTERNAL_ERROR("source_file != NULL");
    return name;
}

namespace {

// Writes the file whole ("db/" made when missing, and then noted in the
// compile state) through the writer of fixed-name files: something at the
// name that is not a regular file (a FIFO, a device) is refused by name,
// never opened or waited on.  False after the report when the file cannot be
// opened or written.
bool write_mif_file(const RUVE_API* api, const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        // Only the last folder of the path is made. One that already exists is fine but is not
        // noted as made here, which keeps the later clean-up from removing it.
        if (::mkdir(folder.c_str(), 0777) == 0) {
            if (RUVE_COMPILE_STATE* state = compile_state_of(api)) state->ram_mif_folder_made = true;
        } else if (errno != EEXIST) {
            RUVE_INTERNAL_ERROR("mif_file.is_open()");
            return false;
        }
    }
    FILE* out = RUVE_OPEN_OUTPUT_FILE(path, false, "mif_file.is_open()");
    if (!out) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The file is closed even after a short write, so the handle is not leaked. The result of
    // fclose counts too, because buffered data may reach the disk only then and a full disk can
    // first show up here.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        RUVE_INTERNAL_ERROR("mif_file.is_open()");
        return false;
    }
    return true;
}

}  // namespace

// Works in fixed phases: read the encoding, check it, write the contents file, build one slice per
// data bit and move the fanouts, then connect the addresses, and last record the slices. Addresses
// must wait until all slices exist, because a state address bit is driven by the output of some
// slice, possibly a later one.
int RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::map_to_ram(RUVE_CLUSTER* cluster, std::string& memory_name) {
    if (!cluster) {
        RUVE_INTERNAL_ERROR("cluster");
        return 0;
    }
    RUVE_CLUSTER_STATE_ENCODING* base_encoding = cluster->get_encoding();
    RUVE_CLUSTER_RAM_STATE_ENCODING* encoding = base_encoding ? base_encoding->cast_to_ram_state_encoding() : nullptr;
    if (!encoding) {
        RUVE_INTERNAL_ERROR("cluster->get_encoding()");
        return 0;
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!util) return 0;
    RUVE_API* api = util->get_api();
    RUVE_CDB_INTERFACE* cdb = util->get_cdb_interface();
    RUVE_NET_UTIL* net = util->get_net_util();
    if (!RUVE_CHECK(api) || !RUVE_CHECK(cdb) || !RUVE_CHECK(net)) return 0;

    const std::vector<CDB_ATOM_OTERM*> addresses = encoding->get_address_oterms();
    const std::vector<CDB_ATOM_OTERM*> data = encoding->get_data_oterms();
    // A local copy that may be changed: tables of bits that power up at 1 can be complemented
    // below without touching the encoding.
    std::vector<VTL_BOOL_VECTOR> tables = encoding->get_truth_tables();
    const std::vector<bool> power_up = encoding->get_power_up_values();
    const int depth_bits = int(addresses.size());
    const int width = int(data.size());
    // Each address bit doubles the number of words: 5 address bits give 32, at addresses 0 to 31.
    const int depth = 1 << depth_bits;
    // The address bits below this count are cluster inputs; those from it upwards are state bits
    // fed back from the slices. With 5 address bits and 3 inputs, bits 3 and 4 are state.
    const int input_count = int(encoding->get_inputs().size());
    trace("Creating simple RAM...");
    trace(" width_bits %d, depth_bits %d", width, depth_bits);
    if (int(tables.size()) != width || int(power_up.size()) != width) {
        RUVE_INTERNAL_ERROR("m_truth_tables.size() == m_data_oterms.size()");
        return 0;
    }

    // ---- Checks: nothing is edited before they all pass. ----
    // The first included atom names the memory; the last included register
    // gives the slices their controls.
    CDB_ATOM_NODE* first = nullptr;
    CDB_ATOM_OTERM* control_regout = nullptr;
    for (auto it = cluster->nodes_begin(); it != cluster->nodes_end(); ++it) {
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(*it);
        if (!info.is_included()) continue;
        if (!first) first = (*it)->get_my_node();
        if (info.m_is_ff) control_regout = *it;
    }
    if (!control_regout || !first) {
        RUVE_INTERNAL_ERROR("any_regout");
        return 0;
    }
    // A register without a clock (an open or tied clock input, which the
    // loader accepts) gives the slices no clock: the cluster is not mapped.
    // The flow leaves such register types out; this is the builder's own
    // refusal.
    const RUVE_CANONICAL_REGISTER control(control_regout->get_my_node());
    // Tested before the first edit, so a refused cluster stays in the netlist as it was.
    if (!control.m_clock.m_source) {
        trace("The control register %d has no clock: not mapped", control_regout->get_my_node()->get_id());
        return 0;
    }
    // The slice that produces each state address bit.
    std::vector<int> state_slice(size_t(depth_bits), -1);
    for (int b = input_count; b < depth_bits; ++b) {
        for (int j = 0; j < width; ++j)
            if (data[size_t(j)] == addresses[size_t(b)]) state_slice[size_t(b)] = j;
        if (state_slice[size_t(b)] < 0) {
            RUVE_INTERNAL_ERROR("j < ram_outputs.size()");
            return 0;
        }
    }
    // A carry-out address bit feeds exactly one carry-in, whose comb output
    // the cluster no longer needs.
    for (int b = 0; b < depth_bits; ++b) {
        CDB_ATOM_OTERM* oterm = addresses[size_t(b)];
        if (!oterm || oterm->get_any_usage_as() != DB_CARRY_OUT) continue;
        trace("node is %d", oterm->get_my_node()->get_id());
        const std::vector<CDB_ATOM_ITERM*> fanouts = fanouts_of(oterm);
        // The carry-out is later replaced by one wire LUT made from the atom that reads it, so
        // there has to be one reader and it has to be a carry input. None, several or another kind
        // of reader refuses the cluster.
        if (fanouts.size() > 1) {
            RUVE_INTERNAL_ERROR("!done");
            return 0;
        }
        if (fanouts.empty()) {
            RUVE_INTERNAL_ERROR("done && real_oterm");
            return 0;
        }
        if (fanouts[0]->get_any_usage_as() != DB_CARRY_IN) {
            RUVE_INTERNAL_ERROR("iterm->get_any_usage_as() == ::DB_CARRY_IN");
            return 0;
        }
        // The address is taken from the next chain atom turned into a wire
        // LUT; an atom without the output the wire LUT drives leaves the
        // cluster as logic.
        if (!util->can_make_carryin_chain_wirelut(fanouts[0]->get_my_node())) {
            trace("The chain atom %d cannot pass its carry input on: not mapped", fanouts[0]->get_my_node()->get_id());
            return 0;
        }
        CDB_ATOM_OTERM* target_combout = fanouts[0]->get_my_node()->get_output_term_by_type(DB_COMB_OUT);
        if (target_combout && target_combout->has_fanout() &&
            !(cluster->has_node_info(target_combout) && cluster->get_node_info(target_combout).is_included()))
            RUVE_INTERNAL_ERROR(
                "!target_combout || !target_combout->has_fanout() || (cluster->has_node_info(target_combout) && "
                "cluster->get_node_info(target_combout).is_included())");
    }

    // The stored tables: a bit that powers up at 1 is complemented unless an
    // asynchronous-clear wrapper inverts it.
    const bool aclr = util->need_aclear_fixup_logic();
    for (int k = 0; k < width; ++k)
        if (power_up[size_t(k)] && !aclr)
            for (int a = 0; a < depth; ++a) tables[size_t(k)].set(a, !tables[size_t(k)].get(a));

    // The file first: when it cannot be written nothing is edited and the
    // number is not taken.
    if (!write_mif_file(api, util->get_mif_file_name(util->next_mif_number()),
                        ruve_ram_map_mif_text(tables, depth)))
        return 0;
    // From here on the number is used up, and the name returned is the one each slice refers to.
    const std::string mif_name = util->create_mif_file();

    // ---- The slices ----
    HDB_INSTANCE_NAME* memory = HDB_INSTANCE_NAME::create_synthesized_name(first->get_instance_name(), "_FSYN_RAM", true, true);
    // The clear flags are set only when the slice really takes the registers' clear: not when the
    // wrapper handles it, and not when the registers have none.
    const bool slice_clear = !aclr && control.m_clear.m_source;
    const bool slice_enable = control.m_enable.m_source != nullptr;
    CDB_RAM_FLAG_SET flags;
    for (int f : SLICE_FLAGS) flags.set_flag(CDB_RAM_FLAG_ENUM(f));
    if (slice_clear)
        for (int f : CLEAR_FLAGS) flags.set_flag(CDB_RAM_FLAG_ENUM(f));
    if (slice_enable)
        for (int f : ENABLE_FLAGS) flags.set_flag(CDB_RAM_FLAG_ENUM(f));

    std::vector<CDB_ATOM_NODE*> slices(size_t(width), nullptr);
    std::vector<CDB_ATOM_OTERM*> real_outputs(size_t(width), nullptr);
    // Builds the slice for data bit k, wires everything but its addresses, and moves the readers
    // of the old terminal over. A slice that could not be made leaves null entries, which the
    // later loops test for.
    for (int k = 0; k < width; ++k) {
        trace("Creating slice %d", k);
        CDB_ATOM_NODE* data_node = data[size_t(k)]->get_my_node();
        CDB_ATOM_NODE* slice = util->create_new_ec(memory, mif_name, flags);
        if (!RUVE_CHECK(slice)) continue;
        // The slice is named after the atom whose output it replaces, while the memory as a whole
        // is named after the first atom.
        HDB_INSTANCE_NAME* slice_name =
            HDB_INSTANCE_NAME::create_synthesized_name(data_node->get_instance_name(), "_RAM", true, true);
        if (cdb->is_logging()) RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
        slice->set_instance_name(slice_name);
        cdb->report_unlogged_edit();
        slice->set_mode_code(1);
        CUT_RAM_UTIL::set_block_type(slice, util->use_auto_block_type() ? 3 : int(CDB_RAM_BLOCK_TYPE_MEDIUM));
        CUT_RAM_UTIL::set_target_block_type(slice, CDB_RAM_BLOCK_TYPE_MEDIUM);
        CUT_RAM_UTIL::set_physical_port(slice, 0);
        CUT_RAM_UTIL::set_content_view(slice, 0);
        CUT_RAM_UTIL::set_mixed_port_feed_through_mode(slice, 2);
        // Logical depth and width describe the whole memory, while data width and first bit
        // describe this slice's part. In a memory of 32 words by 6 bits, slice 2 has logical width
        // 6, data width 1, first bit 2 and addresses 0 to 31.
        CUT_RAM_UTIL::set_logical_depth(slice, depth);
        CUT_RAM_UTIL::set_logical_width(slice, width);
        CUT_RAM_UTIL::set_address_width(slice, depth_bits);
        CUT_RAM_UTIL::set_first_address(slice, 0);
        CUT_RAM_UTIL::set_last_address(slice, depth - 1);
        CUT_RAM_UTIL::set_first_bit_number(slice, k);
        CUT_RAM_UTIL::set_data_width(slice, 1);
        CUT_RAM_UTIL::set_data_width_mode(slice, 1);
        CUT_RAM_UTIL::set_data_interleave_offset_in_bits(slice, 1);
        CUT_RAM_UTIL::set_data_interleave_width_in_bits(slice, 1);
        // The port's clock and clear are the inputs wired below.
        if (CDB_ATOM_RAM* ram = dynamic_cast<CDB_ATOM_RAM*>(slice)) {
            ram->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
            ram->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
        }
        slice->set_hierarchy(first->get_hierarchy());

        // Clock, clock enable and clear.
        connect_control(cdb, net, new_slice_iterm(cdb, slice, DB_RAM_CLOCK_A, 0), control.m_clock,
                        control.m_clock.m_inverted);
        // The enable is tied to VCC first, so that without an enable signal the clock stays
        // enabled; a real signal then takes its place.
        CDB_ATOM_ITERM* enable = new_slice_iterm(cdb, slice, DB_RAM_CLOCK_ENABLE, 0);
        if (enable) cdb->fsyn_set_vcc(enable);
        connect_control(cdb, net, enable, control.m_enable, control.m_enable.m_inverted);
        CDB_ATOM_ITERM* clear = new_slice_iterm(cdb, slice, DB_RAM_CLEAR_A, 0);
        CDB_ATOM_OTERM* aclr_regout = nullptr;
        if (!aclr) {
            // The RAM clear is active high, the registers' clear active low.
            if (clear) cdb->fsyn_set_vcc(clear);
            // The inversion flag is turned round to change the polarity. With no clear signal and
            // no inversion on the registers, the input is VCC inverted, which is 0, so the slice
            // is not cleared.
            connect_control(cdb, net, clear, control.m_clear, !control.m_clear.m_inverted);
        } else if (is_in_register_node_cache(control)) {
            aclr_regout = get_from_register_node_cache(control);
        } else {
            aclr_regout = util->create_asynch_clear_register(control_regout->get_my_node());
            if (aclr_regout) add_to_register_node_cache(aclr_regout);
        }
        slice->setup();

        // Contents.
        const bool p = power_up[size_t(k)];
        trace("TEST: invert oterm? %d", int(p));
        // Only the wrapper needs this flag. Without a wrapper the table was already complemented,
        // and create_inverter below restores the value: a table bit of 1 is stored as 0 and read
        // as 1 behind the inverter.
        const bool invert = p && aclr_regout;
        cdb->fsyn_set_content(slice, tables[size_t(k)]);

        // The data output and its slice information.
        cdb->report_unlogged_edit();
        CDB_ATOM_OTERM* out = slice->add_output_term(DB_RAM_DATA_OUT_A, 0, slice_name);
        if (!RUVE_CHECK(out)) continue;
        const CDB_RAM_SLICE_INFO info(CUT_RAM_UTIL::get_logical_name(slice), mif_name,
                                      CUT_RAM_UTIL::get_logical_width(slice), CUT_RAM_UTIL::get_logical_depth(slice),
                                      CUT_RAM_UTIL::get_first_address(slice), CUT_RAM_UTIL::get_last_address(slice), k,
                                      0, slice->get_hierarchy());
        cdb->fsyn_set_slice_info(slice, out, info);
        if (const CDB_RAM_SLICE_INFO* stored = CUT_RAM_UTIL::get_slice_info(slice, out))
            trace("TEST: slice logical width, depth (%d, %d), ec: (%d, %d), bits (%d, %d)", stored->logical_width,
                  stored->logical_depth, CUT_RAM_UTIL::get_logical_width(slice),
                  CUT_RAM_UTIL::get_logical_depth(slice), width, depth_bits);

        // Every fanout of the data terminal moves to the slice; the first
        // gets the wrapper or inverter, which the others then share.
        const std::vector<CDB_ATOM_ITERM*> fanouts = fanouts_of(data[size_t(k)]);
        if (fanouts.empty()) RUVE_INTERNAL_ERROR("fanout_iterm_vec.size()");
        // The terminal that drives the next fanout moved. It starts as the bare slice output and
        // becomes the output of the wrapper or inverter once the first fanout has been given one,
        // so that a single one serves the whole bit.
        CDB_ATOM_OTERM* driver = out;
        CDB_ATOM_OTERM* real = out;
        for (size_t i = 0; i < fanouts.size(); ++i) {
            CDB_ATOM_ITERM* f = fanouts[i];
            trace("TEST: moving away iterm: %d (%s)", f->get_my_node()->get_id(),
                  net->get_name(f->get_my_node()).c_str());
            // A carry input is not connected to the slice directly. A wire LUT is made for it, and
            // the input term returned takes its place as the one to move.
            if (f->get_any_usage_as() == DB_CARRY_IN) {
                f = util->create_carryout_chain_wirelut(f);
                if (!RUVE_CHECK(f)) continue;
            }
            // The old source has to be let go before the new one is connected, since an input term
            // has a single source.
            net->use_m_fsyn_cdb_interface_disconnect_from_source(f, CDB_NET_ITERM::CONNECT_OPEN);
            net->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver, f);
            if (i == 0) {
                if (aclr_regout)
                    util->create_asynch_clear_wrapper(f, aclr_regout, invert);
                else if (p)
                    util->create_inverter(f);
                // The wrapper or inverter was put in front of this input, so the input's source is
                // now the corrected output that the other fanouts must use.
                if (f->get_source()) driver = f->get_source();
                real = driver;
            }
        }
        // Keeps the corrected output and not the bare one, so that a state address bit gets the
        // same value as the other readers of this bit.
        real_outputs[size_t(k)] = real;
        slices[size_t(k)] = slice;
        util->place_slice(slice, first);
        api->insert_atom(slice, first, ACTION_CREATE, NO_OUTPUT_PORT, true, nullptr);
    }

    // ---- Addresses: the inputs, and each state from the slice that holds it. ----
    std::vector<CDB_ATOM_OTERM*> address_sources(size_t(depth_bits), nullptr);
    for (int b = 0; b < depth_bits; ++b) {
        // With 3 inputs, bits 0 to 2 use their own terminals. If bit 3 is a state bit held by
        // slice 1, it uses the corrected output of slice 1.
        CDB_ATOM_OTERM* source = b < input_count ? addresses[size_t(b)] : real_outputs[size_t(state_slice[size_t(b)])];
        if (source && source->get_any_usage_as() == DB_CARRY_OUT) {
            // Checked above: one fanout, a carry-in.
            source = util->create_carryin_chain_wirelut(source->get_first_fanout()->get_my_node());
        }
        if (!source) RUVE_INTERNAL_ERROR("real_oterm");
        address_sources[size_t(b)] = source;
    }
    // Every slice gets the same address sources in the same bit order, which must match the order
    // used when the tables were built, as all slices together form one memory.
    for (int k = 0; k < width; ++k) {
        CDB_ATOM_NODE* slice = slices[size_t(k)];
        if (!slice) continue;
        for (int b = 0; b < depth_bits; ++b) {
            CDB_ATOM_ITERM* address = new_slice_iterm(cdb, slice, DB_RAM_ADDRESS_A, b);
            if (!RUVE_CHECK(address)) continue;
            cdb->fsyn_clear_global(address);
            // A missing source was reported above; its address input is still made but stays
            // unconnected.
            if (address_sources[size_t(b)])
                net->use_m_fsyn_cdb_interface_fsyn_insert_fanout(address_sources[size_t(b)], address);
        }
        cut_add_observable_oterms(slice);
        util->copy_timing_assignments_to_observable_oterms(control_regout, slice);
        trace("TEST: New RAM Node: %d %s %s", slice->get_id(), net->get_name(slice).c_str(), mif_name.c_str());
    }

    // ---- Reconfiguration records and the memory's name ----
    for (CDB_ATOM_NODE* slice : slices) {
        if (!slice) continue;
        CDB_RECONFIG_INFO reconfig(mif_name);
        reconfig.m_mode = 1;
        cdb->fsyn_on_reconfig(slice, &reconfig);
        HDB_INSTANCE_NAME* logical = CUT_RAM_UTIL::get_logical_name(slice);
        // Written again for each slice. The slices were all created under the one memory name, so
        // a single path is enough for the caller.
        memory_name = logical ? logical->get_hpath_to_root() : std::string();
    }
    // The cluster's atoms are marked last, after the slices are in place, so that can_pack keeps
    // them out of later clusters.
    for (auto it = cluster->nodes_begin(); it != cluster->nodes_end(); ++it) add_mapped_node((*it)->get_my_node());
    return 1;
}
