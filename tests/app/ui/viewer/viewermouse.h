#pragma once

// Mouse input straight to a PictureViewer tab's viewport and the items under
// a viewport point, for the viewer tests that draw annotations by mouse.

#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "uimanager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QtTest>

namespace ViewerMouse {

using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

// The program's current tab, as a click into it makes it: a tab that became
// current on its first press would re-arm the measure panel's tool instead of
// the one the test chose.
inline void makeCurrent(PictureViewer &tab)
{
    ORVIK::GLOBAL::UIManager::instance()->UpdateViewerActions(&tab);
}

// Scene point (x, y) at viewport point (x, y); the tab is the current one.
inline void showOneToOne(PictureViewer &tab)
{
    KxDataViewer *viewer = tab.view();
    viewer->setFrameShape(QFrame::NoFrame);
    viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewer->scene()->setSceneRect(0, 0, 640, 480);
    viewer->setMinimumSize(640, 480);
    tab.resize(800, 600);
    tab.show();
    viewer->SetZoomMode(1);
    viewer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    viewer->centerOn(320, 240);
    makeCurrent(tab);
}

// Straight to the viewport: offscreen windows all lie under one cursor.
inline void move(PictureViewer &tab, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tab.view()->viewport(), &event);
}

inline void click(PictureViewer &tab, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    move(tab, pos);
    QTest::mouseClick(tab.view()->viewport(), Qt::LeftButton, modifiers, pos);
}

template <typename Item>
Item *itemAt(PictureViewer &tab, QPoint pos)
{
    for (QGraphicsItem *item : tab.view()->items(pos))
        if (auto *found = qobject_cast<Item *>(item->toGraphicsObject()))
            return found;
    return nullptr;
}

} // namespace ViewerMouse
