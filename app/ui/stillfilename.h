#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QFileInfo;

namespace ORVIK {
namespace UI {

// Names of automatically saved images: the gallery folder, a name by rule
// and the configured format.
//   rule 0: "yyyy_MM_dd_hh_mm_ss_zzz" of the clock;
//   rule 1: the counter in decimal (the counter then goes up by one);
//   rule 2: the custom prefix followed by the rule 0 name;
//   any other rule falls back to rule 0.
// A prefix or format holding "/", "\" or ".." is refused (logged): the name
// is made without the prefix, the format becomes "BMP". An existing file is
// never chosen: uniqueFileName adds "(1)", "(2)", ...
// Stateless apart from the replaceable clock; GUI thread.
class StillFileName
{
public:
    using Clock = std::function<QDateTime()>;

    // Replaces the clock (tests); null restores the system clock.
    static void setClock(Clock clock);
    static QDateTime now();

    static QString baseName(int rule, int *counter, const QString &prefix, const QDateTime &time);
    // gallery and sub joined by exactly one "/" (an empty sub adds nothing).
    static QString joinFolder(const QString &gallery, const QString &sub);
    // The folder to save in: the joined folder, or the gallery alone when the
    // joined one does not exist.
    static QString saveFolder(const QString &gallery, const QString &sub);
    // folder + "/" + name + "." + format, made unique.
    static QString autoPath(const QString &folder, int rule, int *counter, const QString &prefix,
                            const QString &format);
    // The folder, "/", the base name (before the first dot), "(n).", the
    // suffix (after the last dot), with the first n from 1 that is free.
    static QString uniqueFileName(const QFileInfo &file);
    // The annotation file of an image: its folder, "/", complete base name,
    // ".json" (a.b.png -> a.b.json).
    static QString annotationPath(const QString &imagePath);
    // No separator and no "..".
    static bool isSafeComponent(const QString &text);
};

} // namespace UI
} // namespace ORVIK
