#include "db/ruve/ruve_algorithm_base.h"

void RUVE_ALGORITHM_PARAMETERS::set_parameter_value(const std::string& key, const std::string& value) {
    m_parameters.emplace(key, value);
}

std::string RUVE_ALGORITHM_PARAMETERS::get_parameter_value(const std::string& key) const {
    auto it = m_parameters.find(key);
    return it == m_parameters.end() ? std::string() : it->second;
}

RUVE_ALGORITHM_BASE::RUVE_ALGORITHM_BASE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : m_fsyn_api(api), m_parameters(parameters) {}

RUVE_ALGORITHM_BASE::~RUVE_ALGORITHM_BASE() = default;
