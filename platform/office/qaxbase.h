#pragma once

#include "axnode.h"

#include <QVariant>

class QAxObject;
class QObject;

// The part of ActiveQt's QAxBase the program uses, over an Office::AxNode.
// Sub-objects returned by querySubObject are children of the asking object.
class QAxBase
{
public:
    virtual ~QAxBase() = default;

    bool setControl(const QString &control);
    QString control() const { return m_control; }
    bool isNull() const { return !m_node; }
    void clear();

    QAxObject *querySubObject(const char *name, const QVariant &var1 = QVariant(),
                              const QVariant &var2 = QVariant(), const QVariant &var3 = QVariant(),
                              const QVariant &var4 = QVariant());
    QAxObject *querySubObject(const char *name, QList<QVariant> &vars);
    QVariant dynamicCall(const char *function, const QVariant &var1 = QVariant(),
                         const QVariant &var2 = QVariant(), const QVariant &var3 = QVariant(),
                         const QVariant &var4 = QVariant());
    QVariant dynamicCall(const char *function, QList<QVariant> &vars);
    bool setProperty(const char *name, const QVariant &value);
    // This object as an argument of another object's call.
    QVariant asVariant() const;

    Office::AxNodePtr node() const { return m_node; }
    void setNode(Office::AxNodePtr node) { m_node = std::move(node); }

protected:
    virtual QObject *qObject() = 0;

private:
    Office::AxNodePtr m_node;
    QString m_control;
};
