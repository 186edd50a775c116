#pragma once

// Process-wide state, message tables, result boxes and the routines the
// installation job's steps share.

#include <string>
#include <vector>

class QWidget;

extern int g_nLanguage;      // row of every message table; -1 until set
extern int g_bWow64;         // runs under WOW64 on 64-bit Windows (set by the job)
extern int g_bVistaOrLater;  // Windows major version >= 6
extern int g_bWin10OrLater;  // Windows major version >= 10

// The caption of the dialog and of the success box.
extern const char *const kSuiteTitle;

// Results of a job as the process reports them: 0 success, a failure code,
// or kResultRedirection for the two redirection boxes.
enum JobFailure {
    kFailRegistry = 1,
    kFailSystemFolder = 2,
    kFailSdkLibrary32 = 3,
    kFailFilter32 = 5,
    kFailSdkLibrary64 = 6,
    kFailFilter64 = 8,
    kFailFilterWow = 9,
    kResultRedirection = 10,
};

// The result boxes, owned by parent, through the dialog seam.
void ShowSuccessBox(QWidget *parent);
void ShowFailureBox(QWidget *parent, int code);
void ShowEntryPointsMissingBox(QWidget *parent);
void ShowOperationFailedBox(QWidget *parent, unsigned lastError);

bool ProbeWow64();
bool FileExists(const std::string &path);
// Copies with overwrite; a failed copy of a missing source counts as success.
bool CopyComponent(const std::string &destination, const std::string &source);
bool RegisterComServer(const std::string &path);
// Starts program (missing: false) with the parameter string and waits for it.
bool RunAndWait(const std::string &program, const std::string &parameters);
bool RescanDevices();
// A path as one argument of a parameter string: quoted when it holds a
// blank; empty when it holds a double quote (no safe form).
std::string QuotedArgument(const std::string &path);
// The subfolders a driver package is looked for in: base + "\WIN7\",
// base + "\WIN10\" (first on Windows 10), base + "\", "\".
std::vector<std::string> DriverSearchFolders(const char *base);
