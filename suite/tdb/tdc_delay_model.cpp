// Delay model of the timing netlist: settings per family, the unit-delay
// preset, and the delays of connections, cells and registers.
#include <cstdio>
#include <sstream>

#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/tdb/tdb.h"
#include "suite/tdb/tdc_mac.h"

namespace {

const char* const CLASS_NAMES[TDC_CELL_CLASS_COUNT] = {"lut", "ff", "latch", "clkbuf", "pin", "ram", "mac", "other"};

// The settings file's entries (TDC_DELAY_MODEL::get_entries).
const std::vector<TDC_DELAY_MODEL::ENTRY>& delay_model_entries() {
    using E = TDC_DELAY_MODEL::ENTRY;
    static const std::vector<E> entries = {
        {E::NAME, "name", "name <text>"},
        // The base family: selects the placement distance model.
        {E::FAMILY, "family", "family <code>"},
        // A cell's arc delay from an input port (default: every other input);
        // "cell lut inverting_output <ps>" is added to each data-input arc of
        // a LUT whose output is 1 at all-zero inputs.
        {E::CELL, "cell", "cell <class> <port|default> <ps>"},
        // Clock-to-output and set-up time of a register class.
        {E::TCO, "tco", "tco <class> <ps>"},
        {E::TSU, "tsu", "tsu <class> <ps>"},
        // Interconnect of a connection into a clock input.
        {E::CLOCK_NETWORK, "clock_network", "clock_network <ps>"},
        // Interconnect of a connection before placement.
        {E::INTERCONNECT_NOMINAL, "interconnect_nominal", "interconnect_nominal <ps>"},
        // Placed connections: the placement distance model, or the nominal value.
        {E::INTERCONNECT_PLACED, "interconnect_placed", "interconnect_placed pldm|nominal"},
        // The distance model's parameters instead of the family's (the host's
        // estimates follow them).
        {E::INTERCONNECT_PARAMS, "interconnect_params", "interconnect_params <fixed ps> <per-LAB ps>"},
    };
    return entries;
}

const TDC_DELAY_MODEL::ENTRY* find_entry(const std::string& keyword) {
    for (const TDC_DELAY_MODEL::ENTRY& e : delay_model_entries())
        if (keyword == e.keyword) return &e;
    return nullptr;
}

bool parse_int(const std::string& token, int* out) {
    if (token.empty() || token.size() > 11) return false;
    size_t i = 0;
    bool negative = false;
    if (token[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i >= token.size()) return false;
    long long v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        v = v * 10 + (token[i] - '0');
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483647LL) return false;
    *out = static_cast<int>(v);
    return true;
}

// A delay in ps within the limit of settings files: 0 to MAX_DELAY_PS, or
// from -MAX_DELAY_PS where a negative delay is allowed.  The message of a
// refusal in *what.
bool parse_delay(const std::string& token, bool allow_negative, int* out, std::string* what) {
    int value = 0;
    if (!parse_int(token, &value) || (!allow_negative && value < 0)) {
        *what = allow_negative ? "delay must be a whole number of ps" : "delay must be a whole number of ps, not negative";
        return false;
    }
    if (value > TDC_DELAY_MODEL::MAX_DELAY_PS || value < -TDC_DELAY_MODEL::MAX_DELAY_PS) {
        *what = "delay " + token + " ps out of range (" + (allow_negative ? "-" : "") +
                std::to_string(allow_negative ? TDC_DELAY_MODEL::MAX_DELAY_PS : 0) + " to " +
                std::to_string(TDC_DELAY_MODEL::MAX_DELAY_PS) + " ps)";
        return false;
    }
    *out = value;
    return true;
}

bool parse_class(const std::string& token, int* out) {
    for (int c = 0; c < TDC_CELL_CLASS_COUNT; ++c) {
        if (token == CLASS_NAMES[c]) {
            *out = c;
            return true;
        }
    }
    return false;
}

// Register-type ports of logic cells that do not pass through the LUT.
const int REGISTER_PORTS[] = {DB_ASYNCH_DATA, DB_ASYNCH_LOAD, DB_CLEAR,       DB_CLOCK,         DB_CLOCK_ENABLE,
                              DB_REGIN,       DB_SYNCH_CLEAR, DB_SYNCH_DATA,  DB_SYNCH_LOAD,    DB_REG_CASCADE_IN,
                              DB_INVERTA};

bool is_lut_data_port(int port) { return port >= DB_DATA_A && port <= DB_DATA_G; }

}  // namespace

TDC_DELAY_MODEL::TDC_DELAY_MODEL() {
    for (int c = 0; c < TDC_CELL_CLASS_COUNT; ++c) {
        m_cell_default[c] = 0;
        m_tco[c] = 0;
        m_tsu[c] = 0;
    }
}

bool TDC_DELAY_MODEL::has_same_delays(const TDC_DELAY_MODEL& other) const {
    if (m_family != other.m_family || m_clock_network != other.m_clock_network || m_nominal != other.m_nominal ||
        m_placed != other.m_placed || m_has_placed_params != other.m_has_placed_params ||
        (m_has_placed_params && (m_placed_fixed != other.m_placed_fixed || m_placed_per_lab != other.m_placed_per_lab)))
        return false;
    for (int c = 0; c < TDC_CELL_CLASS_COUNT; ++c)
        if (m_cell[c] != other.m_cell[c] || m_cell_default[c] != other.m_cell_default[c] || m_tco[c] != other.m_tco[c] ||
            m_tsu[c] != other.m_tsu[c])
            return false;
    return m_lut_inverting_output == other.m_lut_inverting_output;
}

std::string TDC_DELAY_MODEL::get_unit_delay_settings() {
    std::string text =
        "# Unit-delay model: every LUT 1000 ps; no interconnect, tco, tsu or clock delay.\n"
        "name unit_delay\n"
        "cell lut default 1000\n";
    for (int port : REGISTER_PORTS) text += "cell lut " + std::to_string(port) + " 0\n";
    text +=
        "clock_network 0\n"
        "interconnect_nominal 0\n"
        "interconnect_placed nominal\n";
    return text;
}

std::string TDC_DELAY_MODEL::get_builtin_settings(int family) {
    // LUT pin delays, fastest pin last (the later inputs are the fast ones);
    // 6-LUT families use the dorrel cell figures, 4-LUT families their own.
    int lut_inputs = cdb_family_lut_inputs(family);
    std::vector<int> pins;
    int scale = 100;  // percent
    switch (family) {
        case 6: scale = 95; break;
        case 12: case 39: scale = 110; break;
        case 13: scale = 120; break;
        case 27: scale = 100; break;
        case 38: case 45: scale = 90; break;
        case 43: scale = 105; break;
        case 46: scale = 85; break;
        case 51: scale = 130; break;
        default: scale = 100; break;
    }
    if (lut_inputs == 4)
        pins = {450, 410, 330, 250};
    else
        pins = {415, 385, 325, 265, 175, 105, 95};
    auto scaled = [&](int ps) { return (ps * scale + 50) / 100; };
    std::ostringstream s;
    s << "# Built-in delay model of family " << family << ".\n";
    s << "name family_" << family << "\n";
    s << "family " << family << "\n";
    for (size_t k = 0; k < pins.size(); ++k) s << "cell lut " << (DB_DATA_A + static_cast<int>(k)) << " " << scaled(pins[k]) << "\n";
    s << "cell lut " << DB_CARRY_IN << " " << scaled(60) << "\n";
    s << "cell lut " << DB_CIN0 << " " << scaled(55) << "\n";
    s << "cell lut " << DB_CIN1 << " " << scaled(65) << "\n";
    s << "cell lut " << DB_SHARE_IN << " " << scaled(70) << "\n";
    for (int port : REGISTER_PORTS) s << "cell lut " << port << " 0\n";
    s << "cell lut default " << scaled(300) << "\n";
    s << "cell clkbuf default " << scaled(600) << "\n";
    s << "cell other default " << scaled(250) << "\n";
    s << "cell ram default " << scaled(120) << "\n";
    s << "cell mac default " << scaled(150) << "\n";
    s << "tco ff " << scaled(150) << "\n";
    s << "tsu ff " << scaled(90) << "\n";
    s << "tco latch " << scaled(170) << "\n";
    s << "tsu latch " << scaled(110) << "\n";
    s << "tco ram " << scaled(900) << "\n";
    s << "tsu ram " << scaled(200) << "\n";
    s << "tco mac " << scaled(700) << "\n";
    s << "tsu mac " << scaled(250) << "\n";
    s << "clock_network " << scaled(900) << "\n";
    s << "interconnect_nominal " << scaled(450) << "\n";
    s << "interconnect_placed pldm\n";
    return s.str();
}

TDC_DELAY_MODEL TDC_DELAY_MODEL::unit_delay() {
    TDC_DELAY_MODEL m;
    std::string error;
    m.load_text(get_unit_delay_settings(), "unit_delay", &error);
    return m;
}

TDC_DELAY_MODEL TDC_DELAY_MODEL::for_family(int family) {
    TDC_DELAY_MODEL m;
    std::string error;
    m.load_text(get_builtin_settings(family), "family_" + std::to_string(family), &error);
    return m;
}

const std::vector<TDC_DELAY_MODEL::ENTRY>& TDC_DELAY_MODEL::get_entries() { return delay_model_entries(); }

const char* TDC_DELAY_MODEL::get_class_name(TDC_CELL_CLASS cls) {
    return cls >= 0 && cls < TDC_CELL_CLASS_COUNT ? CLASS_NAMES[cls] : "";
}

bool TDC_DELAY_MODEL::load_file(const std::string& path, std::string* error) {
    std::string text, what;
    if (!FIO_FILE_SYSTEM::read_input(path, &text, &what)) {
        if (error) *error = path + ": " + what;
        return false;
    }
    return load_text(text, path, error);
}

bool TDC_DELAY_MODEL::load_text(const std::string& text, const std::string& source, std::string* error) {
    TDC_DELAY_MODEL m;
    std::istringstream lines(text);
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = source + ":" + std::to_string(line_no) + ": " + what;
        return false;
    };
    // Entries that give a delay.  The name and the family give none, nor do
    // "interconnect_placed nominal" (the nominal delay, given apart) and the
    // distance model's parameters alone (read only under
    // "interconnect_placed pldm", which gives placed connections the
    // distance model's delays).
    int delay_entries = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;
        const TDC_DELAY_MODEL::ENTRY* entry = find_entry(w[0]);
        if (!entry) return fail("unknown entry \"" + w[0] + "\"");
        const std::string expected = std::string("expected \"") + entry->form + "\"";
        int value = 0;
        int cls = 0;
        std::string what;
        switch (entry->kind) {
            case ENTRY::NAME:
                if (w.size() != 2) return fail(expected);
                m.m_name = w[1];
                break;
            case ENTRY::FAMILY:
                if (w.size() != 2 || !parse_int(w[1], &value) || value < 0) return fail(expected);
                m.m_family = value;
                break;
            case ENTRY::CELL:
                ++delay_entries;
                if (w.size() != 4) return fail(expected);
                if (!parse_class(w[1], &cls)) return fail("unknown cell class \"" + w[1] + "\"");
                if (!parse_delay(w[3], false, &value, &what)) return fail(what);
                if (w[2] == "default") {
                    m.m_cell_default[cls] = value;
                } else if (w[2] == "inverting_output" && cls == TDC_CELL_LUT) {
                    m.m_lut_inverting_output = value;
                } else {
                    int port = 0;
                    if (!parse_int(w[2], &port) || port < 0 || port >= DB_MAX_INPUT_PORT_TYPE)
                        return fail("unknown input port \"" + w[2] + "\"");
                    m.m_cell[cls][port] = value;
                }
                break;
            case ENTRY::TCO:
            case ENTRY::TSU:
                ++delay_entries;
                if (w.size() != 3) return fail(expected);
                if (!parse_class(w[1], &cls)) return fail("unknown cell class \"" + w[1] + "\"");
                if (!parse_delay(w[2], true, &value, &what)) return fail(what);
                (entry->kind == ENTRY::TCO ? m.m_tco : m.m_tsu)[cls] = value;
                break;
            case ENTRY::CLOCK_NETWORK:
            case ENTRY::INTERCONNECT_NOMINAL:
                ++delay_entries;
                if (w.size() != 2) return fail(expected);
                if (!parse_delay(w[1], false, &value, &what)) return fail(what);
                (entry->kind == ENTRY::CLOCK_NETWORK ? m.m_clock_network : m.m_nominal) = value;
                break;
            case ENTRY::INTERCONNECT_PLACED:
                if (w.size() == 2 && w[1] == "pldm") ++delay_entries;
                if (w.size() != 2 || (w[1] != "pldm" && w[1] != "nominal")) return fail(expected);
                m.m_placed = w[1] == "pldm";
                break;
            case ENTRY::INTERCONNECT_PARAMS: {
                if (w.size() != 3) return fail(expected);
                int per_lab = 0;
                if (!parse_delay(w[1], false, &value, &what) || !parse_delay(w[2], false, &per_lab, &what))
                    return fail(what);
                m.m_has_placed_params = true;
                m.m_placed_fixed = value;
                m.m_placed_per_lab = per_lab;
                break;
            }
        }
    }
    // A file without delay entries would be read as a model whose every
    // delay is 0.
    if (delay_entries == 0) {
        if (error) *error = source + ": " + (text.empty() ? "empty file" : "no delay entry") + ": not a delay model";
        return false;
    }
    *this = m;
    return true;
}

int TDC_DELAY_MODEL::get_cell_delay(TDC_CELL_CLASS cls, int input_port) const {
    if (cls < 0 || cls >= TDC_CELL_CLASS_COUNT) return 0;
    auto it = m_cell[cls].find(input_port);
    return it == m_cell[cls].end() ? m_cell_default[cls] : it->second;
}

int TDC_DELAY_MODEL::get_placed_interconnect_delay(int x1, int y1, int x2, int y2) const {
    if (m_has_placed_params) return PLDM::get_delay(get_placed_interconnect_params(), x1, y1, x2, y2);
    return PLDM::get_delay(m_family, x1, y1, x2, y2);
}

PLDM_DELAY_PARAMS TDC_DELAY_MODEL::get_placed_interconnect_params() const {
    if (m_placed && m_has_placed_params) {
        PLDM_DELAY_PARAMS params;
        params.fixed_ps = m_placed_fixed;
        params.per_lab_ps = m_placed_per_lab;
        params.drive_step_ps = 0;
        params.max_drive = 0;
        return params;
    }
    if (m_placed) return PLDM::get_delay_params(m_family);
    PLDM_DELAY_PARAMS params;
    params.fixed_ps = m_nominal;
    params.per_lab_ps = 0;
    params.drive_step_ps = 0;
    params.max_drive = 0;
    return params;
}

TDC_CELL_CLASS TDC_DELAY_MODEL::get_cell_class(const CDB_ATOM_NODE* atom) {
    if (!atom) return TDC_CELL_OTHER;
    if (atom->is_clkbuf()) return TDC_CELL_CLKBUF;
    if (atom->is_latch()) return TDC_CELL_LATCH;
    if (atom->is_ram()) return TDC_CELL_RAM;
    if (atom->is_mac_mult() || atom->is_mac_out()) return TDC_CELL_MAC;
    if (atom->is_pin() || atom->is_io() || atom->is_black_box() || atom->is_boundary_port() || atom->is_pll())
        return TDC_CELL_PIN;
    if (atom->is_ff()) return TDC_CELL_FF;
    if (atom->is_lcell_comb() || atom->is_ksm_lcell() || atom->is_lcell_hsadder() || atom->is_lcell()) return TDC_CELL_LUT;
    return TDC_CELL_OTHER;
}

int TDC_DELAY_MODEL::get_delay_port(const CDB_ATOM_ITERM* term) {
    if (!term) return DB_MAX_INPUT_PORT_TYPE;
    for (const uint16_t* u = term->begin_usage(); u != term->end_usage(); ++u)
        if (is_lut_data_port(*u)) return term->get_port_type();
    DB_INPUT_PORT_TYPE usage = term->get_any_usage_as();
    return usage == DB_MAX_INPUT_PORT_TYPE ? term->get_port_type() : usage;
}

bool TDC_DELAY_MODEL::is_clock_input(const CDB_ATOM_ITERM* term) {
    if (!term || !term->get_my_node()) return false;
    const CDB_ATOM_NODE* atom = term->get_my_node();
    if (const CDB_ATOM_LATCH_INFO* latch = atom->get_latch_info()) {
        DB_INPUT_PORT_TYPE enable = latch->get_enable_port();
        if (enable != DB_MAX_INPUT_PORT_TYPE && (term->get_port_type() == enable || term->is_used_as(enable))) return true;
    }
    if (atom->is_clkbuf()) return false;
    // A clock port by type, else by usage: the usage set is read once.
    auto is_clock_port = [](int p) { return p == DB_CLOCK || p == DB_RAM_CLOCK_A || p == DB_RAM_CLOCK_B; };
    if (is_clock_port(term->get_port_type())) return true;
    for (const uint16_t* u = term->begin_usage(); u != term->end_usage(); ++u)
        if (*u == uint16_t(DB_CLOCK) || *u == uint16_t(DB_RAM_CLOCK_A) || *u == uint16_t(DB_RAM_CLOCK_B)) return true;
    return false;
}

namespace {
// The MAC atom of a data input term and the term's data port, or null.
const CDB_ATOM_MAC* mac_of_data_input(const CDB_ATOM_ITERM* term, DB_INPUT_PORT_TYPE* port) {
    if (!term || !term->get_my_node()) return nullptr;
    const CDB_ATOM_NODE* atom = term->get_my_node();
    if (!atom->is_mac_mult() && !atom->is_mac_out()) return nullptr;
    const int p = TDC_DELAY_MODEL::get_delay_port(term);
    if (p < DB_DATA_A || p > DB_DATA_D) return nullptr;
    *port = DB_INPUT_PORT_TYPE(p);
    return dynamic_cast<const CDB_ATOM_MAC*>(atom);
}
}  // namespace

bool tdc_is_mac_data_input(const CDB_ATOM_ITERM* term) {
    DB_INPUT_PORT_TYPE port;
    return mac_of_data_input(term, &port) != nullptr;
}

bool tdc_is_registered_mac_input(const CDB_ATOM_ITERM* term) {
    DB_INPUT_PORT_TYPE port;
    const CDB_ATOM_MAC* mac = mac_of_data_input(term, &port);
    return mac && (mac->is_input_port_registered(port) || mac->is_pipeline_registered(port));
}

namespace {
// Places of recently asked device slots.  Every connection asks for the
// places of both its atoms, so each atom's slot is looked up once per input
// and once per fan-out.  A die's map of slots to places is made with its
// device and never changes, and a new current device raises the device
// generation: an entry holds while both match.
struct SLOT_PLACE {
    const DEV_DIE_INFO* die = nullptr;
    unsigned long generation = 0;
    DEV_GID gid = 0;
    bool found = false;
    int x = -1;
    int y = -1;
};
constexpr size_t SLOT_PLACES = 4096;
thread_local SLOT_PLACE slot_places[SLOT_PLACES];
}  // namespace

bool TDC_DELAY_MODEL::get_atom_xy(const CDB_ATOM_NODE* atom, int* x, int* y) {
    if (!atom || atom->get_location_index() < 0) return false;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    if (!die) return false;
    const DEV_GID gid = static_cast<DEV_GID>(atom->get_location_index());
    const unsigned long generation = DMGR_UTILITY::get_device_generation();
    SLOT_PLACE& place = slot_places[gid % SLOT_PLACES];
    if (place.die != die || place.generation != generation || place.gid != gid) {
        DEV_LOCATION location;
        place.die = die;
        place.generation = generation;
        place.gid = gid;
        place.found = die->get_location_of_gid(gid, &location);
        place.x = place.found ? location[DEV_LOCATION_X] : -1;
        place.y = place.found ? location[DEV_LOCATION_Y] : -1;
    }
    if (!place.found) return false;
    *x = place.x;
    *y = place.y;
    return *x >= 0 && *y >= 0;
}

int TDC_DELAY_MODEL::interconnect_delay(const CDB_ATOM_ITERM* sink, bool clock) const {
    if (!sink || !sink->get_source()) return 0;
    const CDB_ATOM_NODE* dst = sink->get_my_node();
    const CDB_ATOM_NODE* src = sink->get_source()->get_my_node();
    if (!dst || !src) return m_nominal;
    // Connections into clock inputs and out of clock buffers run on the
    // clock network.
    if (clock || src->is_clkbuf()) return m_clock_network;
    if (m_placed) {
        int x1, y1, x2, y2;
        if (get_atom_xy(src, &x1, &y1) && get_atom_xy(dst, &x2, &y2)) return get_placed_interconnect_delay(x1, y1, x2, y2);
    }
    return m_nominal;
}

int TDC_DELAY_MODEL::cell_delay(const CDB_ATOM_ITERM* sink, bool clock) const {
    if (!sink || !sink->get_my_node()) return 0;
    TDC_CELL_CLASS cls = get_cell_class(sink->get_my_node());
    // Inputs of registers and the clock inputs of any cell end at the keeper:
    // their time is the set-up check, not a cell delay.
    // So do MAC data inputs with a register of their own in the block.
    if (cls == TDC_CELL_FF || cls == TDC_CELL_LATCH || clock || tdc_is_registered_mac_input(sink)) return 0;
    const int port = get_delay_port(sink);
    int delay = get_cell_delay(cls, port);
    // A LUT holding a function that is 1 at all-zero inputs is slower by
    // the model's inverting-output figure on each data input.
    if (cls == TDC_CELL_LUT && m_lut_inverting_output != 0 && is_lut_data_port(port) &&
        is_lut_output_high_at_zero(sink->get_my_node()))
        delay += m_lut_inverting_output;
    return delay;
}

bool TDC_DELAY_MODEL::is_lut_output_high_at_zero(const CDB_ATOM_NODE* atom) {
    if (!atom || !atom->is_lcell_comb()) return false;
    const int inputs = atom->get_lut_input_count();
    if (inputs <= 0 || inputs > 6) return false;
    // Normal mode: no carry, share or extended (seventh) input in use.
    for (DB_INPUT_PORT_TYPE port : {DB_CARRY_IN, DB_SHARE_IN, DB_DATA_G}) {
        const CDB_ATOM_ITERM* term = atom->get_input_term_by_type(port);
        if (term && term->is_connected()) return false;
    }
    for (DB_OUTPUT_PORT_TYPE port : {DB_CARRY_OUT, DB_SHARE_OUT}) {
        const CDB_ATOM_OTERM* term = atom->get_output_term_by_type(port);
        if (term && term->has_fanout()) return false;
    }
    // The mask entry of all inputs at 0: index bit k is the input's value
    // where the port's polarity is true, its complement otherwise.
    int index = 0;
    for (int k = 0; k < inputs; ++k)
        if (!atom->get_lut_input_polarity(DB_INPUT_PORT_TYPE(DB_DATA_A + k))) index |= 1 << k;
    if (atom->is_lutmask_mirrored()) index = 63 - index;
    return (atom->get_lutmask_value() >> index) & 1u;
}

int TDC_DELAY_MODEL::get_interconnect_delay(const CDB_ATOM_ITERM* sink) const {
    return interconnect_delay(sink, is_clock_input(sink));
}

int TDC_DELAY_MODEL::get_cell_delay(const CDB_ATOM_ITERM* sink) const {
    return cell_delay(sink, is_clock_input(sink));
}

void TDC_DELAY_MODEL::get_connection_delays(const CDB_ATOM_ITERM* sink, int* interconnect, int* cell) const {
    const bool clock = is_clock_input(sink);
    *interconnect = interconnect_delay(sink, clock);
    *cell = cell_delay(sink, clock);
}

namespace {
TDC_CELL_CLASS register_class(const CDB_ATOM_NODE* atom) {
    TDC_CELL_CLASS cls = TDC_DELAY_MODEL::get_cell_class(atom);
    return cls == TDC_CELL_LATCH || cls == TDC_CELL_RAM || cls == TDC_CELL_MAC ? cls : TDC_CELL_FF;
}
}  // namespace

int TDC_DELAY_MODEL::get_tco(const CDB_ATOM_OTERM* reg_out) const {
    if (!reg_out || !reg_out->get_my_node()) return 0;
    return m_tco[register_class(reg_out->get_my_node())];
}

int TDC_DELAY_MODEL::get_tsu(const CDB_ATOM_OTERM* reg_out) const {
    if (!reg_out || !reg_out->get_my_node()) return 0;
    return m_tsu[register_class(reg_out->get_my_node())];
}
