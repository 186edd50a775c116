#pragma once

// ocprobe: a command-line probe of the camera SDK for scripted checks. Each
// command group lives in its own ocprobe_<group>.cpp and registers its
// commands with a static OcprobeCommands object; main() only dispatches.

#include <initializer_list>
#include <string>

struct OcprobeCommand {
    const char *name;
    const char *usage; // arguments after the name
    // Runs with the arguments after the name (argc of them); answers the exit code.
    int (*run)(int argc, char **argv);
};

struct OcprobeCommands {
    explicit OcprobeCommands(std::initializer_list<OcprobeCommand> commands);
};

// Parses a number in C notation (0x prefix allowed); false on any junk.
bool ocprobeNumber(const std::string &text, unsigned long &value);
