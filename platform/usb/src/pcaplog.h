#pragma once

// usbmon pcap log (link type 220, 64-byte headers) of the simulated transfers,
// stamped with Win::Clock time. Process-wide; off until started.

#include "usbtypes.h"

#include <cstddef>
#include <string>

namespace Usb {
namespace Impl {
namespace PcapLog {

bool start(const std::string &path);
void stop();
// data: the bytes the record carries (null: none); device id stands as devnum.
void submit(int device, uint8_t ep, const uint8_t *data, size_t len);
void complete(int device, uint8_t ep, const uint8_t *data, size_t len, const TransferStatus &status);

// A control transfer: setup in the submit record, data of the direction it went.
void control(int device, const ControlSetup &setup, const uint8_t *data, size_t len, const TransferStatus &status);

} // namespace PcapLog
} // namespace Impl
} // namespace Usb
