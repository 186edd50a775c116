#pragma once

// Shared frame of the fuzz targets: one private folder per process for the
// files a target writes its input into, a quiet log that counts warnings,
// the check that ends the run on a broken promise, and the seed writer.
//
// Seeds: run a target with TV_FUZZ_WRITE_SEEDS=<folder>; it writes its seed
// files there with the program's own writers and exits.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace TvFuzz {

// Aborts (the fuzzer reports the input) when a parser breaks what it
// promises for bad input.
#define TV_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// The process's folder; every target works inside it (it is also the
// current folder, for parsers that use relative names).
QDir &folder();
QString pathOf(const QString &name);

// Replaces name's file with the input and answers its path.
QString writeInput(const QString &name, const uint8_t *data, size_t size);
QByteArray readBytes(const QString &path);
// Removes every file of the folder but the listed ones.
void clearFolderExcept(const QStringList &keep = QStringList());
// The folder's file names, sorted.
QStringList folderFiles();

// Warnings (and worse) logged since the last call; the log is not printed.
int takeWarnings();

// Set up once from LLVMFuzzerInitialize: the folder, the quiet log, and the
// seeds when TV_FUZZ_WRITE_SEEDS names a folder (then writeSeeds runs and
// the process exits).
void initialize(void (*writeSeeds)(const QDir &seeds));

bool writeSeed(const QDir &seeds, const QString &name, const QByteArray &bytes);

} // namespace TvFuzz

// Each target defines these two.
void writeSeeds(const QDir &seeds);
void fuzzOne(const uint8_t *data, size_t size);

#define TV_FUZZ_TARGET                                                                            \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                          \
    {                                                                                             \
        TvFuzz::initialize(&writeSeeds);                                                          \
        return 0;                                                                                 \
    }                                                                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                       \
    {                                                                                             \
        fuzzOne(data, size);                                                                      \
        return 0;                                                                                 \
    }
