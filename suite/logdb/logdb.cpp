#include "suite/logdb/logdb.h"

#include <cstdio>
#include <fstream>
#include <sstream>

LOGDB_FSYN_LOG_FILE::LOGDB_FSYN_LOG_FILE() : m_file(nullptr), m_initialized(false), m_for_write(false) {}

LOGDB_FSYN_LOG_FILE::~LOGDB_FSYN_LOG_FILE() { close(); }

void LOGDB_FSYN_LOG_FILE::init(bool for_write) {
    close();
    m_initialized = true;
    m_for_write = for_write;
}

void LOGDB_FSYN_LOG_FILE::set_file_name(const std::string& name) {
    close();
    m_file_name = name;
}

bool LOGDB_FSYN_LOG_FILE::delete_file() {
    close();
    if (m_file_name.empty()) return true;
    if (std::remove(m_file_name.c_str()) == 0) return true;
    // Nothing to remove counts as done; any other failure leaves the file.
    std::FILE* probe = std::fopen(m_file_name.c_str(), "rb");
    if (!probe) return true;
    std::fclose(probe);
    return false;
}

FILE* LOGDB_FSYN_LOG_FILE::open_for_append() {
    if (!is_for_write() || m_file_name.empty()) return nullptr;
    if (!m_file) m_file = std::fopen(m_file_name.c_str(), "ab");
    return m_file;
}

bool LOGDB_FSYN_LOG_FILE::append_file(const std::string& src) {
    if (!is_for_write() || m_file_name.empty()) return false;
    // Pending bytes of our own file reach the disk before it may be read as
    // the source.
    if (m_file) std::fflush(m_file);
    std::ifstream in(src, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return false;
    return write_bytes(content.str());
}

bool LOGDB_FSYN_LOG_FILE::write_bytes(const std::string& bytes) {
    FILE* file = open_for_append();
    if (!file) return false;
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

void LOGDB_FSYN_LOG_FILE::close() {
    if (!m_file) return;
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
}
