/*
 * Gives each fuzz process a private temporary folder and makes it the current folder, the home and
 * the place for settings, so that targets leave the user's files alone. initialize has to run
 * before a target does: it checks the folder, then either writes the seeds and ends the process,
 * or silences the log and returns. From then on messages are only counted, and takeWarnings hands
 * out the count and resets it.
 */
#include "fuzzkit.h"

#include "programidentity.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>

namespace TvFuzz {

namespace {

// Atomic because Qt calls the message handler on whichever thread logs.
std::atomic<int> s_warnings{0};

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++s_warnings;
}

QTemporaryDir &temporaryDir()
{
    // Held by pointer so that static destruction leaves it alone; the exit handler set in
    // initialize deletes it and the folder with it.
    static QTemporaryDir *const dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tvfuzz-XXXXXX"));
    return *dir;
}

} // namespace

QDir &folder()
{
    static QDir dir(temporaryDir().path());
    return dir;
}

QString pathOf(const QString &name)
{
    return folder().filePath(name);
}

QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = pathOf(name);
    QFile file(path);
    TV_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when this function returns, so the caller can open the path and find all
    // the bytes.
    TV_FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    return path;
}

QByteArray readBytes(const QString &path)
{
    // A file that cannot be opened and an empty one give the same empty result.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void clearFolderExcept(const QStringList &keep)
{
    // Only files are listed, so subfolders such as config and data stay.
    for (const QString &name : folder().entryList(QDir::Files | QDir::Hidden)) {
        if (!keep.contains(name))
            folder().remove(name);
    }
}

QStringList folderFiles()
{
    return folder().entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

int takeWarnings()
{
    return s_warnings.exchange(0);
}

void initialize(void (*writeSeeds)(const QDir &seeds))
{
    TV_FUZZ_CHECK(temporaryDir().isValid());
    // The folder is removed when the process ends normally; a crash leaves
    // it in the temporary folder.
    std::atexit([] { delete &temporaryDir(); });
    TV_FUZZ_CHECK(QDir::setCurrent(folder().path()));
    qputenv("XDG_CONFIG_HOME", folder().filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", folder().filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("HOME", folder().path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));

    const QByteArray seeds = qgetenv("TV_FUZZ_WRITE_SEEDS");
    // The current folder has changed by now, so a relative path would land in the private folder
    // and vanish with it: the variable needs an absolute one.
    if (!seeds.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(seeds));
        TV_FUZZ_CHECK(QDir().mkpath(dir.path()));
        writeSeeds(dir);
        std::exit(0);
    }
    // Installed after the seed branch, so messages logged while seeds are written still show.
    qInstallMessageHandler(quietHandler);
}

bool writeSeed(const QDir &seeds, const QString &name, const QByteArray &bytes)
{
    // The file takes its name only at commit, so a failed write leaves no partial seed.
    QSaveFile file(seeds.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace TvFuzz
