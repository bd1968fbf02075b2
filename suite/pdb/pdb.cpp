#include "suite/pdb/pdb.h"

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cdbio/cdbio_internal.h"
#include "suite/cmp/cmp.h"
#include "suite/msg/msg.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <climits>
#include <memory>
#include <vector>

std::string gen_generate_pdb_filename(const char* name, const char* dir) {
    std::string n = name ? name : "";
    std::string d = dir ? dir : "";
    if (n.empty()) return "";
    if (d.empty()) return n;
    if (d.back() != '/') d += '/';
    return d + n;
}

void PDB_DATABASE_EXCEPTION::report() const {
    MSG_E msg;
    msg.fill_args("Persistent database error: %1!s!/EPDB_DATABASE_ERROR", what());
    msg.post();
}

void ERR_MSG_EXCEPTION::report() const {
    MSG_E msg;
    msg.fill_args("%1!s!/EERR_MSG_EXCEPTION", what());
    msg.post();
}

void PDB_ARCHIVE::open(const std::string& path) {
    if (path.empty()) throw PDB_DATABASE_EXCEPTION("an archive needs a name");
    m_path = path;
    m_open = true;
}

std::string PDB_SEGMENT_BASE::filename(const std::string& segment_name, const std::string& extension) const {
    return (m_archive ? m_archive->get_path() : std::string()) + segment_name + extension;
}

bool pdb_write_ptr(PDB_SEGMENT_BASE* writer, void* object, PDB_XFR_FUNC func, int) {
    if (!writer || !func) return false;
    void* p = object;
    func(writer, &p);
    return true;
}

void* pdb_read_ptr(PDB_SEGMENT_BASE* reader, PDB_XFR_FUNC func, int) {
    if (!reader || !func) return nullptr;
    void* p = nullptr;
    func(reader, &p);
    return p;
}

void pdb_report_write_failure() { msg_local_debug("PDB", 2, "An error occurred while writing the database."); }

// ---------------------------------------------------------------------------
// Netlist segments
// ---------------------------------------------------------------------------

void PDB_SEGMENT_TYPE<CDB_ATOM_NETLIST>::write(const CDB_ATOM_NETLIST& netlist, const std::string& path) {
    std::string error;
    if (!cdb_save_netlist(netlist, path, &error)) throw PDB_DATABASE_EXCEPTION(error);
}

CDB_ATOM_NETLIST* PDB_SEGMENT_TYPE<CDB_ATOM_NETLIST>::read(const std::string& path) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(path, &error);
    if (!netlist) throw PDB_DATABASE_EXCEPTION(error);
    return netlist.release();
}

namespace {

// The netlist segment with the ids of the file's names passed through.
class NETLIST_SEGMENT : public PDB_SEGMENT_BASE {
public:
    NETLIST_SEGMENT(const PDB_ARCHIVE* archive, std::vector<unsigned>* written, const std::vector<unsigned>* hints)
        : PDB_SEGMENT_BASE(archive, "", PDB_SEGMENT_TYPE<CDB_ATOM_NETLIST>::extension()),
          m_written(written),
          m_hints(hints) {}
    void transfer(const char* label, void** object) override {
        set_label(label);
        CDB_NETLIST_FILE_EXTRAS extras;
        std::string error;
        if (m_written) {  // a writer
            if (!object || !*object) throw PDB_DATABASE_EXCEPTION(filename() + ": nothing to write");
            extras.written_name_ids = m_written;
            if (!cdb_save_netlist(*static_cast<const CDB_ATOM_NETLIST*>(*object), filename(), &error, &extras))
                throw PDB_DATABASE_EXCEPTION(error);
            return;
        }
        if (!object) return;
        extras.name_id_hints = m_hints;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(filename(), &error, &extras);
        if (!netlist) throw PDB_DATABASE_EXCEPTION(error);
        *object = netlist.release();
    }

private:
    std::vector<unsigned>* m_written;
    const std::vector<unsigned>* m_hints;
};

}  // namespace

bool pdb_write_netlist_file(CDB_ATOM_NETLIST* netlist, const char* name, const char* dir,
                            std::vector<unsigned>* name_ids) {
    if (!name_ids) return DBM_PDB<CDB_ATOM_NETLIST>::write_file(netlist, name, dir);
    const bool ok = pdb_write_archive_file(name, dir, [netlist, name_ids](PDB_ARCHIVE* archive) {
        NETLIST_SEGMENT writer(archive, name_ids, nullptr);
        return pdb_write_ptr(&writer, netlist, pdb_xfr_ptr_func, -1);
    });
    if (!ok) {
        name_ids->clear();
        pdb_report_write_failure();
    }
    return ok;
}

CDB_ATOM_NETLIST* pdb_read_netlist_file(const char* name, const char* dir, const std::vector<unsigned>* name_ids) {
    return static_cast<CDB_ATOM_NETLIST*>(pdb_read_archive_file(name, dir, [name_ids](PDB_ARCHIVE* archive) {
        NETLIST_SEGMENT reader(archive, nullptr, name_ids);
        return pdb_read_ptr(&reader, pdb_xfr_ptr_func, -1);
    }));
}

// ---------------------------------------------------------------------------
// Action-point instance segments
// ---------------------------------------------------------------------------

// A "name" record of the file: the name's id, its flags and where the
// quoted path lies in the text.
struct PDB_INSTANCE_MEMO::IMPL_NAME {
    unsigned id = 0;
    unsigned flags = 0;
    cdbio::QUOTED_PATH_SPAN path;
};

struct PDB_INSTANCE_MEMO::IMPL {
    bool usable = false;
    std::shared_ptr<const std::string> text;  // the file's bytes (shared with the writer's lines)
    size_t names_begin = 0;  // where the name records begin
    std::vector<IMPL_NAME> names;
};

namespace {

const char* const k_instance_magic = "hdb-instance";
constexpr int k_instance_version = 1;

void append_options(std::string* out, const char* record, const std::string* quoted_name,
                    const HDB_OPTION_INTERFACE& iface) {
    if (!iface.has_options()) return;
    for (const HDB_OPTION* o : iface.get_options()) {
        out->append(record);
        if (quoted_name) {
            out->push_back(' ');
            out->append(*quoted_name);
        }
        out->push_back(' ');
        cdbio::append_int(out, o->get_id());
        out->push_back(' ');
        out->append(hdb_option_kind_word(o->get_kind()));
        out->push_back(' ');
        cdbio::append_quoted(out, o->get_value_str_for_internal_read());
        out->push_back('\n');
    }
}

// The name lines ("name" records of names with flags) of the last instance
// file this thread wrote, by the name's place in its manager's list.  A
// manager only adds names, so the lines of a run's files repeat from one
// save to the next.  A line is reused when its name has no settings, the
// same flags and exactly the path bytes the line quotes (compared byte for
// byte, not by pointer), so the text is always what writing it afresh gives.
class INSTANCE_NAME_LINES {
public:
    // Appends the records of the names; true when no name has settings (the
    // records are all "name" lines).  The text written must then be given
    // to keep_text before the next call.
    bool append_to(const std::vector<std::unique_ptr<HDB_INSTANCE_NAME>>& names, std::string* out) {
        const size_t base = out->size();
        bool plain = true;
        out->reserve(base + (m_file ? m_file->size() - m_base : 0) + 4096);
        m_next.clear();
        // Reused lines that follow each other in the last text are copied
        // as one run.
        size_t run_begin = 0, run_end = 0;
        auto flush = [&]() {
            if (run_end > run_begin) out->append(*m_file, m_base + run_begin, run_end - run_begin);
            run_begin = run_end = 0;
        };
        size_t old = 0;  // the first line of the last text not below name i
        std::string q;   // the quoted path, made once for the flags and settings lines
        for (size_t i = 0; i < names.size(); ++i) {
            const HDB_INSTANCE_NAME& n = *names[i];
            if (n.get_flags() == 0 && !n.has_options()) continue;
            while (old < m_lines.size() && m_lines[old].index < i) ++old;
            if (old < m_lines.size() && m_lines[old].index == i && reusable(m_lines[old], n)) {
                const LINE& was = m_lines[old];
                if (run_end != was.begin) {
                    flush();
                    run_begin = run_end = was.begin;
                }
                LINE line = was;
                line.begin = out->size() - base + (run_end - run_begin);
                line.path.begin = was.path.begin - was.begin + line.begin;
                line.end = line.begin + (was.end - was.begin);
                run_end = was.end;
                m_next.push_back(line);
                continue;
            }
            flush();
            if (n.has_options()) plain = false;
            q.clear();
            cdbio::append_quoted(&q, n.get_path());
            if (n.get_flags() != 0) {
                LINE line;
                line.index = i;
                line.begin = out->size() - base;
                out->append("name ");
                line.path.record(out->size() - base, q.size(), n.get_path());
                out->append(q);
                out->append(" flags=");
                cdbio::append_hex(out, n.get_flags());  // 0x and lower-case digits
                out->push_back('\n');
                line.end = out->size() - base;
                line.flags = n.get_flags();
                // Only a line alone (no settings) is kept.
                line.valid = !n.has_options();
                m_next.push_back(line);
            }
            append_options(out, "name_option", &q, n);
        }
        flush();
        m_file.reset();
        m_lines.swap(m_next);
        return plain;
    }

    // The text the last append_to wrote into (shared, not copied), whose
    // name records begin at `base`.
    void keep_text(std::shared_ptr<const std::string> file, size_t base) {
        m_file = std::move(file);
        m_base = base;
    }

    // The "name" lines of the last append_to, in order: the name's id, its
    // flags and where its quoted path lies in the file (the name records
    // began at `base`).
    void collect(const std::vector<std::unique_ptr<HDB_INSTANCE_NAME>>& names, size_t base,
                 std::vector<PDB_INSTANCE_MEMO::IMPL_NAME>* out) const {
        out->clear();
        out->reserve(m_lines.size());
        for (const LINE& line : m_lines) {
            if (line.index >= names.size()) continue;
            PDB_INSTANCE_MEMO::IMPL_NAME n;
            n.id = names[line.index]->get_id();
            n.flags = line.flags;
            n.path = line.path;
            n.path.begin += base;
            out->push_back(n);
        }
    }

private:
    // The "name" line of the name at `index` in its manager's list.
    struct LINE {
        bool valid = false;
        unsigned flags = 0;
        size_t index = 0;
        size_t begin = 0;
        size_t end = 0;
        cdbio::QUOTED_PATH_SPAN path;  // offsets in the text of the file
    };
    bool reusable(const LINE& line, const HDB_INSTANCE_NAME& n) const {
        if (!line.valid || line.flags != n.get_flags() || n.has_options()) return false;
        cdbio::QUOTED_PATH_SPAN path = line.path;
        path.begin += m_base;
        return m_file && path.holds(*m_file, n.get_path());
    }

    // The last text written and where its name records begin; the lines'
    // offsets count from there.
    std::shared_ptr<const std::string> m_file;
    size_t m_base = 0;
    std::vector<LINE> m_lines;  // by index, ascending
    std::vector<LINE> m_next;
};

thread_local INSTANCE_NAME_LINES t_instance_name_lines;

// The thread's lines, found once per file: an address the compiler may not
// look up again inside the loops (each look-up of a thread-local object of
// a shared library is a call).
[[gnu::noinline]] INSTANCE_NAME_LINES* instance_name_lines() { return &t_instance_name_lines; }

struct SETTING {
    int id = 0;
    HDB_OPTION_KIND kind = HDB_OPTION_STRING;
    std::string value;
};

// The contents of an instance file, read and checked before anything changes.
struct INSTANCE_FILE {
    bool has_root = false;
    std::string root;
    std::vector<SETTING> options;
    std::vector<std::pair<std::string, int>> source_files;
    std::vector<std::pair<std::string, unsigned>> name_flags;
    std::vector<std::pair<std::string, SETTING>> name_options;
};

bool valid_path(const std::string& path) {
    if (path.empty() || path.front() == HDB_HPATH::SEPARATOR || path.back() == HDB_HPATH::SEPARATOR) return false;
    const char two_seps[2] = {HDB_HPATH::SEPARATOR, HDB_HPATH::SEPARATOR};
    return path.find(two_seps, 0, 2) == std::string::npos;
}

// The records of an instance file's text; `path` names the file in messages.
INSTANCE_FILE parse_instance_text(const std::string& path, std::string_view text) {
    INSTANCE_FILE file;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        throw PDB_DATABASE_EXCEPTION(path + ":" + std::to_string(line_no) + ": " + what);
    };
    std::vector<std::string_view> f;
    auto text_of = [&](std::string_view field) {
        std::string out, what;
        if (!cdb_unquote_text(field, &out, &what)) fail(what);
        return out;
    };
    auto number = [&](std::string_view field, const char* what) {
        int v = 0;
        auto r = std::from_chars(field.data(), field.data() + field.size(), v);
        if (field.empty() || r.ec != std::errc() || r.ptr != field.data() + field.size())
            fail(std::string("bad ") + what + " \"" + std::string(field) + "\"");
        return v;
    };
    auto name_of = [&](std::string_view field) {
        std::string n = text_of(field);
        if (!valid_path(n)) fail("bad instance name \"" + n + "\"");
        return n;
    };
    auto setting = [&](std::string_view id, std::string_view kind, std::string_view value) {
        SETTING s;
        s.id = number(id, "setting number");
        s.value = text_of(value);
        if (kind == "bool") {
            s.kind = HDB_OPTION_BOOL;
            std::string up = s.value;
            for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (up != "ON" && up != "OFF") fail("bool setting value must be ON or OFF, not \"" + s.value + "\"");
        } else if (kind == "int" || kind == "enum") {
            s.kind = kind == "int" ? HDB_OPTION_INT : HDB_OPTION_ENUM;
            number(s.value, "setting value");
        } else if (kind == "string") {
            s.kind = HDB_OPTION_STRING;
        } else {
            fail("unknown setting kind \"" + std::string(kind) + "\"");
        }
        return s;
    };
    bool header = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        ++line_no;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string what;
        if (!cdb_split_fields(line, &f, &what)) fail(what);
        if (!header) {
            if (f.size() != 2 || f[0] != k_instance_magic)
                fail(std::string("not an instance file (the first line must be \"") + k_instance_magic + " <version>\")");
            int v = number(f[1], "format version");
            if (v > k_instance_version)
                fail("format version " + std::to_string(v) + " is newer than this program reads (version " +
                     std::to_string(k_instance_version) + ")");
            header = true;
            continue;
        }
        std::string_view r = f[0];
        if (r == "root" && f.size() == 2) {
            file.has_root = true;
            file.root = name_of(f[1]);
        } else if (r == "option" && f.size() == 4) {
            file.options.push_back(setting(f[1], f[2], f[3]));
        } else if (r == "source_file" && f.size() == 3) {
            std::string n = text_of(f[1]);
            if (n.empty()) fail("empty source file name");
            file.source_files.emplace_back(n, number(f[2], "source file type"));
        } else if (r == "name" && f.size() == 3) {
            std::string n = name_of(f[1]);
            std::string_view v = f[2];
            if (v.substr(0, 8) != "flags=0x") fail("name record needs flags=0x<hex>");
            unsigned long long flags = 0;
            auto res = std::from_chars(v.data() + 8, v.data() + v.size(), flags, 16);
            if (v.size() == 8 || res.ec != std::errc() || res.ptr != v.data() + v.size() || flags > 0xFFFFFFFFull)
                fail("bad name flags \"" + std::string(v) + "\"");
            file.name_flags.emplace_back(n, unsigned(flags));
        } else if (r == "name_option" && f.size() == 5) {
            std::string n = name_of(f[1]);
            file.name_options.emplace_back(n, setting(f[2], f[3], f[4]));
        } else {
            fail("unknown or malformed record \"" + std::string(r) + "\"");
        }
    }
    if (!header) {
        line_no = 1;
        fail("empty file: not an instance file");
    }
    return file;
}

INSTANCE_FILE parse_instance_file(const std::string& path) {
    std::string text, error;
    if (!cdb_read_whole_file(path, &text, &error)) throw PDB_DATABASE_EXCEPTION(error);
    return parse_instance_text(path, text);
}

void apply_setting(HDB_OPTION_INTERFACE* iface, const SETTING& s) {
    switch (s.kind) {
    case HDB_OPTION_BOOL: {
        std::string up = s.value;
        for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
        iface->set_bool_option(s.id, up == "ON");
        break;
    }
    case HDB_OPTION_INT: iface->set_int_option(s.id, std::stoi(s.value)); break;
    case HDB_OPTION_ENUM: iface->set_enum_option(s.id, std::stoi(s.value)); break;
    case HDB_OPTION_STRING: iface->set_string_option(s.id, s.value); break;
    }
}

// Applies the file's records to the instance.  With `memo_names` the file's
// name records are those (checked by the caller to name existing names with
// exactly the paths the records quote), in place of file.name_flags.
void apply_instance_file(const INSTANCE_FILE& file, HDB_CMP_ACTION_PT_INSTANCE* instance,
                         const std::vector<PDB_INSTANCE_MEMO::IMPL_NAME>* memo_names = nullptr) {
    HDB_NAME_MGR* mgr = instance->get_name_mgr();
    instance->clear_options();
    for (const SETTING& s : file.options) apply_setting(instance, s);
    instance->set_m_rooted_at(file.has_root ? mgr->get_or_create_name(file.root) : nullptr);
    for (const auto& sf : file.source_files) instance->create_source_file(sf.first, sf.second);
    for (const auto& n : mgr->get_names()) {
        n->set_flags(0);
        n->clear_options();
    }
    if (memo_names)
        for (const PDB_INSTANCE_MEMO::IMPL_NAME& n : *memo_names) mgr->get_iname(n.id)->set_flags(n.flags);
    for (const auto& nf : file.name_flags) mgr->get_or_create_name(nf.first)->set_flags(nf.second);
    for (const auto& no : file.name_options) apply_setting(mgr->get_or_create_name(no.first), no.second);
}

}  // namespace

void PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::write(const HDB_CMP_ACTION_PT_INSTANCE& instance,
                                                        const std::string& path) {
    write(instance, path, nullptr);
}

void PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::write(const HDB_CMP_ACTION_PT_INSTANCE& instance,
                                                        const std::string& path, PDB_INSTANCE_MEMO* memo) {
    PDB_INSTANCE_MEMO::IMPL* kept = memo ? memo->get_impl() : nullptr;
    if (kept) kept->usable = false;  // until this file is written
    std::string t = std::string(k_instance_magic) + " " + std::to_string(k_instance_version) + "\n";
    if (const HDB_INSTANCE_NAME* root = instance.get_m_rooted_at())
        t += "root " + cdb_quote_text(root->get_hpath_to_root()) + "\n";
    append_options(&t, "option", nullptr, instance);
    for (const auto& sf : instance.get_source_files())
        t += "source_file " + cdb_quote_text(sf->name) + " " + std::to_string(sf->type) + "\n";
    const size_t names_begin = t.size();
    bool plain_names = true;
    const HDB_NAME_MGR* mgr = instance.get_name_mgr();
    INSTANCE_NAME_LINES* name_lines = instance_name_lines();
    if (mgr) plain_names = name_lines->append_to(mgr->get_names(), &t);
    // The text is shared by the lines kept for the next file and the memo.
    auto file = std::make_shared<const std::string>(std::move(t));
    if (mgr) name_lines->keep_text(file, names_begin);
    std::string error;
    if (!cdb_write_file_atomically(path, *file, &error)) throw PDB_DATABASE_EXCEPTION(error);
    if (!kept || !plain_names) return;
    if (mgr)
        name_lines->collect(mgr->get_names(), names_begin, &kept->names);
    else
        kept->names.clear();
    kept->names_begin = names_begin;
    kept->text = std::move(file);
    kept->usable = true;
}

HDB_CMP_ACTION_PT_INSTANCE* PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::read(const std::string& path) {
    INSTANCE_FILE file = parse_instance_file(path);
    auto* instance = new HDB_CMP_ACTION_PT_INSTANCE();
    apply_instance_file(file, instance);
    return instance;
}

void PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::read_into(const std::string& path,
                                                            HDB_CMP_ACTION_PT_INSTANCE* instance) {
    read_into(path, instance, nullptr);
}

void PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::read_into(const std::string& path,
                                                            HDB_CMP_ACTION_PT_INSTANCE* instance,
                                                            const PDB_INSTANCE_MEMO* memo) {
    if (!instance) throw PDB_DATABASE_EXCEPTION(path + ": no instance to restore into");
    const PDB_INSTANCE_MEMO::IMPL* kept = memo && memo->is_usable() ? memo->get_impl() : nullptr;
    if (!kept) {
        apply_instance_file(parse_instance_file(path), instance);
        return;
    }
    std::string text, error;
    if (!cdb_read_whole_file(path, &text, &error)) throw PDB_DATABASE_EXCEPTION(error);
    // The memo stands for the name records only when the file is as written
    // and each record's path is still its name's: the name found by the path
    // is then the one with the recorded id (paths are unique in a manager).
    bool same = kept->text && text == *kept->text;
    const HDB_NAME_MGR* mgr = instance->get_name_mgr();
    for (size_t i = 0; same && i < kept->names.size(); ++i) {
        const PDB_INSTANCE_MEMO::IMPL_NAME& n = kept->names[i];
        const HDB_INSTANCE_NAME* name = mgr ? mgr->get_iname(n.id) : nullptr;
        same = name && n.path.holds(*kept->text, name->get_path());
    }
    if (!same) {
        apply_instance_file(parse_instance_text(path, text), instance);
        return;
    }
    // The records before the names are read as usual.
    apply_instance_file(parse_instance_text(path, std::string_view(text).substr(0, kept->names_begin)), instance,
                        &kept->names);
}

PDB_INSTANCE_MEMO::PDB_INSTANCE_MEMO() : m_impl(new IMPL) {}
PDB_INSTANCE_MEMO::~PDB_INSTANCE_MEMO() = default;
bool PDB_INSTANCE_MEMO::is_usable() const { return m_impl->usable; }

// ---------------------------------------------------------------------------
// Action-point utility
// ---------------------------------------------------------------------------

bool HUT_UTIL::save_cap_inst_to_pdb(HDB_CMP_ACTION_PT_INSTANCE* instance, const char* name,
                                    PDB_INSTANCE_MEMO* memo) {
    if (memo) memo->get_impl()->usable = false;
    if (!instance) return false;
    if (!memo) return DBM_PDB<HDB_CMP_ACTION_PT_INSTANCE>::write_file(instance, name, "");
    // As DBM_PDB::write_file, with the memo filled on the way.
    bool ok = false;
    try {
        const std::string file = DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(name, "");
        if (file.empty()) throw PDB_DATABASE_EXCEPTION("an archive needs a name");
        PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::write(*instance, file, memo);
        ok = true;
    } catch (const PDB_DATABASE_EXCEPTION& e) {
        e.report();
    } catch (const ERR_MSG_EXCEPTION& e) {
        e.report();
    }
    if (!ok) pdb_report_write_failure();
    return ok;
}

bool HUT_UTIL::restore_cap_inst_from_pdb(CMP_FACADE* facade, const char* name,
                                         HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE, const PDB_INSTANCE_MEMO* memo) {
    HDB_CMP_ACTION_PT_INSTANCE* instance = facade ? facade->get_action_point_instance() : nullptr;
    if (!instance) return false;
    try {
        std::string file = DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(name, "");
        PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE>::read_into(file, instance, memo);
        return true;
    } catch (const PDB_DATABASE_EXCEPTION& e) {
        e.report();
    }
    return false;
}

namespace {

YTK_EMPTY_UTIL*& ytk_instance() {
    static YTK_EMPTY_UTIL* instance = nullptr;
    return instance;
}

}  // namespace

YTK_EMPTY_UTIL* YTK_EMPTY_UTIL::get_instance() { return ytk_instance(); }
void YTK_EMPTY_UTIL::set_instance(YTK_EMPTY_UTIL* instance) { ytk_instance() = instance; }
