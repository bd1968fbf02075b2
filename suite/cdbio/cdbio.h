// Netlist files: the atom netlist database on disk.
//
// A netlist file is text, one record per line, meant to be read, diffed and
// written by hand.  Saving a netlist, loading the file and saving again gives
// the same bytes; the loaded netlist has the same atoms with the same ids,
// classes, names, term tables, connections (fanout order included), masks
// and settings.  Loading checks the whole file first: a malformed file is
// refused with "<file>:<line>: <what is wrong>" and leaves nothing behind (no
// netlist, no new instance names, the id counters as they were).  Saving
// writes a temporary file beside the target and renames it over the target,
// so a failed save leaves the old file intact (see cdb_write_file_atomically
// for links and targets that are not regular files).
//
// Format (version 1)
// ------------------
// The first line is "cdb-netlist <version>" (a UTF-8 byte-order mark before it
// is skipped).  Blank lines and lines whose first non-blank character is '#'
// are ignored.  Fields are separated by blanks;
// a field is a word, a key=value pair or a flag word.  Text values are quoted
// ("a|b"; escapes \" \\ \n \r \t \xHH); "-" stands for "none" where a name may
// be absent.  Port types are written by their names in the database's port
// name tables (DB_DATA_A, IPORT_123, OBS_DB_RAM_ADDRESS_A, ...) or as #<number>.
// Masks and bit sets are hexadecimal with 0x.  Omitted keys take the values a
// newly made object has; the writer omits exactly those.
//
// Netlist records:
//   companion memory|clocks "name" sha256=HEX
//                                           a file saved with the netlist beside
//                                           it (a memory file its RAM slices
//                                           name, its clock file), by its file
//                                           name in the netlist's folder, and
//                                           the SHA-256 of its bytes (64
//                                           lower-case hex digits).  Companion
//                                           records come before every other
//                                           record; at most one clocks record,
//                                           no name twice.  The writer writes
//                                           those of CDB_NETLIST_FILE_EXTRAS::
//                                           companions; the reader hands them
//                                           back and checks no companion file.
//   counters atom=N oterm=N new_oterm=N     id counters at save time (loading
//                                           never lowers the live counters)
//   hier N "name" [parent=M] [partition=ID partition_name="p"]
//                                           hierarchy object N (parents first)
//   hierlist N M ...                        order of the compile's hierarchy list
//   name "path" [flags=0xF]                 flags of an instance name
//   option "path" ID bool|int|enum|string "value"
//                                           per-instance setting of a name
//   created_from "to"|- "from"|-            the netlist's created-from records
//   atom ID CLASS "name"|- [type=N] [mode=N] [bits=0xB] [lut=N:0xM] [lutflag]
//        [carry=N:0xM] [carryflag] [loc=N] [constraint=N] [hier=N] [power_up=N]
//        [setup] [user_lcell] [tap] [regnaming]
//        [ksm_mode=N] [reg_out=POS] [reg_name="r"]   (kesmin cells; on these
//                                                     lutflag repeats bit 28,
//                                                     C reads the carry-in, and
//                                                     is refused without it)
//        [clock_type=N]                              (clock buffers)
//        [model="m"]                                 (black boxes)
// Records that belong to the atom above them:
//   in [POS] PORT [src=OTERM_ID[:RANK] | gnd | vcc] [inv] [index=N]
//        [usage=PORT,PORT|-] [global=N] [chain=TYPE:INDEX:FLAGS,...] [bport=N]
//        An input at table position POS (without POS: where the atom would
//        add it).  src connects it to the output term with that id; RANK is
//        its place in that output's fanout list (inputs without a rank follow
//        the ranked ones in file order; the writer gives ranks only to the
//        fanouts of an output whose fanout order is not the file order).
//        gnd / vcc tie it (connected, no source, invert flag set / clear).
//        chain lists the delay-chain settings by chain type; FLAGS are
//        letters c (connected), i (index in use), u (user chain) or "-".
//   out [POS] PORT id=N [index=N] [usage=PORT,PORT|-] [name="n"] [stamp=N]
//        [invobs] [mask=N:0xM]
//        An output term: its terminal id, creation stamp (when made during a
//        run) and its own carry mask.
//   latch clear=PORT preset=PORT enable=PORT feedback=PORT out=PORT mode=N
//   ram [logical="n"] [text="t"] [block=N] [target=N] [pport=N] [view=N]
//        [feed=N] [ilv_offset=N] [ilv_width=N] [lutram]
//   ramport 0|1 [depth=N] [width=N] [awidth=N] [first=N] [last=N] [firstbit=N]
//        [dwidth=N] [dmode=N] [pclock=N] [pclear=N] [penable=N] [paclock=N]
//        [paclear=N] [flags=F,F]
//        paclock / paclear: the clock / clear of the port's address register
//        when it is not the port's own (-1: none).
//   content NBITS HEX                       RAM contents; hex digit k holds
//                                           bits 4k..4k+3, lowest bit first
//   slice PORT INDEX [name="n"] [mif="m"] [width=N] [depth=N] [first=N]
//        [last=N] [bit=N] [view=N] [hier=N]
//   reconfig [mif="m"] [path="p"] [mode=N]
//   mac [mode=N] [scan_in=N] [scan_out=N]
//   macin PORT [clock=N] [clear=N] [width=N] [registered] [pipe_clock=N]
//        [pipe_clear=N]
//        pipe_clock / pipe_clear: the pipeline register behind the input
//        register of a data input (DB_DATA_A .. DB_DATA_D).  Files of the
//        older form give them once on the mac record: they are read as the
//        same slots on every data input of the atom (not both forms on one
//        atom); the writer gives them per data input.
//   macout PORT [clock=N] [clear=N] [width=N] [registered]
//        MAC clock and clear slots are -1 (none) to 3; a data input is at
//        most 36 bits wide (width and term index), DB_DATA_OUT at most 72.
//
// Also refused: a RAM address width (ramport awidth) above 16, and any input
// driven by an observable output (port types from 5000), which carries
// timing only.
//
// Not written: links into other databases that a file cannot hold (chip
// entries, routing elements, the reconfiguration record's action-point
// instance); a loaded netlist has none.  Atom ids are 0 .. 1073741823
// (2^30 - 1) and terminal ids -1073741823 .. 1073741823; the counters record
// takes atom and oterm 0 .. 1073741824 and new_oterm -1073741824 .. -1.  The
// atoms and terms a run makes on a loaded netlist take ids inside that range
// too: once a counter reaches its end, new ids are the highest ids the
// process never gave out (the ids below a file's ids and between them are
// free; see CDB_ID_LIMIT), so that whatever a run makes is written and read
// back.  Only a process that gave out every id would pass the range.
//
// A term at a fixed slot of its atom must be of that slot's port (by its port
// type or one of its usages), and a loaded netlist passes the database's
// invariant checker (CDB_ATOM_NETLIST::verify) before it is handed out, and
// when the caller asks (CDB_NETLIST_FILE_EXTRAS::refuse_netlist_faults) has
// none of the netlist faults (suite/cdb/cdb_netlist_faults.h: a logic cell
// without outputs, a carry link no chain can hold, a kesmin qfbk cell without
// its terms, ...); a problem is refused at the line of the atom it concerns,
// a fault as "atom 12 "s0": <what>".
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_HIERARCHY;
class HDB_NAME_MGR;

// The format version this library writes, and the newest one it reads.
constexpr int CDB_NETLIST_FILE_VERSION = 1;
// The largest id a netlist file gives an atom or a term (2^30 - 1).
constexpr int CDB_NETLIST_FILE_MAX_ID = (1 << 30) - 1;

// A file saved with a netlist beside it, as the netlist's companion record
// gives it.
struct CDB_NETLIST_COMPANION {
    enum KIND { MEMORY, CLOCKS };
    KIND kind = MEMORY;
    std::string name;    // the file name, in the netlist's folder
    std::string sha256;  // of its bytes, 64 lower-case hex digits (cdb_content_hash)
    int line = 0;        // loading: the record's line
};

// What travels with a netlist file besides the atoms.
struct CDB_NETLIST_FILE_EXTRAS {
    // Saving: the companion records to write (a name with a '/', an empty
    // one, a hash that is not 64 lower-case hex digits, a second clocks
    // record or a name given twice make the save fail).  Loading: receives
    // the file's companion records, in file order (none for a file without
    // them).
    std::vector<CDB_NETLIST_COMPANION> companions;
    // Saving: hierarchy objects to write even when no atom refers to them, in
    // the order of the compile's hierarchy list.  Loading: receives that list
    // (every loaded hierarchy object in file order when the file has none).
    std::list<CDB_ATOM_HIERARCHY*> hierarchy_list;
    // Loading: the name manager the names go to (null: the current one).
    HDB_NAME_MGR* name_mgr = nullptr;
    // Saving (when set): receives the ids of the file's names, in the order
    // loading the file meets them (a name given again right after itself
    // once).  Loading (when set): those ids, from the save of this file.  A
    // name is taken by its id only when that name has exactly the path the
    // file gives; any other is looked up by its path as usual, so the ids
    // only spare the lookups and never change what is loaded.
    std::vector<unsigned>* written_name_ids = nullptr;
    const std::vector<unsigned>* name_id_hints = nullptr;
    // Saving (when set): the memory file names the file gives in place of
    // those of the RAM atoms (their text, slice and reconfiguration names),
    // by the atoms' name; a name not in the map is written as it is.  The
    // netlist is not changed.
    const std::map<std::string, std::string>* memory_file_names = nullptr;
    // Loading: refuse a netlist with one of the netlist faults
    // (suite/cdb/cdb_netlist_faults.h) at the line of the first atom in file
    // order with one, as "atom 12 "s0": <what>".  A netlist given to a job
    // is loaded so; a copy of a netlist state (the engine's saved states, a
    // reference copy) is not, so that it reads back whatever it holds.
    bool refuse_netlist_faults = false;
};

// Save to a file (atomically: temporary file and rename).  False with
// *error filled ("<path>: <what went wrong>") on failure; the target is then
// untouched.  error may be null.
bool cdb_save_netlist(const CDB_ATOM_NETLIST& netlist, const std::string& path, std::string* error,
                      const CDB_NETLIST_FILE_EXTRAS* extras = nullptr);
// Save to a stream.
bool cdb_save_netlist(const CDB_ATOM_NETLIST& netlist, std::ostream& out, std::string* error,
                      const CDB_NETLIST_FILE_EXTRAS* extras = nullptr);
// The file text of a netlist.  False (and *text unchanged) when the netlist
// cannot be written: an input driven from an output outside the netlist or
// not on its atom's table, or two output terms with one id.
bool cdb_netlist_to_text(const CDB_ATOM_NETLIST& netlist, std::string* text, std::string* error,
                         const CDB_NETLIST_FILE_EXTRAS* extras = nullptr);

// Load a file.  Null with *error filled ("<path>:<line>: <what is wrong>") on
// failure; nothing is then changed.  extras may be null.
std::unique_ptr<CDB_ATOM_NETLIST> cdb_load_netlist(const std::string& path, std::string* error,
                                                   CDB_NETLIST_FILE_EXTRAS* extras = nullptr);
// Load from a stream; source_name stands for the file in messages.
std::unique_ptr<CDB_ATOM_NETLIST> cdb_load_netlist(std::istream& in, const std::string& source_name,
                                                   std::string* error, CDB_NETLIST_FILE_EXTRAS* extras = nullptr);
// Load from file text.
std::unique_ptr<CDB_ATOM_NETLIST> cdb_netlist_from_text(const std::string& text, const std::string& source_name,
                                                        std::string* error,
                                                        CDB_NETLIST_FILE_EXTRAS* extras = nullptr);

// The companion records of the netlist file at `path` (a regular file, read
// only up to its first other record): true with *companions filled (empty
// for a file without them), false with *error for a file that is not a
// netlist file or whose companion records are malformed.
bool cdb_read_netlist_companions(const std::string& path, std::vector<CDB_NETLIST_COMPANION>* companions,
                                 std::string* error);
// The SHA-256 of `bytes` in 64 lower-case hex digits.
std::string cdb_content_hash(std::string_view bytes);

// Write text to path atomically: a temporary file in the same folder, flushed
// to disk (not within a CDB_SCOPED_SCRATCH_WRITES), then renamed over path.  False with *error filled on failure (the
// temporary file is removed and path is untouched).  An existing regular
// file keeps its permission bits; a symbolic link stays a link and the file
// it resolves to is replaced; any other existing target (a directory, a
// device, a pipe, or a link to one) is refused ("<path>: not a regular file").
bool cdb_write_file_atomically(const std::string& path, const std::string& text, std::string* error);
// The files one job writes, replaced together at its end: stage() writes a
// file in full to a temporary of its own beside the target (the target
// checked, refused and its bits kept as cdb_write_file_atomically does), and
// commit() renames every staged temporary over its target, in the order
// staged (stage a file whose companions must be in place before it last:
// a process killed between two renames leaves the earlier ones done).
// Temporaries not committed are removed by discard() and at the
// set's end, so a job that fails after staging leaves every target as it
// was.  Each call is false with *error filled ("<path>: <what went wrong>")
// on failure; a failed commit removes the temporaries it did not rename.
class CDB_OUTPUT_FILES {
public:
    CDB_OUTPUT_FILES() = default;
    ~CDB_OUTPUT_FILES();
    CDB_OUTPUT_FILES(const CDB_OUTPUT_FILES&) = delete;
    CDB_OUTPUT_FILES& operator=(const CDB_OUTPUT_FILES&) = delete;

    bool stage(const std::string& path, const std::string& text, std::string* error);
    // The same with the bytes handed to `sink` in pieces by `produce` (false
    // when the sink refused bytes), so that a large file is never held whole.
    using SINK = std::function<bool(const char* data, size_t size)>;
    bool stage_with(const std::string& path, const std::function<bool(const SINK&)>& produce, std::string* error);
    bool commit(std::string* error);
    void discard();
    size_t size() const { return m_staged.size(); }
    // Once a later commit() has renamed every staged file, `path` is removed
    // when it is still a regular file whose bytes have the SHA-256 `sha256`
    // (cdb_content_hash): a file the outputs replace the need of.  A file
    // changed since, or made anew, stays; so does every such file when the
    // commit fails or the set is discarded.
    void remove_after_commit(const std::string& path, const std::string& sha256);

private:
    struct STAGED {
        std::string path;       // as named
        std::string target;     // the file the rename replaces
        std::string temporary;  // beside the target
    };
    std::vector<STAGED> m_staged;
    std::vector<std::pair<std::string, std::string>> m_removals;  // path, its hash
};
// A netlist file staged in `outputs` (see cdb_save_netlist).
bool cdb_stage_netlist(const CDB_ATOM_NETLIST& netlist, const std::string& path, CDB_OUTPUT_FILES* outputs,
                       std::string* error, const CDB_NETLIST_FILE_EXTRAS* extras = nullptr);
// While one lives, the atomic writes of this thread skip the flush to disk
// before the rename (the rest stays: temporary file, rename, a failed write
// leaves the target untouched).  For scratch copies that live no longer than
// the process: a crash loses them anyway, and the flush costs milliseconds
// per file.  Scopes nest; the outermost one's end restores flushing.
class CDB_SCOPED_SCRATCH_WRITES {
public:
    CDB_SCOPED_SCRATCH_WRITES();
    ~CDB_SCOPED_SCRATCH_WRITES();
    CDB_SCOPED_SCRATCH_WRITES(const CDB_SCOPED_SCRATCH_WRITES&) = delete;
    CDB_SCOPED_SCRATCH_WRITES& operator=(const CDB_SCOPED_SCRATCH_WRITES&) = delete;
    // True while a scope of this thread lives.
    static bool active();

private:
    bool m_was_active;
};
// Read a whole file in chunks, so that a pipe reads too.  Only a regular
// file or a pipe (or a link to one) is read: a directory is refused
// ("<path>: is a directory"), anything else ("<path>: not a regular file").
// False with *error filled ("<path>: <what went wrong>") on failure.
bool cdb_read_whole_file(const std::string& path, std::string* text, std::string* error);
// The same with *what filled without the path.
bool cdb_read_file_bytes(const std::string& path, std::string* bytes, std::string* what);

// Whether `bytes` start with the gzip magic (0x1f 0x8b).
inline bool cdb_starts_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// The text conventions of netlist files, shared by the suite's other text
// files (project manifests, instance files).
// Quoted text with escapes.
std::string cdb_quote_text(std::string_view text);
// The text of a quoted field; false with *what filled when malformed.
bool cdb_unquote_text(std::string_view field, std::string* text, std::string* what);
// The fields of a line: blank-separated, a quoted part may hold blanks.
// False with *what filled for an unterminated quote.
bool cdb_split_fields(std::string_view line, std::vector<std::string_view>* fields, std::string* what);
// A token as a message echoes it: at most CDB_MESSAGE_TOKEN_LIMIT bytes, a
// longer one cut (never inside a UTF-8 character) and ended with "...".
constexpr size_t CDB_MESSAGE_TOKEN_LIMIT = 80;
std::string cdb_message_token(std::string_view token);
// The UTF-8 byte-order mark some editors put at the start of a text file;
// readers skip it.
constexpr std::string_view CDB_UTF8_BOM = "\xEF\xBB\xBF";
