#pragma once

// The Linux backend: hidraw nodes of USB HID devices, found through libudev.

#include <cstdint>
#include <string>
#include <vector>

namespace Hid {
namespace Raw {

struct Node {
    std::u16string path; // "\\?\usb#vid_XXXX&pid_XXXX#hidrawN#{class}"
    std::string devnode; // "/dev/hidrawN"
};

std::vector<Node> list();
// An open file descriptor, or -1.
int open(const std::u16string &path);
void close(int fd);
bool setOutput(int fd, void *report, uint32_t length);
bool getInput(int fd, void *report, uint32_t length);

} // namespace Raw
} // namespace Hid
