/*
 * Turns a double click on the native title bar into a signal; other events go on to the dock base
 * class.
 */
#include "cwidget.h"

#include <QDebug>
#include <QEvent>

CWidget::CWidget(QWidget *parent)
    : QIPDockWidget(parent)
{
}

CWidget::~CWidget() = default;

bool CWidget::event(QEvent *event)
{
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick) {
        qDebug() << "NonClientAreaMouseButtonDblClick";
        emit sig_doubleClickedTitleBar();
        // Returning true ends the handling here.
        return true;
    }
    return QIPDockWidget::event(event);
}

void CWidget::closeEvent(QCloseEvent *event) { QIPDockWidget::closeEvent(event); }
