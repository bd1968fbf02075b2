/*
 * Turns a project folder's text manifest into reference-counted project objects and back, and
 * builds compiler facades from what a manifest says. Creating a project checks its arguments,
 * makes the folders and writes the manifest; opening one parses the same records and applies the
 * same part check, so both directions have to change together. Stage files are found from the
 * folder, the current revision and a stage number alone. One process-wide handle holds the current
 * project, which supplies a database path by name; the facade builder goes from that path back to
 * the project folder and reads the manifest from disk again.
 */
#include "suite/pjc/pjc.h"

#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"

#include <charconv>
#include <climits>
#include <string>
#include <map>

namespace {

// An empty folder becomes "./", "a" becomes "a/" and "a/" is unchanged. The empty test has to come
// first, because back() on an empty string is undefined.
std::string with_slash(std::string dir) {
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string quoted(const std::string& text) { return cdb_quote_text(text); }

// Succeeds only when the whole text is one int: "12x" stops at the x and fails, as do an empty
// text, a leading space and an overflowing number. *value may already be changed on failure (12 in
// that example), and a minus sign is accepted, so callers check the range themselves.
bool parse_number(const std::string& text, int* value) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, *value);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

// Why `part` cannot be a project's part on `family`, or "": a project is
// placed on a device, so its part names one (not 0, no part, nor 1, the
// generic part), and that device is of the project's family (a part of
// another family would make every reader of the device disagree with the
// netlist).
std::string part_fault(int part, int family) {
    if (part == DEV_PART_INVALID) return "names no part";
    const DEV_PART_ENUM p = static_cast<DEV_PART_ENUM>(part);
    if (part == DEV_PART_GENERIC) return "part 1 is the generic part, which names no device";
    // The family and name lookups below run only for a part that has passed this test.
    if (!DEV_PART_MANAGER::is_valid_part(p)) return "part " + std::to_string(part) + " is no known part";
    const int part_family = DEV_PART_MANAGER::get_family_of(p);
    if (part_family != family)
        return "part " + std::to_string(part) + " (" + DEV_PART_MANAGER::get_part_name(p) + ") is of family " +
               std::to_string(part_family) + ", not the manifest's family " + std::to_string(family);
    return "";
}

// Returns a reference so that the setter assigns to the same handle the getter copies. The slot
// counts as a holder, so the current project outlives the handles of whoever opened it.
MEM_MRC_HANDLE_TO<PJC_PROJECT>& current_project_slot() {
    static auto* slot = new MEM_MRC_HANDLE_TO<PJC_PROJECT>();  // lives for the process
    return *slot;
}

}  // namespace

// A new object starts at count 0 and its first handle raises that to 1, so dropping a sole handle
// deletes it. No member may be touched after the delete. The count is a plain int, so threads
// sharing an object must do their own locking.
void MEM_MRC_OBJECT::release_reference() {
    if (--m_count == 0) delete this;
}

// All argument checks come before the first disk access, so a refused argument leaves nothing
// behind. The db folder is made before the manifest; if the manifest write then fails, the folder
// stays, and the local handle frees the half-built project.
MEM_MRC_HANDLE_TO<PJC_PROJECT> PJC_PROJECT::create(const std::string& dir, const std::string& project_name,
                                                   const std::string& revision_name, int family, int part,
                                                   std::string* error, int grid_nx, int grid_ny) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return MEM_MRC_HANDLE_TO<PJC_PROJECT>();
    };
    if (project_name.empty() || revision_name.empty()) return fail(dir + ": a project needs a name and a revision");
    // The first test catches a single side, such as 8 and 0; the sign tests catch -1 and -1, which
    // it lets through. Two zeros pass and mean no grid.
    if ((grid_nx == 0) != (grid_ny == 0) || grid_nx < 0 || grid_ny < 0)
        return fail(dir + ": a grid needs two positive sides");
    // The manifest written must read back.
    const std::string part_error = part_fault(part, family);
    // For part 0 the fault is only a predicate, "names no part", so a subject is put before it;
    // the other faults are complete as they stand.
    if (!part_error.empty()) return fail(dir + ": " + (part == DEV_PART_INVALID ? "the project " : "") + part_error);
    MEM_MRC_HANDLE_TO<PJC_PROJECT> p(new PJC_PROJECT());
    p->m_name = project_name;
    p->m_dir = dir.empty() ? "." : dir;
    p->m_family = family;
    // Equal families make manifest_text() leave out the internal_family record, and the reader
    // then fills in the same value.
    p->m_internal_family = family;
    p->m_part = part;
    p->m_grid_nx = grid_nx;
    p->m_grid_ny = grid_ny;
    // Must run before manifest_text(), which takes the current revision from m_current. The list
    // is empty here, so this adds the revision as well as selecting it.
    p->set_current_revision(revision_name);
    if (!FIO_FILE_SYSTEM::make_directories(FIO_PATH(p->get_db_path())))
        return fail(p->get_db_path() + ": cannot make the folder");
    if (!cdb_write_file_atomically(with_slash(p->m_dir) + MANIFEST_NAME, p->manifest_text(), error))
        return MEM_MRC_HANDLE_TO<PJC_PROJECT>();
    return p;
}

MEM_MRC_HANDLE_TO<PJC_PROJECT> PJC_PROJECT::open(const std::string& dir, std::string* error) {
    return read_manifest(with_slash(dir) + MANIFEST_NAME, error);
}

// Reads in one pass. The header must be the first record that is not blank or a comment; the
// others may come in any order, so checks that involve two records wait until the loop has ended.
// A repeated revision is refused, while for a repeated project, family, part or grid record the
// last one counts.
MEM_MRC_HANDLE_TO<PJC_PROJECT> PJC_PROJECT::read_manifest(const std::string& manifest_path, std::string* error) {
    std::string text;
    if (!cdb_read_whole_file(manifest_path, &text, error)) return MEM_MRC_HANDLE_TO<PJC_PROJECT>();
    MEM_MRC_HANDLE_TO<PJC_PROJECT> p(new PJC_PROJECT());
    FIO_PATH path(manifest_path);
    p->m_dir = path.get_directory().empty() ? "." : path.get_directory();
    // Drops a trailing slash but keeps a lone "/", which would otherwise become an empty folder
    // name.
    if (p->m_dir.size() > 1 && p->m_dir.back() == '/') p->m_dir.pop_back();
    // The fail lambda reads this by reference: a nonzero value gives "project.pjc:3: ...", and 0
    // leaves the line number out.
    int line_no = 0;
    bool has_internal = false, has_family = false, has_header = false;
    auto fail = [&](const std::string& what) {
        if (error) *error = manifest_path + (line_no ? ":" + std::to_string(line_no) : std::string()) + ": " + what;
        return MEM_MRC_HANDLE_TO<PJC_PROJECT>();
    };
    size_t at = 0;
    std::vector<std::string> f;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline ends at the end of the text; at then becomes size + 1,
        // which stops the loop.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        ++line_no;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string what;
        std::vector<std::string_view> views;
        if (!cdb_split_fields(line, &views, &what)) return fail(what);
        f.clear();
        for (std::string_view v : views) {
            std::string field;
            if (!v.empty() && v.front() == '"') {
                if (!cdb_unquote_text(v, &field, &what)) return fail(what);
            } else {
                field.assign(v);
            }
            f.push_back(std::move(field));
        }
        if (!has_header) {
            if (f.size() != 2 || f[0] != "cdb-project")
                return fail("not a project manifest (the first line must be \"cdb-project <version>\")");
            int version = 0;
            if (!parse_number(f[1], &version) || version < 1) return fail("bad manifest version \"" + f[1] + "\"");
            if (version > 1) return fail("manifest version " + f[1] + " is newer than this program reads (version 1)");
            has_header = true;
            continue;
        }
        // Handled ahead of the general check below because it is the one record after the header
        // that takes two values.
        if (f[0] == "grid") {
            int nx = 0, ny = 0;
            if (f.size() != 3) return fail("\"grid\" needs two values (NX NY)");
            if (!parse_number(f[1], &nx) || !parse_number(f[2], &ny) || nx <= 0 || ny <= 0)
                return fail("bad grid \"" + f[1] + (f.size() > 2 ? " " + f[2] : std::string()) + "\"");
            p->m_grid_nx = nx;
            p->m_grid_ny = ny;
            continue;
        }
        if (f.size() != 2) return fail("\"" + f[0] + "\" needs exactly one value");
        int number = 0;
        if (f[0] == "project") {
            if (f[1].empty()) return fail("empty project name");
            p->m_name = f[1];
        } else if (f[0] == "revision") {
            if (f[1].empty()) return fail("empty revision name");
            for (const auto& r : p->m_revisions)
                if (r->get_name() == f[1]) return fail("revision \"" + f[1] + "\" is listed twice");
            p->m_revisions.emplace_back(new PJC_REVISION(f[1]));
        } else if (f[0] == "family" || f[0] == "internal_family" || f[0] == "part") {
            // Zero passes here for all three records; a part of 0 is refused after the loop by
            // part_fault().
            if (!parse_number(f[1], &number) || number < 0) return fail("bad " + f[0] + " \"" + f[1] + "\"");
            if (f[0] == "family") {
                p->m_family = number;
                has_family = true;
            } else if (f[0] == "internal_family") {
                p->m_internal_family = number;
                has_internal = true;
            } else {
                p->m_part = number;
            }
        } else {
            return fail("unknown record \"" + f[0] + "\"");
        }
    }
    // The remaining faults concern the manifest as a whole, so the messages carry no line number.
    line_no = 0;
    if (!has_header) return fail("empty file: not a project manifest");
    if (p->m_name.empty()) return fail("the manifest names no project");
    if (!has_family) return fail("the manifest gives no family");
    // Needs the final values of both fields, since the part record may stand before the family
    // record.
    const std::string part_error = part_fault(p->m_part, p->m_family);
    if (!part_error.empty()) return fail(p->m_part == DEV_PART_INVALID ? "the manifest " + part_error : part_error);
    if (!has_internal) p->m_internal_family = p->m_family;
    // A manifest without revisions still opens, with an empty current handle; write_stage() and
    // has_stage() then return false.
    if (!p->m_revisions.empty()) p->m_current = p->m_revisions.front();
    return p;
}

MEM_MRC_HANDLE_TO<PJC_PROJECT> PJC_PROJECT::get_current_project() { return current_project_slot(); }

// Passing an empty handle clears the current project. The slot's hold on the previous project is
// dropped, which deletes that project if no other handle is left.
void PJC_PROJECT::set_current_project(const MEM_MRC_HANDLE_TO<PJC_PROJECT>& project) {
    current_project_slot() = project;
}

std::string PJC_PROJECT::get_db_path() const { return with_slash(m_dir) + "db/"; }

// m_current shares its object with an entry of m_revisions in both branches; manifest_text()
// relies on this when it compares pointers to avoid writing the current revision twice.
void PJC_PROJECT::set_current_revision(const std::string& name) {
    for (const auto& r : m_revisions)
        if (r->get_name() == name) {
            m_current = r;
            return;
        }
    m_revisions.emplace_back(new PJC_REVISION(name));
    m_current = m_revisions.back();
}

namespace {
// For example, "p/db/", "top" and 2 give "p/db/top.stage2.cdb". db_path must already end in a
// slash.
std::string stage_file_path(const std::string& db_path, const std::string& revision, int stage) {
    return db_path + revision + ".stage" + std::to_string(stage) + ".cdb";
}
}  // namespace

std::string PJC_PROJECT::get_stage_file_path(int stage) const {
    return stage_file_path(get_db_path(), m_current ? m_current->get_name() : std::string(), stage);
}

// Works without a project object and without touching the disk. It builds its paths the way
// get_db_path() and get_stage_file_path() do, so a change of layout must be made in both places.
std::vector<std::string> PJC_PROJECT::file_paths(const std::string& dir, const std::string& revision,
                                                 const std::vector<int>& stages) {
    std::vector<std::string> paths{with_slash(dir) + MANIFEST_NAME};
    for (int stage : stages) paths.push_back(stage_file_path(with_slash(dir) + "db/", revision, stage));
    return paths;
}

bool PJC_PROJECT::write_stage(int stage, const CDB_ATOM_NETLIST& netlist, std::string* error,
                              const std::list<CDB_ATOM_HIERARCHY*>* hierarchy_list) const {
    if (!m_current) {
        if (error) *error = m_dir + ": the project has no current revision";
        return false;
    }
    if (!FIO_FILE_SYSTEM::make_directories(FIO_PATH(get_db_path()))) {
        if (error) *error = get_db_path() + ": cannot make the folder";
        return false;
    }
    CDB_NETLIST_FILE_EXTRAS extras;
    if (hierarchy_list) extras.hierarchy_list = *hierarchy_list;
    return cdb_save_netlist(netlist, get_stage_file_path(stage), error, &extras);
}

// The revision test comes first because the path would otherwise be built with an empty revision
// name.
bool PJC_PROJECT::has_stage(int stage) const { return m_current && FIO_PATH(get_stage_file_path(stage)).exists(); }

std::string PJC_PROJECT::manifest_text() const {
    std::string t = "cdb-project 1\nproject " + quoted(m_name) + "\n";
    // The current revision first: it is the current one when read back.
    if (m_current) t += "revision " + quoted(m_current->get_name()) + "\n";
    // Revisions a, b, c with b current are written as b, a, c, so the list order can differ after
    // the manifest is read back.
    for (const auto& r : m_revisions)
        if (r.get() != m_current.get()) t += "revision " + quoted(r->get_name()) + "\n";
    t += "family " + std::to_string(m_family) + "\n";
    if (m_internal_family != m_family) t += "internal_family " + std::to_string(m_internal_family) + "\n";
    if (m_part) t += "part " + std::to_string(m_part) + "\n";
    if (m_grid_nx > 0 && m_grid_ny > 0)
        t += "grid " + std::to_string(m_grid_nx) + " " + std::to_string(m_grid_ny) + "\n";
    return t;
}

// ---------------------------------------------------------------------------
// Facade creation
// ---------------------------------------------------------------------------

std::string vcu_get_project_db_path(const std::string& project_name) {
    // The empty result for a missing or differently named project is what vcu_create_facade()
    // reports as not being the open project.
    MEM_MRC_HANDLE_TO<PJC_PROJECT> p = PJC_PROJECT::get_current_project();
    if (!p || p->get_name() != project_name) return "";
    return p->get_db_path();
}

CMP_FACADE* vcu_create_facade(const std::string& project_name, const std::string& db_path,
                              const std::string& revision_name, std::string* error) {
    auto fail = [error](const std::string& what) -> CMP_FACADE* {
        if (error) *error = what;
        return nullptr;
    };
    if (db_path.empty()) return fail("the project " + quoted(project_name) + " is not the open project");
    // The project folder is the one above the database folder.
    std::string db = db_path;
    while (db.size() > 1 && db.back() == '/') db.pop_back();
    // With the trailing slashes gone, "p/db/" has become "p/db", whose directory "p" is the
    // project folder.
    FIO_PATH db_folder(db);
    std::string project_dir = db_folder.get_directory().empty() ? "." : db_folder.get_directory();
    std::string why;
    // Because the file is read afresh, a revision added only in memory by set_current_revision()
    // is not found here until the manifest has been written with it.
    MEM_MRC_HANDLE_TO<PJC_PROJECT> p = PJC_PROJECT::open(project_dir, &why);
    if (!p) return fail(why);
    const std::string manifest = with_slash(project_dir) + PJC_PROJECT::MANIFEST_NAME;
    if (p->get_name() != project_name)
        return fail(manifest + ": names the project " + quoted(p->get_name()) + ", not " + quoted(project_name));
    bool known = false;
    for (const auto& r : p->get_revisions()) known = known || r->get_name() == revision_name;
    if (!known) return fail(manifest + ": the project has no revision " + quoted(revision_name));
    // Created only after every check has passed, so no failure path has a facade to free.
    auto* facade = new CMP_FACADE();
    facade->set_name_string(project_name);
    facade->set_revision_name(revision_name);
    facade->set_base_family(p->get_family());
    facade->set_internal_family(p->get_internal_family());
    facade->set_part(p->get_part());
    facade->set_grid(p->get_grid_nx(), p->get_grid_ny());
    facade->set_project_path(p->get_directory());
    facade->set_db_path(with_slash(db));
    facade->adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>());
    return facade;
}

// Indexing the map adds an empty slot for a new name, which is filled at once; later calls with
// that name return the same pointer. The map keeps ownership, so callers must not delete it.
SIN_DB_MANAGER* sin_get_db_manager(const std::string& name) {
    static auto* managers = new std::map<std::string, std::unique_ptr<SIN_DB_MANAGER>>();  // live for the process
    auto& slot = (*managers)[name];
    if (!slot) slot = std::make_unique<SIN_DB_MANAGER>(name);
    return slot.get();
}
