/*
 * Turns a gallery folder, a naming rule and a format into the path of a new image, avoiding names
 * already on disk. autoPath drives the work: it checks the format, asks baseName for a name at the
 * time now() returns, and passes a taken path on to uniqueFileName. The replaceable clock is the
 * one piece of state kept here; the rule 1 counter belongs to the caller and is changed through a
 * pointer.
 */
#include "stillfilename.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace ORVIK {
namespace UI {

namespace {

StillFileName::Clock &clockSlot()
{
    // Built on first use, so setClock also works during the start-up of other static objects.
    static StillFileName::Clock clock;
    return clock;
}

// Fields are zero-padded (7 ms becomes "007"), so names of the same rule sort by time.
QString timeName(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy_MM_dd_")) + time.toString(QStringLiteral("hh_mm_ss_zzz"));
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

bool StillFileName::isSafeComponent(const QString &text)
{
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'))
           && !text.contains(QLatin1String(".."));
}

QString StillFileName::baseName(int rule, int *counter, const QString &prefix,
                                const QDateTime &time)
{
    switch (rule) {
    case 1: {
        // Without a counter the name is "0" on each call, and autoPath relies on uniqueFileName to
        // tell the files apart.
        int dummy = 0;
        int &value = counter ? *counter : dummy;
        const QString name = QString::number(value);
        // Goes up even if the name proves to be taken; autoPath then adds "(1)" and does not try
        // the next number.
        ++value;
        return name;
    }
    case 2:
        if (!isSafeComponent(prefix)) {
            qWarning() << "StillFileName: refused prefix" << prefix;
            return timeName(time);
        }
        return prefix + timeName(time);
    default:
        return timeName(time);
    }
}

QString StillFileName::joinFolder(const QString &gallery, const QString &sub)
{
    if (sub.isEmpty())
        return gallery;
    // Drops one of the two slashes: "a/" and "/b" give "a/b".
    if (gallery.endsWith(QLatin1Char('/')) && sub.startsWith(QLatin1Char('/')))
        return gallery + sub.mid(1);
    if (gallery.endsWith(QLatin1Char('/')) || sub.startsWith(QLatin1Char('/')))
        return gallery + sub;
    return gallery + QLatin1Char('/') + sub;
}

QString StillFileName::saveFolder(const QString &gallery, const QString &sub)
{
    const QString joined = joinFolder(gallery, sub);
    return QFileInfo(joined).isDir() ? joined : gallery;
}

QString StillFileName::autoPath(const QString &folder, int rule, int *counter,
                                const QString &prefix, const QString &format)
{
    QString suffix = format;
    if (!isSafeComponent(suffix)) {
        qWarning() << "StillFileName: refused format" << format;
        suffix = QStringLiteral("BMP");
    }
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += baseName(rule, counter, prefix, now()) + QLatin1Char('.') + suffix;
    if (QFileInfo::exists(path))
        path = uniqueFileName(QFileInfo(path));
    return path;
}

QString StillFileName::uniqueFileName(const QFileInfo &file)
{
    // Text between the first and last dot is lost: "a.b.png" becomes "a(1).png".
    const QString stem = file.absolutePath() + QLatin1Char('/') + file.baseName() + QLatin1Char('(');
    const QString tail = QStringLiteral(").") + file.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = stem + QString::number(n) + tail;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString StillFileName::annotationPath(const QString &imagePath)
{
    const QFileInfo info(imagePath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
           + QStringLiteral(".json");
}

} // namespace UI
} // namespace ORVIK
