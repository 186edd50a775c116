#pragma once

// The camera's stored presets: the base of the pipeline. Loads the list from
// the settings store at construction ("pgt" in temperature/tint mode, else
// "pgt@WBRGB") and writes it back through SavePresets. The store outlives it.

#include "presetcontainer.h"

#include <string>
#include <vector>

class Implcfg;

class Preset
{
public:
    explicit Preset(Implcfg *store);

    Implcfg *store() const { return m_store; }
    // The store's camera name, with "@WBRGB" in RGB-gain mode.
    const std::u16string &presetName() const { return m_presetName; }
    // "pgt" or "pgt@WBRGB".
    const std::string &presetKey() const { return m_key; }

    const std::vector<orvikcam::PresetRecord> &presets() const { return m_presets; }
    std::vector<orvikcam::PresetRecord> &presets() { return m_presets; }
    // Record index, or a zero record past the end.
    void GetPreset(orvikcam::PresetRecord &out, std::size_t index) const;
    // Stores the list (an empty list as a value without bytes): 0, or -1 when
    // the container cannot be built (the stored value then stays). A stored
    // value that did not load is first kept under "<key>.bak".
    int SavePresets();

private:
    void load();

    Implcfg *m_store;
    std::u16string m_presetName;
    std::string m_key;
    std::vector<orvikcam::PresetRecord> m_presets;
    // The bytes of a non-empty stored value that did not load, until kept.
    std::vector<std::uint8_t> m_unreadable;
};
