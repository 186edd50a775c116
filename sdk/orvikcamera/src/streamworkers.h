#pragma once

// The streaming workers of one device: the image and statistics readers keep
// bulk-in transfers queued and push what arrives; the reassembly thread joins
// numbered packets into raw frames; the frame thread demosaics them and calls
// the frame or capture callback.

#include <cstddef>
#include <cstdint>

namespace Orvikcamera {

class OrvikcamDevice;
class OrvikcamInstance;
class WorkerControl;

// The highest multiple of 1024 below length where B8 B8 00 00 stands; 0 when none.
size_t findLastPacketMarker(const uint8_t *buffer, size_t length);

// Installs the four streaming loops on a device before its workers start.
void installStreamWorkers(OrvikcamInstance &instance, OrvikcamDevice &device);

void bufferThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control);
void aeBufferThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control);
void packageThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control);
void thread_sendAeFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control);
void frameThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control);

} // namespace Orvikcamera
