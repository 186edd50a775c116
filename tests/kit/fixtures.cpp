/*
 * Builds the inputs tests need and runs a check under a memory limit. Pictures pass from a pixel
 * formula through one image writer, while text and JSON share one file write that replaces its
 * target as a whole. The settings functions each open their own handle on the same per-user store,
 * so no state is held here between calls. Copies into a folder replace files of the same name, so
 * a folder can be filled again. The file helpers report failure as false or an empty value and
 * leave the verdict to the test.
 */
#include "fixtures.h"

#include "programidentity.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace TvTest {

namespace {

QSettings programSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName),
                     QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
}

bool copyReplacing(const QString &from, const QString &to)
{
    // QFile::copy refuses an existing target, so the old file has to go first. If the copy then
    // fails, the target is missing, not old.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

int patternValue(int x, int y, int channel, int seed)
{
    // The mask wraps the sum to 0..255: x 10, y 2, channel 1 and seed 0 give 70 + 62 + 85 = 217,
    // and seed 1 makes it 318, stored as 62.
    return (x * 7 + y * 31 + channel * 85 + seed * 101) & 0xff;
}

} // namespace

QImage patternImage(const QSize &size, QImage::Format format, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    // An empty size or a failed allocation gives a null image, whose scan lines must not be
    // touched.
    if (image.isNull())
        return QImage();
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(patternValue(x, y, 0, seed), patternValue(x, y, 1, seed),
                           patternValue(x, y, 2, seed));
    }
    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16) {
        // Gray formats carry channel 0 only, not a weighted mix.
        QImage gray(size, format);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int v = patternValue(x, y, 0, seed);
                // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the
                // full 16-bit range is used.
                if (format == QImage::Format_Grayscale8)
                    gray.scanLine(y)[x] = uchar(v);
                else
                    reinterpret_cast<quint16 *>(gray.scanLine(y))[x] = quint16(v * 257);
            }
        }
        return gray;
    }
    return image.convertToFormat(format);
}

bool writeImageFile(const QString &path, const QImage &image, const char *format, int quality)
{
    QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
    // A negative quality leaves the writer's own default in place.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        qWarning("cannot write fixture image %s: %s", qPrintable(path),
                 qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

bool writePatternImage(const QString &path, const QSize &size, QImage::Format format, int seed)
{
    return writeImageFile(path, patternImage(size, format, seed));
}

bool writeTextFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write counts as failure. Returning before commit drops the temporary file of
    // QSaveFile and leaves an earlier file at path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray le16(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        // Low byte first whatever the host order: 0x1234 is stored as 34 12, and -2 as FE FF.
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    }
    return out;
}

bool writeJsonFile(const QString &path, const QJsonDocument &document)
{
    return writeTextFile(path, document.toJson());
}

bool writeJsonFile(const QString &path, const QJsonObject &object)
{
    return writeJsonFile(path, QJsonDocument(object));
}

void addCorruptIniRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("kept");

    const QByteArray valid("[camera]\nname_number=7\n");
    QByteArray garbage = valid;
    // A fixed start value makes the garbage the same on each run. It must not be zero, because the
    // shifts and XORs below would then yield zero for ever.
    quint32 state = 0x2545F491u;
    while (garbage.size() < valid.size() + 4096) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        garbage.append(char(state >> 24));
    }
    QTest::newRow("bad line in a section")
        << valid + "this line is not a setting\n" << true << QStringLiteral("camera/name_number");
    QTest::newRow("binary garbage") << garbage << true << QStringLiteral("camera/name_number");
    // The cut falls inside a key, before any equals sign or line end, while the section above it
    // is complete.
    QTest::newRow("truncated") << valid + "[video]\nfp" << true << QStringLiteral("camera/name_number");
    QTest::newRow("empty") << QByteArray() << false << QString();
}

int runWithinAddressSpace(qint64 extraBytes, const std::function<bool()> &check)
{
    qint64 mappedBytes = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The field is given in kB after padding, so a line with 2048 kB becomes 2097152
            // bytes. Without this figure the limit cannot be set relative to present use, and the
            // call answers -1.
            if (line.startsWith("VmSize:"))
                mappedBytes = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    if (mappedBytes <= 0)
        return -1;
    // Buffered stdio text would otherwise be duplicated by fork and could be printed by both
    // processes.
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Runs when operator new finds no memory and ends the child at once, so check cannot catch
        // bad_alloc and carry on. Exit codes of the child: 0 passed, 1 not passed, 2 out of memory
        // or an exception, 3 limit not set.
        std::set_new_handler([] { _exit(2); });
        rlimit bound{};
        // RLIMIT_AS bounds the whole address space, so what is already mapped has to be added to
        // the allowance.
        bound.rlim_cur = bound.rlim_max = rlim_t(mappedBytes + extraBytes);
        if (setrlimit(RLIMIT_AS, &bound) != 0)
            _exit(3);
        bool passed = false;
        try {
            passed = check();
        } catch (...) {
            _exit(2);
        }
        // _exit skips the exit handlers and static destructors inherited from the parent, whose
        // effects belong to the parent alone.
        _exit(passed ? 0 : 1);
    }
    int result = 0;
    if (waitpid(child, &result, 0) != child)
        return -1;
    if (WIFEXITED(result) && WEXITSTATUS(result) <= 1)
        return WEXITSTATUS(result);
    // Code 3 means check never ran, hence -1. Death by a signal and any other exit code count as
    // 2.
    return WIFEXITED(result) && WEXITSTATUS(result) == 3 ? -1 : 2;
}

bool writeSettings(const QVariantMap &values)
{
    QSettings settings = programSettings();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isValid())
            settings.setValue(it.key(), it.value());
        else
            settings.remove(it.key());
    }
    // Writes pending changes out now, so that status() below also covers errors in reaching the
    // store.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QVariant readSetting(const QString &key, const QVariant &defaultValue)
{
    return programSettings().value(key, defaultValue);
}

void clearSettings()
{
    QSettings settings = programSettings();
    settings.clear();
    settings.sync();
}

bool copyProgramTo(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QDir bin(binDir());
    if (!copyReplacing(bin.filePath(QStringLiteral("Tessaview")),
                       QDir(folder).filePath(QStringLiteral("Tessaview"))))
        return false;
    // The second pattern catches versioned names such as libx.so.5, which do not end in .so.
    const QStringList libraries =
        bin.entryList(QStringList{QStringLiteral("*.so"), QStringLiteral("*.so.*")}, QDir::Files);
    for (const QString &name : libraries) {
        if (!copyReplacing(bin.filePath(name), QDir(folder).filePath(name)))
            return false;
    }
    // The camera SDKs' shipped defaults, read-only beside the program.
    for (const QString &name : {QStringLiteral("Setting.ini")}) {
        // A missing source file is skipped, but failing to copy one that exists fails the whole
        // call.
        if (QFileInfo::exists(bin.filePath(name)) && !copyReplacing(bin.filePath(name), QDir(folder).filePath(name)))
            return false;
    }
    return true;
}

QString copyTestPlugin(const QString &libraryName, const QString &folder, const QString &asName)
{
    if (!QDir().mkpath(folder))
        return QString();
    const QString target = QDir(folder).filePath(asName.isEmpty() ? libraryName : asName);
    if (!copyReplacing(QDir(testPluginDir()).filePath(libraryName), target))
        return QString();
    return target;
}

QString pythonWith(const QString &modules)
{
    for (const QString &candidate :
         {QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")}) {
        if (candidate.isEmpty() || !QFile::exists(candidate))
            continue;
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import ") + modules});
        // The exit code means something only after a normal exit, so a crash or a timeout of 60
        // seconds moves on to the next candidate.
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    return QString();
}

} // namespace TvTest
