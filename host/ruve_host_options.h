// physopt_run's options: the one table of them, which --help prints and
// docs/physopt_run.md describes (a test fails when the page lacks an option
// of the table or names one it does not hold).
#pragma once

#include <string>
#include <vector>

struct RUVE_HOST_OPTION {
    std::string name;      // "--family"
    std::string argument;  // "N"; empty for an option that takes none
    // What --help says of it; each '\n' starts a continuation line.
    std::string what;
};

// Every option in the order --help lists them (--help itself aside).
const std::vector<RUVE_HOST_OPTION>& ruve_host_options();

// The --help text: the usage lines, one entry per option of the table (the
// name and argument in a column of 16, or followed by two spaces when longer;
// continuation lines under the text), and what the program does without
// options.
std::string ruve_host_usage();
