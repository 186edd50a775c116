/*
 * Forwards automation calls to an Office::AxNode, which a factory registered under a ProgID
 * supplies. registerControl fills a process-wide map, setControl asks that map for a node, and
 * querySubObject wraps each node it gets in a new QAxObject. While an object has no node, its
 * queries, calls and property writes give null, an invalid variant or false, so a chain can be
 * tested at any link.
 */
#include "qaxbase.h"

#include "qaxobject.h"
#include "qaxwidget.h"

#include <QMap>

namespace Office {

namespace {

QMap<QString, AxFactory> &controls()
{
    static QMap<QString, AxFactory> map;
    return map;
}

// Trims just the unused defaults at the end: (a, invalid, b, invalid) becomes (a, invalid, b), so
// later arguments keep their positions.
QVariantList withoutInvalidTail(const QVariantList &vars)
{
    QVariantList list(vars);
    while (!list.isEmpty() && !list.last().isValid())
        list.removeLast();
    return list;
}

} // namespace

void registerControl(const QString &progId, AxFactory factory)
{
    qRegisterMetaType<AxNodePtr>();
    if (factory)
        controls().insert(progId, std::move(factory));
    else
        controls().remove(progId);
}

AxNodePtr createControl(const QString &progId)
{
    const AxFactory factory = controls().value(progId);
    return factory ? factory() : nullptr;
}

void clearControls()
{
    controls().clear();
}

} // namespace Office

bool QAxBase::setControl(const QString &control)
{
    // The old node is replaced even when creation fails, so a failed call leaves the object null.
    m_node = Office::createControl(control);
    m_control = m_node ? control : QString();
    return bool(m_node);
}

void QAxBase::clear()
{
    m_node.reset();
    m_control.clear();
}

QAxObject *QAxBase::querySubObject(const char *name, const QVariant &var1, const QVariant &var2,
                                   const QVariant &var3, const QVariant &var4)
{
    QList<QVariant> vars = Office::withoutInvalidTail({var1, var2, var3, var4});
    return querySubObject(name, vars);
}

QAxObject *QAxBase::querySubObject(const char *name, QList<QVariant> &vars)
{
    if (!m_node)
        return nullptr;
    Office::AxNodePtr child = m_node->query(QString::fromLatin1(name), vars);
    if (!child)
        return nullptr;
    // The asking object is the QObject parent and deletes the wrapper with itself.
    auto *object = new QAxObject(qObject());
    object->setNode(std::move(child));
    return object;
}

QVariant QAxBase::dynamicCall(const char *function, const QVariant &var1, const QVariant &var2,
                              const QVariant &var3, const QVariant &var4)
{
    QList<QVariant> vars = Office::withoutInvalidTail({var1, var2, var3, var4});
    return dynamicCall(function, vars);
}

QVariant QAxBase::dynamicCall(const char *function, QList<QVariant> &vars)
{
    if (!m_node)
        return {};
    return m_node->call(QString::fromLatin1(function), vars);
}

bool QAxBase::setProperty(const char *name, const QVariant &value)
{
    return m_node && m_node->setProperty(QString::fromLatin1(name), value);
}

QVariant QAxBase::asVariant() const
{
    // A null node still gives a valid variant, so withoutInvalidTail does not trim it.
    return QVariant::fromValue(m_node);
}

QAxObject::QAxObject(QObject *parent) : QObject(parent) {}

QAxObject::QAxObject(const QString &control, QObject *parent) : QObject(parent)
{
    setControl(control);
}

QAxWidget::QAxWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}
