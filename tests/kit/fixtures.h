#pragma once

// Fixture files of tests: pictures, JSON and text files, the program's
// registry store and a copy of the built program.

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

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

bool writeTextFile(const QString &path, const QByteArray &bytes);
bool writeJsonFile(const QString &path, const QJsonDocument &document);
bool writeJsonFile(const QString &path, const QJsonObject &object);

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

} // namespace TvTest
