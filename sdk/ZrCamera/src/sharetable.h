#pragma once

// The table of opened USB devices shared between the processes of one user:
// a text of "pid,device;" entries in a 4096-byte shared section.

#include <cstdint>
#include <string>
#include <vector>

namespace Zr {

struct ShareEntry
{
    std::uint32_t pid = 0;
    std::uint32_t device = 0;
    bool operator==(const ShareEntry &o) const { return pid == o.pid && device == o.device; }
};

constexpr std::size_t kShareSectionBytes = 4096;

// Entries of a table text; pieces that are not two decimal numbers within
// u32 are skipped.
std::vector<ShareEntry> parseShareTable(const std::string &text);
std::string formatShareTable(const std::vector<ShareEntry> &entries);

// "/ZRCamShareMemory-<uid>", or TV_ZR_SHARE_MEMORY when set (tests).
std::string defaultShareSectionName();
// Uses another section from now on (tests); empty returns to the default.
void setShareSectionName(const std::string &name);

// Every operation reads, changes and writes the text back under the
// process's lock and the section's NamedLock; at most 4095 bytes are read.

// Adds the entry unless present. An entry that would not fit drops the
// entries of ended processes first and is refused, with an "Error" line,
// when it still does not.
void ShareMemAddDevice(std::uint32_t pid, std::uint32_t device);
void ShareMemRemoveDevice(std::uint32_t pid, std::uint32_t device);
// 1 when a living process holds the device, else 0; drops ended processes.
std::uint32_t ShareMemCheckDevice(std::uint32_t device);
// 1 while a process with that id runs, else 0.
std::uint32_t IsProcessAlive(std::uint32_t pid);
// The table's text as stored (tests).
std::string shareTableText();

} // namespace Zr
