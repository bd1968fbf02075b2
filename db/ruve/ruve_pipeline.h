// User pipelining (algorithm id 17, family 46 only).
//
// Every register whose instance carries the integer assignment 705 = N > 0
// gets a chain of N new registers directly behind it, clocked, enabled and
// cleared like it and placed at its LAB; the last one drives all of the
// register's former fanouts.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_NET_UTIL;

class RUVE_PIPELINE : public RUVE_ALGORITHM_BASE {
public:
    RUVE_PIPELINE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_PIPELINE() override;

    std::string get_shortname() override { return "PIPELINE"; }
    const char* key_defaults_row() override { return "PIPELINE"; }
    std::string get_gui_name() override { return "pipeline algorithm"; }
    // The number of registers inserted.
    int do_iter() override;

    // The number of registers an assignment value asks for: a decimal
    // integer in 0 .. INT_MAX, anything else (not a number, negative, too
    // large) counts as 0.
    static int requested_registers(const std::string& value);
    // Whether the pipelining extends registers of atom type `atom_type`: the
    // register setting 390 only, which the registers it inserts carry too.
    static bool extends_register_type(int atom_type);

private:
    RUVE_NET_UTIL* m_net_util;
};
