#pragma once

// The demosaic command of kernelrun; argv holds the arguments after its name.
// Exit status 0, or 2 with a message on standard error.
int demosaicCommand(int argc, char **argv);
