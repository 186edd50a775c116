/*
 * Joins the calls of QAxBase to QObject ownership, so a sub-object dies with its parent.
 */
#pragma once

#include "qaxbase.h"

#include <QObject>

class QAxObject : public QObject, public QAxBase
{
public:
    explicit QAxObject(QObject *parent = nullptr);
    explicit QAxObject(const QString &control, QObject *parent = nullptr);
    using QAxBase::setProperty;

protected:
    QObject *qObject() override { return this; }
};
