#pragma once

// Queries of an FX3 camera on a bare, open device (no capture object): the
// DSN with the firmware version and the text fields behind its IIC bus.

#include "fx3command.h"

#include <cstdint>

namespace Usb {
class CyUsbDevice;
class CyEndPoint;
} // namespace Usb

namespace Fx3 {

struct BulkPair
{
    Usb::CyEndPoint *in = nullptr;
    Usb::CyEndPoint *out = nullptr;
    bool valid() const { return in && out; }
};

// The first bulk IN and bulk OUT endpoints of the selected interface.
BulkPair bulkEndpoints(const Usb::CyUsbDevice &device);

// Opens index; on failure cycles the port and tries once more.
bool openWithRetry(Usb::CyUsbDevice &device, int index);
// Selects the first alternate setting 0..count (inclusive) offering both bulk
// endpoints, pausing after each selection; true when the current one does.
bool selectBulkSetting(Usb::CyUsbDevice &device, int pauseMs);
// Writes the 1023 bytes; a failure aborts the endpoint, pauses and writes
// once more; a second failure aborts again and answers false.
bool writeBlockTwice(Usb::CyEndPoint &out, std::uint8_t *block, int pauseMs);

// 0, or 20482 when the block could not be written twice. Without an answer
// the outputs stay zero.
int readDsn(Usb::CyUsbDevice &device, std::uint64_t *dsn, std::uint8_t version[2]);
// 0, 4 ("NoAck" stored when the camera did not acknowledge or did not
// answer) or 20482.
int readIicText(Usb::CyUsbDevice &device, std::uint32_t reg, std::uint8_t out[kIicTextBytes]);
// 0 (no answer: the output stays zero) or 20482; no acknowledgement check.
int readUserId(Usb::CyUsbDevice &device, std::uint8_t out[kIicTextBytes]);

} // namespace Fx3

struct ZrDeviceList;

namespace Fx3 {

// Appends a record for every FX3 camera of the class that opens, offers both
// bulk endpoints and takes the DSN command, at list->count; always 0.
int enumerateDevices(ZrDeviceList *list);

} // namespace Fx3
