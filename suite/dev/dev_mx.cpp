// Moldex migration cell records of a device.
#include <string>

#include "suite/dev/dev.h"

namespace {

// Fills a device's table of Moldex cell records and answers lookups in it. The constructor enters
// the default records, ids 0 to 28, through set_record. Readers go through the shared map
// m_records, by id with get_record or by scan with get_matching_records, while the setters change
// the stored entries in place, so an edit shows in the next lookup. The map key equals the
// record's own id.
DEV_MX_RECORD make_record(int id, int kind, int type, std::string name, std::map<int, int> fields) {
    DEV_MX_RECORD r;
    r.id = id;
    r.kind = kind;
    r.record_type = type;
    r.name = std::move(name);
    r.fields = std::move(fields);
    return r;
}

}  // namespace

DEV_MX_INFO::DEV_MX_INFO() {
    // The default table (see dev.h).
    for (int k = 1; k <= 6; ++k) {
        for (int d = 0; d <= 2; ++d) {
            // Three drive strengths per input count give ids 0 to 17 without gaps, for example k =
            // 4 and d = 1 give 10. The function value sets one bit per input count, from 0x1000
            // for k = 1 to 0x20000 for k = 6.
            const int id = 3 * (k - 1) + d;
            set_record(make_record(id, DEV_MX_RECORD_KIND_CELL, DEV_MX_RECORD_TYPE_LUT,
                                   "MX_LUT" + std::to_string(k) + "_D" + std::to_string(d),
                                   {{DEV_MX_FIELD_INPUT_COUNT, k},
                                    {DEV_MX_FIELD_DRIVE_STRENGTH, d},
                                    {DEV_MX_FIELD_FUNCTION, 1 << (11 + k)}}));
        }
    }
    for (int d = 0; d <= 2; ++d) {
        set_record(make_record(18 + d, DEV_MX_RECORD_KIND_CELL, DEV_MX_RECORD_TYPE_LUT_FIXED_PIN,
                               "MX_LUT6_FIXED_D" + std::to_string(d),
                               {{DEV_MX_FIELD_INPUT_COUNT, 6},
                                {DEV_MX_FIELD_DRIVE_STRENGTH, d},
                                {DEV_MX_FIELD_FUNCTION, 0x20001}}));
        // No input count is stored here, so get_record_value fails for that field and a search on
        // it skips these records.
        set_record(make_record(21 + d, DEV_MX_RECORD_KIND_CELL, DEV_MX_RECORD_TYPE_FF, "MX_FF_D" + std::to_string(d),
                               {{DEV_MX_FIELD_DRIVE_STRENGTH, d}, {DEV_MX_FIELD_FUNCTION, 0x10}}));
    }
    // Only two drive strengths, because id 26 belongs to the adder; a third would be overwritten
    // by it.
    for (int d = 0; d <= 1; ++d)
        set_record(make_record(24 + d, DEV_MX_RECORD_KIND_CELL, DEV_MX_RECORD_TYPE_LATCH,
                               "MX_LATCH_D" + std::to_string(d),
                               {{DEV_MX_FIELD_DRIVE_STRENGTH, d}, {DEV_MX_FIELD_FUNCTION, 0x20}}));
    set_record(make_record(26, DEV_MX_RECORD_KIND_CELL, DEV_MX_RECORD_TYPE_HSADDER, "MX_HSADDER",
                           {{DEV_MX_FIELD_INPUT_COUNT, 5},
                            {DEV_MX_FIELD_DRIVE_STRENGTH, 1},
                            {DEV_MX_FIELD_FUNCTION, 0x40}}));
    set_record(make_record(27, DEV_MX_RECORD_KIND_IO, DEV_MX_RECORD_TYPE_IO, "MX_IO_IN",
                           {{DEV_MX_FIELD_DRIVE_STRENGTH, 0}, {DEV_MX_FIELD_FUNCTION, 0x8000}}));
    set_record(make_record(28, DEV_MX_RECORD_KIND_IO, DEV_MX_RECORD_TYPE_IO, "MX_IO_OUT",
                           {{DEV_MX_FIELD_DRIVE_STRENGTH, 0}, {DEV_MX_FIELD_FUNCTION, 0x8000}}));
}

// Returns a pointer to the stored record, not a copy, so later edits to that id are visible
// through it.
const DEV_MX_RECORD* DEV_MX_INFO::get_record(int mx_id) const {
    auto it = m_records.find(mx_id);
    return it == m_records.end() ? nullptr : &it->second;
}

int DEV_MX_INFO::get_cell_record_type(int mx_id) const {
    const DEV_MX_RECORD* r = get_record(mx_id);
    return r ? r->record_type : -1;
}

bool DEV_MX_INFO::get_record_value(int mx_id, int field, int* value) const {
    const DEV_MX_RECORD* r = get_record(mx_id);
    // On failure *value stays untouched; a null value also counts as failure.
    if (!r || !value) return false;
    auto it = r->fields.find(field);
    if (it == r->fields.end()) return false;
    *value = it->second;
    return true;
}

// Returns the matches of this call only, even when appending to a filled list; with null ids it
// just counts. In the default table, cells with input count 6 give 6 matches, ids 15 to 20.
int DEV_MX_INFO::get_matching_records(int kind, int field, int value, std::vector<int>* ids, bool append) const {
    if (ids && !append) ids->clear();
    int count = 0;
    for (const auto& entry : m_records) {
        const DEV_MX_RECORD& r = entry.second;
        if (r.kind != kind) continue;
        auto it = r.fields.find(field);
        if (it == r.fields.end() || it->second != value) continue;
        ++count;
        if (ids) ids->push_back(r.id);
    }
    return count;
}

std::string DEV_MX_INFO::get_cell_name(int mx_id) const {
    const DEV_MX_RECORD* r = get_record(mx_id);
    return r ? r->name : std::string();
}

// Gives -1 both for an unknown id and for a record without the field.
int DEV_MX_INFO::get_drive_strength(int mx_id) const {
    int value = -1;
    return get_record_value(mx_id, DEV_MX_FIELD_DRIVE_STRENGTH, &value) ? value : -1;
}

bool DEV_MX_INFO::set_record(const DEV_MX_RECORD& record) {
    // Negative ids are kept out; an existing id is replaced whole, fields included.
    if (record.id < 0) return false;
    m_records[record.id] = record;
    return true;
}

bool DEV_MX_INFO::set_record_type(int mx_id, int record_type) {
    auto it = m_records.find(mx_id);
    if (it == m_records.end()) return false;
    it->second.record_type = record_type;
    return true;
}

bool DEV_MX_INFO::set_record_value(int mx_id, int field, int value) {
    auto it = m_records.find(mx_id);
    if (it == m_records.end()) return false;
    // Adds the field if the record lacks it, but never creates a record.
    it->second.fields[field] = value;
    return true;
}
