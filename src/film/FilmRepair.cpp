#include "film/FilmRepair.h"

void CFilmRepairSettings::Reset(std::int32_t filmType) {
    *this = CFilmRepairSettings();
    m_filmType = filmType;
}

CFilmRepair::CFilmRepair(double strength) : m_strength(strength), m_settings(new CFilmRepairSettings) {}

CFilmRepair::~CFilmRepair() {
    delete m_settings;
}

void CFilmRepair::DeleteSettings() {
    delete m_settings;
    m_settings = nullptr;
}
