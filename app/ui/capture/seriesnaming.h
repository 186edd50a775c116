#pragma once

#include <QDateTime>
#include <QString>

// File names of capture series by the naming rule "camera/name_rules", as
// StillFileName makes them: 0 time, 1 a counter, 2 the custom prefix and the
// time; an unknown rule names as rule 0; an unsafe prefix is left out and an
// unsafe format becomes "BMP". Stateless; any thread.
class SeriesNaming
{
public:
    // Name of one frame: rule 0 "hh_mm_ss_zzz", 1 the counter, 2 prefix + time.
    static QString frameName(int rule, int counter, const QString &prefix, const QDateTime &now);
    // Base name of a series TIFF under auto save: rule 0 "yyyy_MM_dd_hh_mm_ss_zzz",
    // 1 *number in decimal (then *number advances by one), 2 prefix + date and
    // time. number may be null under other rules.
    static QString tiffName(int rule, int *number, const QString &prefix, const QDateTime &now);
    // The prefix when it stays inside its folder, else empty.
    static QString safePrefix(const QString &prefix);
    // The stored format when it is a plain suffix, else "BMP".
    static QString safeFormat(const QString &format);
    // folder + "/" + base + "." + suffix; when that exists, base + "(1)",
    // "(2)", ... until a free name.
    static QString uniquePath(const QString &folder, const QString &base, const QString &suffix);
    // The gallery folder: path + "/" + sub path, without a doubled or
    // trailing "/".
    static QString galleryFolder(const QString &path, const QString &subPath);
    // The folder of one series of separate files: "yyyy-MM-dd-hh-mm-ss".
    static QString seriesFolderName(const QDateTime &now);
};
