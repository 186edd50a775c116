/*
 * Builds names and paths for captured images in two steps: a base name from the naming rule, then
 * a look at the disk for a name not yet taken. autoPath runs the whole chain: safeFormat, baseName
 * (through ruleName and safePrefix) and, on a clash, uniqueFileName. Nothing is created on disk,
 * so two calls without a write between them may return the same path. The one shared state is the
 * clock behind now().
 */
#include "stillfilename.h"

#include <QDebug>
#include <QFileInfo>

namespace ORVIK {
namespace UI {

namespace {

// Function-local static, so it exists from the first call on, whatever order other static objects
// are built in. It starts empty, which now() takes as the system clock.
StillFileName::Clock &clockSlot()
{
    static StillFileName::Clock clock;
    return clock;
}

} // namespace

void StillFileName::setClock(Clock clock)
{
    clockSlot() = std::move(clock);
}

QDateTime StillFileName::now()
{
    return clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
}

QString StillFileName::timeName(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy_MM_dd_")) + time.toString(QStringLiteral("hh_mm_ss_zzz"));
}

bool StillFileName::isSafeComponent(const QString &text)
{
    // ".." is refused anywhere, so "a..b" fails too. Empty text passes, which is why safeFormat
    // tests for it separately.
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'))
           && !text.contains(QLatin1String(".."));
}

QString StillFileName::safePrefix(const QString &prefix)
{
    if (isSafeComponent(prefix))
        return prefix;
    qWarning() << "StillFileName: refused prefix" << prefix;
    return QString();
}

QString StillFileName::safeFormat(const QString &format)
{
    // uniqueFileName takes the suffix after the last dot, so a format holding a dot would be cut
    // on a clash.
    if (!format.isEmpty() && isSafeComponent(format) && !format.contains(QLatin1Char('.')))
        return format;
    qWarning() << "StillFileName: refused format" << format;
    return QStringLiteral("BMP");
}

QString StillFileName::ruleName(int rule, int number, const QString &prefix, const QString &time)
{
    switch (rule) {
    case 1:
        return QString::number(number);
    case 2:
        return safePrefix(prefix) + time;
    default:
        return time;
    }
}

QString StillFileName::baseName(int rule, int *counter, const QString &prefix,
                                const QDateTime &time)
{
    // Read before the increment: a counter of 7 names "7" and is left at 8. Other rules leave the
    // counter alone.
    const int number = counter ? *counter : 0;
    if (rule == 1 && counter)
        ++*counter;
    return ruleName(rule, number, prefix, timeName(time));
}

QString StillFileName::joinFolder(const QString &gallery, const QString &sub)
{
    if (sub.isEmpty())
        return gallery;
    QString folder = gallery;
    // The size test keeps a gallery of "/" from being chopped to nothing. "/a//" and "//b" join to
    // "/a/b".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    int start = 0;
    while (start < sub.size() && sub.at(start) == QLatin1Char('/'))
        ++start;
    return folder + sub.mid(start);
}

QString StillFileName::saveFolder(const QString &gallery, const QString &sub)
{
    const QString joined = joinFolder(gallery, sub);
    return QFileInfo(joined).isDir() ? joined : gallery;
}

QString StillFileName::autoPath(const QString &folder, int rule, int *counter,
                                const QString &prefix, const QString &format)
{
    const QString suffix = safeFormat(format);
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += baseName(rule, counter, prefix, now()) + QLatin1Char('.') + suffix;
    return QFileInfo::exists(path) ? uniqueFileName(QFileInfo(path)) : path;
}

QString StillFileName::numberedPath(const QString &folder, const QString &base,
                                    const QString &suffix)
{
    const QString stem = folder + QLatin1Char('/') + base + QLatin1Char('(');
    const QString tail = QStringLiteral(").") + suffix;
    // Stops at the first gap: with (1) and (3) on disk the result is (2).
    for (int n = 1;; ++n) {
        const QString candidate = stem + QString::number(n) + tail;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString StillFileName::freePath(const QString &folder, const QString &base, const QString &suffix)
{
    const QString path = folder + QLatin1Char('/') + base + QLatin1Char('.') + suffix;
    return QFileInfo::exists(path) ? numberedPath(folder, base, suffix) : path;
}

QString StillFileName::uniqueFileName(const QFileInfo &file)
{
    return numberedPath(file.absolutePath(), file.baseName(), file.suffix());
}

QString StillFileName::annotationPath(const QString &imagePath)
{
    // completeBaseName cuts only the last suffix, so a.b.png and a.c.png get separate files, while
    // a.png and a.jpg share a.json.
    const QFileInfo info(imagePath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
           + QStringLiteral(".json");
}

} // namespace UI
} // namespace ORVIK
