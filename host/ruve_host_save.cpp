// The clocks of a run and the staging of a save (host/ruve_host_save.h).
#include "host/ruve_host_save.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_set>
#include <sys/stat.h>

#include "db/ruve/ruve_ram_map_manager.h"
#include "host/ruve_host_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "suite/sim/sim.h"
#include "suite/tdb/tdb.h"

namespace {

// The names a clock-file entry may give a clock of `netlist` by: every
// output term and atom on the network of a clock the analysis times, from
// the clock input of each of its registers back through the atoms that drive
// it up to a register output or an atom without driven inputs (the root the
// analysis names the clock by is one of them, as is a pin before a gate or a
// buffer), and the names of their atoms' terms ("<atom>|..." for an atom of
// several outputs).  The clocks and their registers are the analysis's own:
// its rule (TDC_ANALYZER::get_clock_root) asked on the timing graph of the
// netlist, so that a period lands on the clock the analysis looks it up for.
class CLOCK_NETWORK_NAMES {
public:
    explicit CLOCK_NETWORK_NAMES(const CDB_ATOM_NETLIST& netlist) {
        // The clock inputs by their clock, each clock's network walked once.
        std::map<std::string, std::vector<const CDB_ATOM_OTERM*>> sources;
        TDB_NETLIST timing;
        TDC_TIMING_GRAPH_BUILDER().build_all(&netlist, &timing);
        for (const TDB_NODE* node : timing.get_vec_of_nodes()) {
            const TDB_NODE* root = node ? TDC_ANALYZER::get_clock_root(node) : nullptr;
            if (!root) continue;
            const CDB_ATOM_ITERM* input = node->get_clkin_edge(0)->get_from_node()->get_info()->get_iterm();
            std::vector<const CDB_ATOM_OTERM*>& clock = sources[root->get_name()];
            if (input && input->get_source()) clock.push_back(input->get_source());
        }
        for (auto& clock : sources) {
            const std::string& root = clock.first;
            if (!root.empty()) m_roots.insert(root);
            std::vector<const CDB_ATOM_OTERM*>& stack = clock.second;
            std::unordered_set<const CDB_ATOM_NODE*> atoms;  // membership only; never iterated
            while (!stack.empty()) {
                const CDB_ATOM_OTERM* oterm = stack.back();
                stack.pop_back();
                if (oterm->get_instance_name()) add(m_names, oterm->get_instance_name()->get_hpath_to_root(), root);
                const CDB_ATOM_NODE* atom = oterm->get_my_node();
                if (!atom || !atoms.insert(atom).second) continue;
                if (HDB_INSTANCE_NAME* name = atom->get_instance_name()) {
                    const std::string text = name->get_hpath_to_root();
                    add(m_names, text, root);
                    if (atom->get_num_output_terms() > 1) add(m_term_prefixes, text + "|", root);
                }
                if (oterm->is_registered()) continue;
                for (const CDB_ATOM_ITERM* in : atom->get_input_terms())
                    if (in && in->get_source()) stack.push_back(in->get_source());
            }
        }
    }
    // Whether `name` is on the network of a clock the analysis names.
    bool has(const std::string& name) const {
        const std::set<std::string>* roots = find(name);
        return roots && !roots->empty();
    }
    // The clocks (by their roots' names) whose networks `name` is on.
    std::vector<std::string> roots_of(const std::string& name) const {
        const std::set<std::string>* roots = find(name);
        return roots ? std::vector<std::string>(roots->begin(), roots->end()) : std::vector<std::string>();
    }
    // The clocks by their roots' names.
    const std::set<std::string>& roots() const { return m_roots; }
    // Whether `periods` gives every clock a period.
    bool are_all_roots_in(const std::map<std::string, int>& periods) const {
        for (const std::string& root : m_roots)
            if (!periods.count(root)) return false;
        return true;
    }
    // The clocks by their roots' names, a few of them.
    std::string roots_text() const {
        std::string text;
        int shown = 0;
        for (const std::string& root : m_roots) {
            if (shown == 5) return text + " and " + std::to_string(m_roots.size() - 5) + " more";
            text += (shown++ ? ", " : "") + root;
        }
        return text;
    }

private:
    typedef std::map<std::string, std::set<std::string>> ROOTS_BY_NAME;
    static void add(ROOTS_BY_NAME& names, const std::string& name, const std::string& root) {
        std::set<std::string>& roots = names[name];
        if (!root.empty()) roots.insert(root);
    }
    // The clocks of a name: its own entry, or that of the atom whose term
    // it names ("<atom>|...").
    const std::set<std::string>* find(const std::string& name) const {
        const auto named = m_names.find(name);
        if (named != m_names.end()) return &named->second;
        const auto next = m_term_prefixes.upper_bound(name);
        if (next == m_term_prefixes.begin()) return nullptr;
        const auto prefix = std::prev(next);
        return name.compare(0, prefix->first.size(), prefix->first) == 0 ? &prefix->second : nullptr;
    }

    ROOTS_BY_NAME m_names, m_term_prefixes;
    std::set<std::string> m_roots;
};

}  // namespace

bool ruve_host_load_clocks(const std::string& netlist_path, long period, const CDB_ATOM_NETLIST& netlist, FILE* out,
                           bool note_no_file, RUVE_HOST_RUN_CLOCKS* used, std::string* error) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    TDC_CLOCK_REQUIREMENTS& clocks = accessories->get_clock_requirements();
    const std::string file = TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(netlist_path);
    struct stat st;
    const bool exists = ::lstat(file.c_str(), &st) == 0;
    if (!accessories->load_clock_requirements_beside(netlist_path, error)) return false;
    // An entry naming no clock of the netlist (a misspelt name) would leave
    // the clock it meant at the default period, silently.
    std::unique_ptr<const CLOCK_NETWORK_NAMES> network;
    // The entries as the file gives them, by the names it gives: a save
    // writes these, not the roots they reach (an entry on a pin that feeds a
    // gated clock and the register clocks beside it reaches two roots, and
    // two entries naming those roots are refused as a second period).
    const std::map<std::string, int> given = clocks.get_clock_periods();
    if (exists && !clocks.get_clock_periods().empty()) {
        network.reset(new CLOCK_NETWORK_NAMES(netlist));
        const CLOCK_NETWORK_NAMES& names = *network;
        // The analysis names a clock by its root: an entry naming another
        // output on its network gives the root its period.
        const std::string refusal = clocks.find_entry_naming_no_clock(
            [&names](const std::string& clock) { return names.has(clock); }, names.roots_text());
        const std::string conflict = refusal.empty() ? clocks.put_entries_on_roots(
            [&names](const std::string& clock) { return names.roots_of(clock); }) : std::string();
        if (!refusal.empty() || !conflict.empty()) {
            clocks.clear();
            if (error) *error = refusal.empty() ? conflict : refusal;
            return false;
        }
    }
    if (period > 0) clocks.set_default_period(static_cast<int>(period));
    if (used) {
        used->read_file = exists;
        used->default_period = clocks.get_default_period();
        used->periods = clocks.get_clock_periods();
        used->entries = given;
    }
    if (!exists && note_no_file && out) {
        std::fprintf(out, "note: no clock file %s: every clock takes the period %d ps\n", file.c_str(),
                     clocks.get_default_period());
        std::fflush(out);
    }
    if (period <= 0 || !network) return true;
    if (!network->roots().empty() && network->are_all_roots_in(clocks.get_clock_periods()) && out) {
        std::fprintf(out, "note: --period %ld has no effect: %s names every clock\n", period, file.c_str());
        std::fflush(out);
    }
    return true;
}

std::string ruve_host_saved_clocks_path(const std::string& save_path) {
    return TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(save_path);
}

namespace {

// The RAM slices of a netlist that name one memory file.
struct MEMORY_SLICE {
    const CDB_ATOM_RAM* ram;
    const CDB_RAM_SLICE_INFO* info;
    int data_width;
};

// The Memory Initialization File of the memory `slices` make, from their
// contents: each holds data bits first_bit on (its data width) of the
// addresses first_address .. last_address.  Empty when they make no whole
// memory (no logical size, sizes that differ, a bit held twice or by none).
std::string memory_file_text(const std::vector<MEMORY_SLICE>& slices) {
    const int width = slices.front().info->logical_width;
    const int depth = slices.front().info->logical_depth;
    if (width <= 0 || depth <= 0) return std::string();
    std::vector<VTL_BOOL_VECTOR> tables(static_cast<size_t>(width));
    for (const MEMORY_SLICE& s : slices) {
        if (s.info->logical_width != width || s.info->logical_depth != depth || s.data_width <= 0) return std::string();
        for (int j = 0; j < s.data_width; ++j) {
            const int bit = s.info->first_bit + j;
            if (bit < 0 || bit >= width || !tables[size_t(bit)].empty()) return std::string();
            VTL_BOOL_VECTOR& table = tables[size_t(bit)];
            table.resize(size_t(depth), false);
            for (int a = s.info->first_address; a <= s.info->last_address && a < depth; ++a)
                if (a >= 0) table.set(a, s.ram->get_content_bit((long long)(a - s.info->first_address) * s.data_width + j));
        }
    }
    for (const VTL_BOOL_VECTOR& table : tables)
        if (table.empty()) return std::string();
    return ruve_ram_map_mif_text(tables, depth);
}

}  // namespace

std::string ruve_host_saved_memory_file_name(const std::string& save_path, int number) {
    const size_t slash = save_path.rfind('/');
    return (slash == std::string::npos ? save_path : save_path.substr(slash + 1)) + "." + std::to_string(number) +
           ".mif";
}

bool ruve_host_is_saved_memory_file(const std::string& save_path, const std::string& path) {
    if (save_path.empty()) return false;
    const size_t save_slash = save_path.rfind('/'), slash = path.rfind('/');
    const std::string save_folder = save_slash == std::string::npos ? "." : save_path.substr(0, save_slash + 1);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string stem = ruve_host_saved_memory_file_name(save_path, 0);
    const std::string prefix = stem.substr(0, stem.size() - std::string("0.mif").size());
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() <= prefix.size() + 4 || base.compare(0, prefix.size(), prefix) != 0 ||
        base.compare(base.size() - 4, 4, ".mif") != 0)
        return false;
    const std::string number = base.substr(prefix.size(), base.size() - prefix.size() - 4);
    if (number.find_first_not_of("0123456789") != std::string::npos) return false;
    return FIO_FILE_SYSTEM::file_identity(folder) == FIO_FILE_SYSTEM::file_identity(save_folder);
}

namespace {

// A file a save writes, with what it is to the save.
struct SAVE_TARGET {
    const char* what;  // "netlist", "clock file", "memory file"
    std::string path;
};

// "" when no two of a save's files are one file and none of them is a file
// of the job other than its own name (FIO_JOB_FILES), else the refusal
// naming both.  Compared by file identity, so a symbolic link or a second
// hard link is seen through; a memory file's number is known only here, so
// this runs before the save's first file is staged.
std::string shared_save_target(const std::string& save_path, const std::vector<SAVE_TARGET>& targets) {
    std::vector<std::string> ids;
    for (const SAVE_TARGET& target : targets) ids.push_back(FIO_FILE_SYSTEM::file_identity(target.path));
    const std::string save = "'--save " + cdb_message_token(save_path) + "': its ";
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (ids[i] == ids[k])
                return save + targets[i].what + " " + cdb_message_token(targets[i].path) + " names the same file as its " +
                       targets[k].what + " " + cdb_message_token(targets[k].path);
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string job_file = FIO_FILE_SYSTEM::job_file_named(targets[i].path);
        if (!job_file.empty() && job_file != targets[i].path)
            return save + targets[i].what + " " + cdb_message_token(targets[i].path) + " names the same file as " +
                   cdb_message_token(job_file) + ", a file of the job";
    }
    return std::string();
}

}  // namespace

int ruve_host_stage_save(const CDB_ATOM_NETLIST& saved, const std::string& save_path,
                         const RUVE_HOST_RUN_CLOCKS& clocks, CDB_OUTPUT_FILES* outputs, std::string* error) {
    if (save_path.empty()) return 0;
    // The memory files the RAM slices name, in the order of the atoms (the
    // engine's, in db/, are rewritten by every RAM-mapping job of the
    // folder): the save names its own, written beside it from the slices'
    // contents, by the name relative to the saved netlist's folder.
    std::vector<std::string> memories;
    std::map<std::string, std::vector<MEMORY_SLICE>> slices;
    for (auto it = saved.begin_node_list(); it != saved.end_node_list(); ++it) {
        if (!(*it)->is_ram()) continue;
        const CDB_ATOM_RAM* ram = static_cast<const CDB_ATOM_RAM*>(*it);
        for (const auto& entry : ram->get_slice_infos()) {
            const std::string& name = entry.second.mif_name;
            if (name.empty()) continue;
            const CDB_RAM_PORT_ENUM port = entry.first.first == DB_RAM_DATA_OUT_B ? CDB_RAM_PORT_B : CDB_RAM_PORT_A;
            std::vector<MEMORY_SLICE>& list = slices[name];
            if (list.empty()) memories.push_back(name);
            list.push_back({ram, &entry.second, ram->get_data_width(port)});
        }
    }
    // Every file of the save, its texts made, before any is staged.
    std::vector<SAVE_TARGET> targets;
    std::vector<std::string> texts;
    std::map<std::string, std::string> names;
    for (const std::string& memory : memories) {
        std::string text = memory_file_text(slices[memory]);
        if (text.empty()) continue;  // no whole memory: the name stays as it is
        const int number = int(names.size());
        const std::string name = ruve_host_saved_memory_file_name(save_path, number);
        const size_t slash = save_path.rfind('/');
        targets.push_back({"memory file", slash == std::string::npos ? name : save_path.substr(0, slash + 1) + name});
        texts.push_back(std::move(text));
        names[memory] = name;
    }
    const std::string clocks_path = ruve_host_saved_clocks_path(save_path);
    struct stat st;
    if (clocks.read_file || ::lstat(clocks_path.c_str(), &st) == 0) {
        const int default_period =
            clocks.default_period > 0 ? clocks.default_period : TDC_CLOCK_REQUIREMENTS::DEFAULT_PERIOD;
        // The comment names no path: a name holding a line break would add an
        // entry to the file.
        std::string text = "# The clock periods (ps) of the run that saved the netlist beside this file.\n"
                           "default_period " + std::to_string(default_period) + "\n";
        if (!clocks.entries.empty()) {
            // Names by the rules the reader checks them with, on the netlist saved.
            const CLOCK_NETWORK_NAMES clock_names(saved);
            for (const auto& clock : clocks.entries)
                if (clock_names.has(clock.first)) text += "clock " + clock.first + " " + std::to_string(clock.second) + "\n";
        }
        targets.push_back({"clock file", clocks_path});
        texts.push_back(std::move(text));
    }
    targets.push_back({"netlist", save_path});
    const std::string shared = shared_save_target(save_path, targets);
    if (!shared.empty()) {
        if (error) *error = shared;
        return 2;
    }
    // The companions first and the netlist last: the files are renamed in
    // the order staged, so a save cut short between two renames never
    // leaves a netlist beside companions older than itself.  The netlist
    // records each companion with the hash of its bytes, so that a load
    // tells its own companions from others (a kill between the renames
    // leaves new ones beside the old netlist).
    CDB_NETLIST_FILE_EXTRAS extras;
    if (!names.empty()) extras.memory_file_names = &names;
    for (size_t i = 0; i + 1 < targets.size(); ++i) {
        if (!outputs->stage(targets[i].path, texts[i], error)) return 1;
        CDB_NETLIST_COMPANION companion;
        companion.kind = targets[i].path == clocks_path ? CDB_NETLIST_COMPANION::CLOCKS : CDB_NETLIST_COMPANION::MEMORY;
        companion.name = FIO_PATH(targets[i].path).get_file_name();
        companion.sha256 = cdb_content_hash(texts[i]);
        extras.companions.push_back(std::move(companion));
    }
    // The companions of the netlist the save replaces that this one does
    // not have (an earlier save mapped a memory this one has not) go once
    // the new netlist is in place, each only while it still holds the
    // bytes that netlist recorded and is a companion name of this save.
    std::vector<CDB_NETLIST_COMPANION> replaced;
    if (cdb_read_netlist_companions(save_path, &replaced, nullptr)) {
        const size_t slash = save_path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : save_path.substr(0, slash + 1);
        for (const CDB_NETLIST_COMPANION& old : replaced) {
            bool kept = false;
            for (const CDB_NETLIST_COMPANION& now : extras.companions) kept = kept || now.name == old.name;
            const std::string path = folder + old.name;
            const bool own_name = old.kind == CDB_NETLIST_COMPANION::MEMORY
                                      ? ruve_host_is_saved_memory_file(save_path, path)
                                      : FIO_FILE_SYSTEM::file_identity(path) == FIO_FILE_SYSTEM::file_identity(clocks_path);
            if (!kept && own_name && !FIO_FILE_SYSTEM::is_job_file(path)) outputs->remove_after_commit(path, old.sha256);
        }
    }
    return cdb_stage_netlist(saved, save_path, outputs, error, &extras) ? 0 : 1;
}
