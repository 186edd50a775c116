#pragma once

#include "qaxbase.h"

#include <QWidget>

// The application control. Nothing is shown: the application's own window
// stands for it.
class QAxWidget : public QWidget, public QAxBase
{
public:
    explicit QAxWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    using QAxBase::setProperty;

protected:
    QObject *qObject() override { return this; }
};
