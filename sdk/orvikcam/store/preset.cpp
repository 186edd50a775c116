/*
 * Keeps the preset list in memory between the settings store and the preset container code. The
 * constructor fixes name and key from the store's mode before it loads, since reading checks the
 * name. A null store gives an empty list that cannot be saved.
 */
#include "preset.h"

#include "implcfg.h"
#include "orvikcamlog.h"

Preset::Preset(Implcfg *store)
    : m_store(store)
{
    if (m_store) {
        m_presetName = m_store->cameraName();
        if (!m_store->temptint())
            m_presetName += u"@WBRGB";
    }
    m_key = m_store && !m_store->temptint() ? "pgt@WBRGB" : "pgt";
    load();
}

void Preset::load()
{
    if (!m_store)
        return;
    const std::vector<std::uint8_t> stored = m_store->GetBinary(m_key);
    if (stored.empty())
        return;
    const int result = orvikcam::ReadPresetContainer(stored.data(), stored.size(), m_presetName, m_presets);
    if (result != 0) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: %s unreadable (%d), %zu bytes", "Preset", m_key.c_str(), result,
                        stored.size());
        m_unreadable = stored;
    }
}

void Preset::GetPreset(orvikcam::PresetRecord &out, std::size_t index) const
{
    if (index < m_presets.size())
        out = m_presets[index];
    else
        out.fill(0);
}

int Preset::SavePresets()
{
    if (!m_store)
        return -1;
    std::vector<std::uint8_t> bytes;
    if (!m_presets.empty()) {
        auto container = orvikcam::BuildPresetContainer(orvikcam::presetNameBlock(m_presetName), m_presets);
        // Failing here leaves both the stored value and the kept unreadable bytes untouched.
        if (!container)
            return -1;
        bytes = std::move(*container);
    }
    if (!m_unreadable.empty()) {
        // The old bytes go to the backup name before PutBinary replaces them.
        m_store->PutBinaryName(m_key + ".bak", m_unreadable);
        m_unreadable.clear();
    }
    m_store->PutBinary(m_key, bytes);
    return 0;
}
