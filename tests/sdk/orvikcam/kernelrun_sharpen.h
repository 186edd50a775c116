#pragma once

// The flatfield, usm and blurcol commands of kernelrun; argv holds the
// arguments after the command's name. Exit status 0, or 2 with a message on
// standard error.
//   flatfield --bits N --cap   prints the gain cap of a flat-field table at N bits
//   usm --level L --k          prints the unsharp strength k of a sharpening level
//   blurcol --n N --o0 A --o1 B
//       blurs a one-row frame of N columns A, B, A, B, ... with the own blur of
//       size N (odd) and prints its first column
int flatFieldCommand(int argc, char **argv);
int usmCommand(int argc, char **argv);
int blurColumnCommand(int argc, char **argv);
