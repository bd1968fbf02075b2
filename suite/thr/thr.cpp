// Registry of in-process run-time modules.
#include "suite/thr/thr.h"

#include <map>
#include <memory>
#include <string>

// Keeps a process-wide table of named modules, each mapping entry names to functions supplied by
// code in the process. Registration fills the table, loading turns a registered name into a
// handle, and the handle plus an entry name yields the function. A handle is a pointer to the
// module's record, and failures in these steps leave a message in one shared error string.
struct THR_DRL_MODULE {
    std::string name;
    // Cleared on unregistering while the record stays, so an old handle can be recognised as stale
    // instead of dangling.
    bool registered = false;
    std::map<std::string, THR_DRL_FUNCTION> entries;
};

namespace {

struct THR_REGISTRY {
    // Records are never freed, so that handles stay valid for the process.
    std::map<std::string, std::unique_ptr<THR_DRL_MODULE>> modules;
    std::string error;
};

THR_REGISTRY& registry() {
    static THR_REGISTRY r;
    return r;
}

bool has_path_separator(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

THR_DRL_MODULE* find_registered(const char* name) {
    // The map lookup builds a std::string from the name, which must not be done from null.
    if (!name) return nullptr;
    auto it = registry().modules.find(name);
    return it != registry().modules.end() && it->second->registered ? it->second.get() : nullptr;
}

}  // namespace

bool thr_drl_register_function(const char* module, const char* entry, THR_DRL_FUNCTION function) {
    THR_REGISTRY& r = registry();
    if (!module || !*module) {
        r.error = "Cannot register a module entry: no module name given";
        return false;
    }
    if (!entry || !*entry) {
        r.error = std::string("Cannot register an entry of module \"") + module + "\": no entry name given";
        return false;
    }
    if (!function) {
        r.error = std::string("Cannot register entry \"") + entry + "\" of module \"" + module + "\": no function given";
        return false;
    }
    // A new name gets an empty slot here. A name that was unregistered finds its old record, so
    // handles from before become usable again.
    std::unique_ptr<THR_DRL_MODULE>& m = r.modules[module];
    if (!m) {
        m = std::make_unique<THR_DRL_MODULE>();
        m->name = module;
    }
    m->registered = true;
    // Registering the same entry twice replaces the earlier function.
    m->entries[entry] = function;
    return true;
}

bool thr_drl_unregister_module(const char* module) {
    THR_DRL_MODULE* m = find_registered(module);
    if (!m) return false;
    m->registered = false;
    m->entries.clear();
    return true;
}

bool thr_drl_is_registered(const char* module) { return find_registered(module) != nullptr; }

THR_DRL_HANDLE thr_drl_load(const char* name) {
    THR_REGISTRY& r = registry();
    r.error.clear();
    if (!name || !*name) {
        r.error = "Cannot load a module: no module name given";
        return nullptr;
    }
    if (THR_DRL_MODULE* m = find_registered(name)) return m;
    // A path fails like any other unknown name; the separator only selects the message.
    if (has_path_separator(name))
        r.error = std::string("Cannot load module \"") + name +
                  "\": modules are registered by name and are never loaded from a path";
    else
        r.error = std::string("Cannot load module \"") + name + "\": no module of that name is registered";
    return nullptr;
}

THR_DRL_FUNCTION thr_drl_find_function(THR_DRL_HANDLE handle, const char* entry) {
    THR_REGISTRY& r = registry();
    r.error.clear();
    if (!handle) {
        r.error = "Cannot find a module entry: invalid module handle";
        return nullptr;
    }
    if (!handle->registered) {
        // The entry name has not been checked yet, so null is printed as empty.
        r.error = std::string("Cannot find entry \"") + (entry ? entry : "") + "\": module \"" + handle->name +
                  "\" is no longer registered";
        return nullptr;
    }
    if (!entry || !*entry) {
        r.error = std::string("Cannot find an entry of module \"") + handle->name + "\": no entry name given";
        return nullptr;
    }
    auto it = handle->entries.find(entry);
    if (it == handle->entries.end()) {
        r.error = std::string("Cannot find entry \"") + entry + "\" in module \"" + handle->name + "\"";
        return nullptr;
    }
    return it->second;
}

// The pointer refers to the shared string, so copy the text before another call changes it.
const char* thr_drl_get_error() { return registry().error.c_str(); }
