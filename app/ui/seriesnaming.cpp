/*
 * Builds the file and folder names for saved image series from a naming rule, a counter, a prefix
 * and the time. Prefix and format pass through the safe functions before use, and uniquePath()
 * then finds a name that is still free on disk.
 */
#include "seriesnaming.h"

#include "stillfilename.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// 24-hour time down to milliseconds, without the date: 14:05:09.007 gives 14_05_09_007.
QString timeText(const QDateTime &now)
{
    return now.toString(QStringLiteral("hh_mm_ss_zzz"));
}

} // namespace

// A refused prefix becomes a null string, so under rule 2 the name is the time alone.
QString SeriesNaming::safePrefix(const QString &prefix)
{
    if (ORVIK::UI::StillFileName::isSafeComponent(prefix))
        return prefix;
    qWarning() << "SeriesNaming: prefix refused:" << prefix;
    return QString();
}

QString SeriesNaming::safeFormat(const QString &format)
{
    // The format serves as a file suffix, so a dot is refused as well; whatever is refused falls
    // back to BMP.
    if (!format.isEmpty() && ORVIK::UI::StillFileName::isSafeComponent(format)
        && !format.contains(QLatin1Char('.')))
        return format;
    qWarning() << "SeriesNaming: file format refused:" << format;
    return QStringLiteral("BMP");
}

QString SeriesNaming::frameName(int rule, int counter, const QString &prefix, const QDateTime &now)
{
    switch (rule) {
    case 1:
        return QString::number(counter);
    case 2:
        return safePrefix(prefix) + timeText(now);
    default:
        return timeText(now);
    }
}

QString SeriesNaming::tiffName(int rule, int *number, const QString &prefix, const QDateTime &now)
{
    // The same names as automatically saved stills.
    return ORVIK::UI::StillFileName::baseName(rule, number, prefix, now);
}

// Tries the plain name first, then counts up: if a.bmp and a(1).bmp exist, the result is a(2).bmp.
QString SeriesNaming::uniquePath(const QString &folder, const QString &base, const QString &suffix)
{
    const QString stem = folder + QLatin1Char('/') + base;
    const QString dotSuffix = QLatin1Char('.') + suffix;
    QString path = stem + dotSuffix;
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("(%1)").arg(n) + dotSuffix;
    return path;
}

// Joins the two parts with exactly one slash between them: "/data//" and "/img" give "/data/img".
QString SeriesNaming::galleryFolder(const QString &path, const QString &subPath)
{
    QString sub = subPath;
    while (sub.startsWith(QLatin1Char('/')))
        sub.remove(0, 1);
    QString base = path;
    while (base.endsWith(QLatin1Char('/')) && base.size() > 1)
        base.chop(1);
    if (sub.isEmpty())
        return base;
    return base + QLatin1Char('/') + sub;
}

QString SeriesNaming::seriesFolderName(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
}
