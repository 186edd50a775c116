#pragma once

// Fixtures of tests: pictures, JSON, text and binary files, byte buffers,
// the program's registry store and a copy of the built program.

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace TvTest {

// A deterministic picture: channel c of pixel (x, y) is
// (x * 7 + y * 31 + c * 85 + seed * 101) mod 256 (gray formats use c = 0,
// 16-bit formats scale by 257), opaque. Rows differ for heights up to 256, so
// flips and row order show.
QImage patternImage(const QSize &size, QImage::Format format = QImage::Format_RGB888,
                    int seed = 0);

// Writes image; format null takes it from the file suffix (png, bmp, jpg, ...).
bool writeImageFile(const QString &path, const QImage &image, const char *format = nullptr,
                    int quality = -1);
bool writePatternImage(const QString &path, const QSize &size,
                       QImage::Format format = QImage::Format_RGB888, int seed = 0);

// Writes bytes as they are (text or binary), replacing the file.
bool writeTextFile(const QString &path, const QByteArray &bytes);
// The whole file; empty when it cannot be read.
QByteArray readFileBytes(const QString &path);
bool writeJsonFile(const QString &path, const QJsonDocument &document);
bool writeJsonFile(const QString &path, const QJsonObject &object);

// QTest rows "bytes" (QByteArray), "unreadable" (bool) and "kept" (the
// "group/key" a reader still finds, or empty) of INI files as a bad edit, a
// wrong file or a crash mid-write leaves them: a bad line in a well-formed
// section, 4 KiB of binary garbage after valid keys, a file cut mid-key, an
// empty file. Call from a _data() function.
void addCorruptIniRows();

// Runs check in a forked child whose address space may grow by at most
// extraBytes beyond what the process maps now, and whose failed allocation
// ends it. Answers 0 when check returned true, 1 when it returned false, 2
// when an allocation failed or the child died, -1 when no child could be
// made. check must not need other threads of the process.
int runWithinAddressSpace(qint64 extraBytes, const std::function<bool()> &check);

// One byte per value (its low 8 bits).
QByteArray bytes(std::initializer_list<int> values);
// One little-endian 16-bit sample per value (its low 16 bits).
QByteArray le16(std::initializer_list<int> values);

// Calls make() on each of count threads started together; the results in
// thread order.
template <class Make>
auto resultsFromThreads(int count, Make make) -> std::vector<decltype(make())>
{
    std::vector<decltype(make())> results(size_t(count > 0 ? count : 0));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, &make, i] { results[i] = make(); });
    for (std::thread &thread : threads)
        thread.join();
    return results;
}

// The program's registry store (native format, the program's organisation
// and application names), synced so a child process sees it. Keys are
// "group/key"; an invalid QVariant removes the key.
bool writeSettings(const QVariantMap &values);
QVariant readSetting(const QString &key, const QVariant &defaultValue = QVariant());
void clearSettings();

// Copies the built program (and the libraries beside it) into folder, so the
// folder acts as the application folder. Makes folder when needed.
bool copyProgramTo(const QString &folder);
// Copies a test plug-in of testPluginDir() into folder as asName (its own
// name when empty). Makes folder when needed. Returns the new path or empty.
QString copyTestPlugin(const QString &libraryName, const QString &folder,
                       const QString &asName = QString());

// A python3 (PATH first, then /usr/bin/python3) that can import the given
// comma-separated modules, or empty when none can.
QString pythonWith(const QString &modules);

} // namespace TvTest
