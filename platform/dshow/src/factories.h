#pragma once

// Makers of the classes CoCreateInstance serves; each answers a new object
// with one reference, or null.

#include "dshow.h"

#include <string>

namespace DShowImpl {

IUnknown *newSystemDeviceEnum();
IUnknown *newFilterGraph();
IUnknown *newSampleGrabber();
IUnknown *newNullRenderer();

// UTF-16 <-> UTF-8 for names.
std::u16string toUtf16(const std::string &text);
std::string toUtf8(const WCHAR *text);

} // namespace DShowImpl
