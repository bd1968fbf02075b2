// Memory Initialization File checker for the logic-to-RAM rows of
// physopt_run (tests/host/run_physopt_ram_map.sh):
//
//   ram_mif_driver NETLIST MIF...   for each file, the RAM slices of the saved
//       netlist whose slice information names it: the file's WIDTH and DEPTH
//       are the slices' logical width and depth, each data bit of the width
//       is held by exactly one slice, and word a's bit b is the content bit
//       of address a of the slice holding bit b.  Prints "mif FILE: W x D,
//       N slices, contents equal" per file; the first difference is printed
//       as "FILE:LINE: ..." and ends the check with exit status 1.
//
// Words are unsigned decimal numbers of any width (a word wider than 64 bits
// is read digit by digit into a bit vector).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"

namespace {

// A slice of one file: its RAM atom, the bits of the word it holds and the
// addresses its content starts at.
struct SLICE {
    const CDB_ATOM_RAM* ram;
    int first_bit;
    int data_width;
    int first_address;
    int last_address;
    int width;
    int depth;
};

// The bits of an unsigned decimal number, least significant first, in 32-bit
// limbs; false for text that is no such number.
bool decimal_to_limbs(const std::string& text, std::vector<unsigned>* limbs) {
    limbs->assign(1, 0);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned long long carry = static_cast<unsigned>(c - '0');
        for (unsigned& limb : *limbs) {
            const unsigned long long v = static_cast<unsigned long long>(limb) * 10 + carry;
            limb = static_cast<unsigned>(v & 0xFFFFFFFFu);
            carry = v >> 32;
        }
        if (carry) limbs->push_back(static_cast<unsigned>(carry));
    }
    return true;
}

bool limb_bit(const std::vector<unsigned>& limbs, long bit) {
    const size_t limb = static_cast<size_t>(bit / 32);
    return limb < limbs.size() && ((limbs[limb] >> (bit % 32)) & 1u);
}

// The highest set bit + 1 (0 for zero).
long limb_bits(const std::vector<unsigned>& limbs) {
    for (size_t i = limbs.size(); i-- > 0;)
        for (int b = 31; b >= 0; --b)
            if ((limbs[i] >> b) & 1u) return static_cast<long>(i * 32 + static_cast<size_t>(b) + 1);
    return 0;
}

int fail(const std::string& where, const std::string& what) {
    std::printf("%s: %s\n", where.c_str(), what.c_str());
    return 1;
}

// The value of a header line "KEY=n;" (-1 when the line is not one).
long header_value(const std::string& line, const std::string& key) {
    if (line.compare(0, key.size() + 1, key + "=") != 0 || line.empty() || line.back() != ';') return -1;
    const std::string digits = line.substr(key.size() + 1, line.size() - key.size() - 2);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

int check_file(const std::string& path, const std::vector<SLICE>& slices) {
    if (slices.empty()) return fail(path, "no RAM slice of the netlist names the file");
    const int width = slices.front().width;
    const int depth = slices.front().depth;
    for (const SLICE& s : slices)
        if (s.width != width || s.depth != depth)
            return fail(path, "slices of atoms " + std::to_string(slices.front().ram->get_id()) + " and " +
                                  std::to_string(s.ram->get_id()) + " give different logical sizes");
    // The slice of each data bit.
    std::vector<const SLICE*> holder(static_cast<size_t>(width > 0 ? width : 0), nullptr);
    for (const SLICE& s : slices) {
        for (int j = 0; j < s.data_width; ++j) {
            const int bit = s.first_bit + j;
            if (bit < 0 || bit >= width)
                return fail(path, "atom " + std::to_string(s.ram->get_id()) + " holds bit " + std::to_string(bit) +
                                      " of a " + std::to_string(width) + "-bit word");
            if (holder[static_cast<size_t>(bit)])
                return fail(path, "bit " + std::to_string(bit) + " is held by atoms " +
                                      std::to_string(holder[static_cast<size_t>(bit)]->ram->get_id()) + " and " +
                                      std::to_string(s.ram->get_id()));
            holder[static_cast<size_t>(bit)] = &s;
        }
    }
    for (int bit = 0; bit < width; ++bit)
        if (!holder[static_cast<size_t>(bit)]) return fail(path, "no slice holds bit " + std::to_string(bit));

    std::ifstream in(path);
    if (!in) return fail(path, "cannot be read");
    const std::vector<std::string> header = {"-- [PROTO] RAM Mapping Generated Memory Initialization File",
                                             "WIDTH=",
                                             "DEPTH=",
                                             "",
                                             "ADDRESS_RADIX=UNS;",
                                             "DATA_RADIX=UNS;",
                                             "",
                                             "CONTENT BEGIN"};
    std::string line;
    int line_no = 0;
    auto where = [&path, &line_no]() { return path + ":" + std::to_string(line_no); };
    for (const std::string& expected : header) {
        if (!std::getline(in, line)) return fail(path, "ends in the header");
        ++line_no;
        if (expected == "WIDTH=" || expected == "DEPTH=") {
            const std::string key = expected.substr(0, 5);
            const long value = header_value(line, key);
            const long wanted = key == "WIDTH" ? width : depth;
            if (value != wanted)
                return fail(where(), "'" + line + "', the slices' logical " + (key == "WIDTH" ? "width" : "depth") +
                                         " is " + std::to_string(wanted));
        } else if (line != expected) {
            return fail(where(), "'" + line + "', expected '" + expected + "'");
        }
    }
    std::vector<unsigned> word;
    for (long address = 0; address < depth; ++address) {
        if (!std::getline(in, line)) return fail(path, "ends after " + std::to_string(address) + " words");
        ++line_no;
        // "    a  :  w;"
        const std::string prefix = "    " + std::to_string(address) + "  :  ";
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 2 || line.back() != ';')
            return fail(where(), "'" + line + "' is not the word of address " + std::to_string(address));
        if (!decimal_to_limbs(line.substr(prefix.size(), line.size() - prefix.size() - 1), &word))
            return fail(where(), "'" + line + "' holds no unsigned decimal word");
        if (limb_bits(word) > width) return fail(where(), "the word is wider than " + std::to_string(width) + " bits");
        for (int bit = 0; bit < width; ++bit) {
            const SLICE& s = *holder[static_cast<size_t>(bit)];
            bool stored = false;
            if (address >= s.first_address && address <= s.last_address)
                stored = s.ram->get_content_bit(static_cast<long long>(address - s.first_address) * s.data_width +
                                                (bit - s.first_bit));
            if (stored != limb_bit(word, bit))
                return fail(where(), "bit " + std::to_string(bit) + " is " + (limb_bit(word, bit) ? "1" : "0") +
                                         ", the content of atom " + std::to_string(s.ram->get_id()) + " holds " +
                                         (stored ? "1" : "0"));
        }
    }
    const bool end = static_cast<bool>(std::getline(in, line));
    ++line_no;
    if (!end || line != "END;") return fail(where(), "no 'END;' after the words");
    if (std::getline(in, line)) return fail(path, "text after 'END;'");
    std::printf("mif %s: %d x %d, %zu slices, contents equal\n", path.c_str(), width, depth, slices.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ram_mif_driver NETLIST MIF...\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(argv[1], &error);
    if (!netlist) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The slices naming each file, in node-list order.
    std::map<std::string, std::vector<SLICE>> by_file;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(*it);
        if (!ram) continue;
        for (const auto& entry : ram->get_slice_infos()) {
            const CDB_RAM_SLICE_INFO& info = entry.second;
            const CDB_RAM_PORT_ENUM port =
                entry.first.first == DB_RAM_DATA_OUT_B ? CDB_RAM_PORT_B : CDB_RAM_PORT_A;
            by_file[info.mif_name].push_back({ram, info.first_bit, ram->get_data_width(port),
                                              info.first_address, info.last_address, info.logical_width,
                                              info.logical_depth});
        }
    }
    for (int i = 2; i < argc; ++i) {
        auto it = by_file.find(argv[i]);
        if (check_file(argv[i], it == by_file.end() ? std::vector<SLICE>() : it->second) != 0) return 1;
    }
    return 0;
}
