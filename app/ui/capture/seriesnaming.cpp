/*
 * Builds the names and folders of capture series by handing the naming rules to StillFileName, so
 * series and stills share them, and adds only the time formats and the trimming of the gallery
 * folder.
 */
#include "seriesnaming.h"

#include "stillfilename.h"

using ORVIK::UI::StillFileName;

QString SeriesNaming::safePrefix(const QString &prefix)
{
    return StillFileName::safePrefix(prefix);
}

QString SeriesNaming::safeFormat(const QString &format)
{
    return StillFileName::safeFormat(format);
}

QString SeriesNaming::frameName(int rule, int counter, const QString &prefix, const QDateTime &now)
{
    // Frames of one series carry the time of day only.
    return StillFileName::ruleName(rule, counter, prefix,
                                   now.toString(QStringLiteral("hh_mm_ss_zzz")));
}

QString SeriesNaming::tiffName(int rule, int *number, const QString &prefix, const QDateTime &now)
{
    return StillFileName::baseName(rule, number, prefix, now);
}

QString SeriesNaming::uniquePath(const QString &folder, const QString &base, const QString &suffix)
{
    return StillFileName::freePath(folder, base, suffix);
}

QString SeriesNaming::galleryFolder(const QString &path, const QString &subPath)
{
    QString folder = StillFileName::joinFolder(path, subPath);
    // Drops every trailing slash, so "/data/a//" becomes "/data/a"; the size check keeps a bare
    // "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Zero-padded fields from year to second make names sort by time, but two calls within one second
// return the same name.
QString SeriesNaming::seriesFolderName(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
}
