/*
 * Takes the layer widget out of its dock before the dock replaces or destroys its contents. The
 * dock is recognised by object name alone.
 */
#include "qipdockwidget.h"

namespace {

const QString kLayerManager = QStringLiteral("Layer Manager");

} // namespace

QIPDockWidget::QIPDockWidget(QWidget *parent)
    : QDockWidget(parent, Qt::WindowFlags())
{
}

QIPDockWidget::~QIPDockWidget()
{
    // Must happen here: the base class destructors delete whatever is still a child.
    if (objectName() == kLayerManager) {
        releaseLayerWidget(this);
        setWidget(nullptr);
    }
}

void QIPDockWidget::setLayerWidget(QDockWidget *dock, QWidget *widget)
{
    if (!dock)
        return;
    if (dock->objectName() == kLayerManager && dock->widget() != widget)
        releaseLayerWidget(dock);
    dock->setWidget(widget);
}

void QIPDockWidget::releaseLayerWidget(QDockWidget *dock)
{
    if (QWidget *shown = dock->widget()) {
        shown->setParent(nullptr);
        shown->hide();
    }
}
