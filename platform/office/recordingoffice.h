#pragma once

#include "axnode.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace Office {

// A scripted office for tests: every object answers every query with a new
// object and every call with true, and the log keeps each step with the
// exact member string. Knobs: ProgIDs present or absent, bookmarks that
// Bookmarks(QVariant) does not find, members that fail.
class RecordingOffice : public std::enable_shared_from_this<RecordingOffice>
{
public:
    struct Step
    {
        QString object; // "word.Application.ActiveDocument.Bookmarks(QVariant)"
        QString kind;   // "setControl", "query", "call", "set"
        QString member;
        QVariantList args; // objects passed as arguments appear as their path
    };

    // Registers present as recording controls and absent as controls that
    // only log the attempt.
    void install(const QStringList &present, const QStringList &absent = {});

    QSet<QString> missingBookmarks;
    QSet<QString> failingMembers; // a query gives null, a call or write fails
    // Runs at every step, after it is logged.
    std::function<void(const Step &)> onStep;

    const QList<Step> &steps() const { return m_steps; }
    // Steps as "kind object member args", args joined by "|".
    QStringList lines() const;
    void clear() { m_steps.clear(); }

    void record(const Step &step);

private:
    QList<Step> m_steps;
};

} // namespace Office
