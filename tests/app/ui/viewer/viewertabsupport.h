#pragma once

// A viewer tab shown offscreen so that scene point (x, y) lies at viewport
// point (x, y), for the tests that draw on it by mouse.

#include "kxdataviewer.h"
#include "pictureviewer.h"

#include <QFrame>

namespace ViewerTest {

inline void showOneToOne(ORVIK::UI::PictureViewer &tab)
{
    ORVIK::UI::KxDataViewer *viewer = tab.view();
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
}

} // namespace ViewerTest
