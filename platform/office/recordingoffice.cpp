/*
 * Stands in for an office application by logging what is asked of it. install registers factories
 * that hand out RecordingNode objects; each node knows its path, reports its steps through record,
 * and builds child nodes with longer paths. Nodes and factories hold the office weakly, so they
 * don't keep it alive and answer with null, an invalid variant or false once it is gone.
 */
#include "recordingoffice.h"

namespace Office {

namespace {

class RecordingNode : public AxNode
{
public:
    RecordingNode(std::weak_ptr<RecordingOffice> office, QString path)
        : m_office(std::move(office)), m_path(std::move(path))
    {
    }

    QString path() const { return m_path; }

    AxNodePtr query(const QString &member, const QVariantList &args) override
    {
        const auto office = m_office.lock();
        if (!office)
            return nullptr;
        // Logging comes before the failure checks, so failed queries appear in the log too, and an
        // onStep handler can still change the outcome of this step.
        office->record({m_path, QStringLiteral("query"), member, described(args)});
        if (office->failingMembers.contains(member))
            return nullptr;
        if (member == QLatin1String("Bookmarks(QVariant)") && !args.isEmpty()
            && office->missingBookmarks.contains(args.at(0).toString()))
            return nullptr;
        // The bookmark name joins the path to tell bookmarks apart: "doc" queried for
        // Bookmarks(QVariant) with "Total" gives "doc.Bookmarks(QVariant):Total".
        QString child = m_path + QLatin1Char('.') + member;
        if (!args.isEmpty() && member.startsWith(QLatin1String("Bookmarks")))
            child += QLatin1Char(':') + args.at(0).toString();
        return std::make_shared<RecordingNode>(m_office, child);
    }

    QVariant call(const QString &member, const QVariantList &args) override
    {
        const auto office = m_office.lock();
        if (!office)
            return {};
        office->record({m_path, QStringLiteral("call"), member, described(args)});
        return office->failingMembers.contains(member) ? QVariant() : QVariant(true);
    }

    bool setProperty(const QString &name, const QVariant &value) override
    {
        const auto office = m_office.lock();
        if (!office)
            return false;
        office->record({m_path, QStringLiteral("set"), name, described({value})});
        return !office->failingMembers.contains(name);
    }

private:
    static QVariantList described(const QVariantList &args)
    {
        QVariantList out;
        for (const QVariant &arg : args) {
            // An argument that holds no recording node converts to null here and is logged
            // unchanged.
            const auto node = std::dynamic_pointer_cast<RecordingNode>(arg.value<AxNodePtr>());
            out << (node ? QVariant(QLatin1Char('<') + node->path() + QLatin1Char('>')) : arg);
        }
        return out;
    }

    std::weak_ptr<RecordingOffice> m_office;
    QString m_path;
};

} // namespace

void RecordingOffice::install(const QStringList &present, const QStringList &absent)
{
    // The office must already be owned by a shared_ptr, or shared_from_this throws.
    const std::weak_ptr<RecordingOffice> self = shared_from_this();
    for (const QString &progId : present)
        registerControl(progId, [self, progId]() -> AxNodePtr {
            const auto office = self.lock();
            if (!office)
                return nullptr;
            office->record({progId, QStringLiteral("setControl"), progId, {}});
            return std::make_shared<RecordingNode>(self, progId);
        });
    for (const QString &progId : absent)
        registerControl(progId, [self, progId]() -> AxNodePtr {
            if (const auto office = self.lock())
                office->record({progId, QStringLiteral("setControl"), progId, {}});
            return nullptr;
        });
}

void RecordingOffice::record(const Step &step)
{
    // The step is appended first, so the handler finds it in steps().
    m_steps.append(step);
    if (onStep)
        onStep(step);
}

QStringList RecordingOffice::lines() const
{
    QStringList out;
    for (const Step &step : m_steps) {
        QStringList args;
        for (const QVariant &arg : step.args)
            args << arg.toString();
        // The four-string arg call substitutes in one pass, so a "%1" inside an argument stays as
        // text. A step without arguments ends in a space.
        out << QStringLiteral("%1 %2 %3 %4").arg(step.kind, step.object, step.member, args.join(QLatin1Char('|')));
    }
    return out;
}

} // namespace Office
