#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace Office {

// One automation object as a backend serves it. Member strings are the
// callers' own ("Bookmarks(QVariant)", "SaveAs(const QVariant&)").
// GUI thread.
class AxNode
{
public:
    virtual ~AxNode() = default;
    // The sub-object, or null when the member gives none.
    virtual std::shared_ptr<AxNode> query(const QString &member, const QVariantList &args) = 0;
    // An invalid QVariant means the call failed.
    virtual QVariant call(const QString &member, const QVariantList &args) = 0;
    virtual bool setProperty(const QString &name, const QVariant &value) = 0;
};

using AxNodePtr = std::shared_ptr<AxNode>;
using AxFactory = std::function<AxNodePtr()>;

// Backends by ProgID. Registering an existing ProgID replaces it; an empty
// factory removes it. The program registers the file backends at start-up
// (registerFileBackends); tests choose which ProgIDs exist.
void registerControl(const QString &progId, AxFactory factory);
AxNodePtr createControl(const QString &progId);
// "word.Application" and "kwps.Application" (.docx writer) and
// "Excel.Application" (opens saved workbooks in the desktop's viewer).
void registerFileBackends();
void clearControls();

} // namespace Office

Q_DECLARE_METATYPE(Office::AxNodePtr)
