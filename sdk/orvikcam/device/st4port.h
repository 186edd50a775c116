#pragma once

// The process-wide ST4 guide port of the DllST4* exports: a camera whose
// model has MF_ST4 (vendor requests on a bare CUsb) or the HID guide adapter
// 0x10C4/0x82CD through "hid.dll". One mutex guards the port.

#include "modelrecord.h"

namespace orvikcam {

// The cameras a connect considers: fills at most max entries, answers how many.
using St4CameraList = int (*)(DeviceEntry *entries, int max);
// The enumeration's list; none (an empty list) until one is set.
void SetSt4CameraList(St4CameraList list);

int St4Connect(int connect);
int St4PlusGuide(unsigned direction, unsigned duration);
int St4PlusGuideState();

// Parses "\\?\usb#vid_XXXX&pid_XXXX" (or the capitals form); false unless
// both ids are read and non-zero.
bool ParseUsbIds(const char16_t *path, std::uint16_t *vendor, std::uint16_t *product);

} // namespace orvikcam
