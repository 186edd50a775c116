#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QFileInfo;

namespace ORVIK {
namespace UI {

// The one place that names captured files: stills, series files, plug-in
// saves. Names by the rule "camera/name_rules":
//   rule 0: the time ("yyyy_MM_dd_hh_mm_ss_zzz" for stills);
//   rule 1: the counter in decimal;
//   rule 2: the custom prefix followed by the rule 0 name;
//   any other rule falls back to rule 0.
// A prefix or format holding "/", "\" or ".." is refused (logged): the name
// is made without the prefix, the format becomes "BMP". An existing file is
// never chosen: a "(n)" with the first free n from 1 goes before the suffix.
// Stateless apart from the replaceable clock (GUI thread); the other
// functions run on any thread.
class StillFileName
{
public:
    using Clock = std::function<QDateTime()>;

    // Replaces the clock (tests); null restores the system clock.
    static void setClock(Clock clock);
    static QDateTime now();

    // "yyyy_MM_dd_hh_mm_ss_zzz".
    static QString timeName(const QDateTime &time);
    // The name by rule from its parts: time under rules 0 and unknown,
    // number under rule 1, safePrefix(prefix) + time under rule 2.
    static QString ruleName(int rule, int number, const QString &prefix, const QString &time);
    // ruleName with timeName(time); under rule 1 the name is *counter, which
    // then goes up by one (a null counter names 0).
    static QString baseName(int rule, int *counter, const QString &prefix, const QDateTime &time);
    // The prefix when it stays inside its folder, else empty (logged).
    static QString safePrefix(const QString &prefix);
    // The format when it is a plain, non-empty suffix (no separator, no
    // dot), else "BMP" (logged).
    static QString safeFormat(const QString &format);

    // gallery and sub joined by exactly one "/" (an empty sub adds nothing;
    // a sub of slashes only leaves one "/" at the end).
    static QString joinFolder(const QString &gallery, const QString &sub);
    // The folder to save in: the joined folder, or the gallery alone when the
    // joined one does not exist.
    static QString saveFolder(const QString &gallery, const QString &sub);
    // folder + "/" + the rule's name + "." + safeFormat(format); an existing
    // target becomes its uniqueFileName.
    static QString autoPath(const QString &folder, int rule, int *counter, const QString &prefix,
                            const QString &format);

    // folder + "/" + base + "(n)." + suffix with the first n from 1 that is free.
    static QString numberedPath(const QString &folder, const QString &base, const QString &suffix);
    // folder + "/" + base + "." + suffix when free, else numberedPath.
    static QString freePath(const QString &folder, const QString &base, const QString &suffix);
    // numberedPath of the file's absolute folder, its base name (before the
    // first dot) and its suffix (after the last dot).
    static QString uniqueFileName(const QFileInfo &file);

    // The annotation file of an image: its folder, "/", complete base name,
    // ".json" (a.b.png -> a.b.json).
    static QString annotationPath(const QString &imagePath);
    // No separator and no "..".
    static bool isSafeComponent(const QString &text);
};

} // namespace UI
} // namespace ORVIK
