// Run-time module loader of the suite.
//
// Modules are named sets of entry functions that live in this process: a
// library registers its module name and entries (thr_drl_register_function)
// and users look them up by name.  Nothing is ever loaded from a file: a name
// is only a key of the registry, so a path-like name simply names no module.
//
//   THR_DRL_HANDLE h = thr_drl_load("rimport");
//   THR_DRL_FUNCTION f = h ? thr_drl_find_function(h, "entry") : nullptr;
//   if (!f) report(thr_drl_get_error());
//   auto entry = reinterpret_cast<RESULT (*)()>(f);  // the type it was registered with
//
// Entry functions are stored as THR_DRL_FUNCTION and must be cast back to
// their own type before they are called.  Single-threaded, like the suite.
#pragma once

struct THR_DRL_MODULE;                      // a registered module
using THR_DRL_HANDLE = THR_DRL_MODULE*;     // null = failure
using THR_DRL_FUNCTION = void (*)();        // an entry, type-erased

// Registers (or replaces) entry `entry` of module `module`, creating the module
// on first use.  False, with the reason in thr_drl_get_error(), for an empty
// or null name or a null function.
bool thr_drl_register_function(const char* module, const char* entry, THR_DRL_FUNCTION function);
template <class RESULT, class... ARGS>
bool thr_drl_register_function(const char* module, const char* entry, RESULT (*function)(ARGS...)) {
    return thr_drl_register_function(module, entry, reinterpret_cast<THR_DRL_FUNCTION>(function));
}
// Removes a module and its entries.  Handles already given out stay valid, but
// no entry is found through them until the module is registered again.
// False when no such module is registered.
bool thr_drl_unregister_module(const char* module);
// Whether a module of that name is registered.
bool thr_drl_is_registered(const char* module);

// The module registered under `name`; null when there is none.
THR_DRL_HANDLE thr_drl_load(const char* name);
// The entry `entry` of a loaded module; null when the handle is null, the
// module was unregistered or it has no such entry.
THR_DRL_FUNCTION thr_drl_find_function(THR_DRL_HANDLE handle, const char* entry);
// Text of the last failure of a loader call (thr_drl_load and
// thr_drl_find_function clear it first); "" after a successful load or find.  Never null; valid until the
// next loader call.
const char* thr_drl_get_error();
