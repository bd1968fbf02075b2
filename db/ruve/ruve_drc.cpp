#include "db/ruve/ruve_drc.h"

#include "db/ruve/ruve_global.h"

namespace {

std::vector<std::string>& drc_records() {
    static std::vector<std::string> records;
    return records;
}

void record_drc_call(const char* kind, RUVE_API* api, const char* name) {
    if (!RUVE_CHECK(api)) return;
    std::string entry = kind;
    entry += ' ';
    entry += name ? name : "";
    RUVE_DEBUG.msg(100, "FSYN DRC: %s", entry.c_str());
    drc_records().push_back(entry);
}

}  // namespace

void fsyn_drc_instrument(RUVE_API* api, const char* name) { record_drc_call("instrument", api, name); }

void fsyn_drc_verify(RUVE_API* api, const char* name) { record_drc_call("verify", api, name); }

const std::vector<std::string>& fsyn_drc_records() { return drc_records(); }

void fsyn_drc_clear_records() { drc_records().clear(); }
