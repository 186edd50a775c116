#pragma once

// What the typed feature exports need of a GigE camera set beyond its slots.
// A GigE set that offers feature access derives from this as well; without
// it the GigE branches of those exports answer 65534.

#include "ZrCamera.h"

#include <cstdint>

class ZrGigeFeatureAccess
{
public:
    virtual ~ZrGigeFeatureAccess() = default;
    virtual std::uint32_t GetIntFeature(const char *name, ZrIntValue *value) = 0;
    virtual std::uint32_t GetEnumFeature(const char *name, ZrEnumValue *value) = 0;
    virtual std::uint32_t SetEnumFeature(const char *name, std::uint32_t value) = 0;
    virtual std::uint32_t GetBoolFeature(const char *name, std::uint8_t *value) = 0;
    virtual std::uint32_t SetBoolFeature(const char *name, std::uint8_t value) = 0;
    virtual std::uint32_t GetStringFeature(const char *name, char *value256) = 0;
    virtual std::uint32_t SetStringFeature(const char *name, const char *text) = 0;
    virtual std::uint32_t GetFloatFeature(const char *name, ZrFloatValue *value) = 0;
    virtual std::uint32_t SetFloatFeature(const char *name, float value) = 0;
};
