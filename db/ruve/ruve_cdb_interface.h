// The edit wrapper: the single funnel for low-level edits of the suite's atom
// netlist.  Each operation performs the change and, while logging is on,
// hands the same change to the change log.
//
// This file holds only what the netlist-access layer needs so far (the
// logging flag and the log); the edit-wrapper part of the engine completes it
// with the operations.
#pragma once

class RUVE_LOG;

class RUVE_CDB_INTERFACE {
public:
    // Logging is on only with a log; without logging the wrapper keeps no log.
    RUVE_CDB_INTERFACE(bool logging, RUVE_LOG* log);
    ~RUVE_CDB_INTERFACE();
    RUVE_CDB_INTERFACE(const RUVE_CDB_INTERFACE&) = delete;
    RUVE_CDB_INTERFACE& operator=(const RUVE_CDB_INTERFACE&) = delete;

    bool is_logging() const { return m_logging; }
    RUVE_LOG* get_log() const { return m_log; }
    // Switches logging off for good (there is no way back).
    void disable_log_operations() {
        m_log = nullptr;
        m_logging = false;
    }

private:
    bool m_logging;
    RUVE_LOG* m_log;  // not owned
};
