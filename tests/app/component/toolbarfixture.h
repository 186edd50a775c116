/*
 * Gives tests a main window whose tool bar and menu bar share one CustomToolbar, and reads back
 * the buttons and commands it made. The constructor wires everything but leaves the window hidden
 * until show is called. The free functions work on state outside the fixture, namely the stored
 * order, a settings file in the current directory and the shared SettingsManager, so changes there
 * carry over from one test to the next.
 */
#pragma once

#include "component/customconfig.h"
#include "component/customtoolbar.h"
#include "component/exaction.h"
#include "component/exmenubar.h"
#include "component/extoolbar.h"
#include "component/extoolbutton.h"
#include "settingsmanager.h"

#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QtTest>

#include <memory>

// A main window with the program's tool bar and menu bar classes, driven by
// a CustomToolbar of its own (not the program's instance).
struct ToolbarFixture
{
    QMainWindow window;
    // Both bars are children of window, which deletes them; the fixture must not.
    ORVIK::GLOBAL::ExToolBar *bar;
    ORVIK::GLOBAL::ExMenuBar *menuBar;
    // Declared after window and therefore destroyed before it, while the bars still exist.
    std::unique_ptr<ORVIK::GLOBAL::CustomToolbar> toolbar;

    ToolbarFixture()
        : bar(new ORVIK::GLOBAL::ExToolBar(&window))
        , menuBar(new ORVIK::GLOBAL::ExMenuBar(&window))
    {
        bar->setObjectName("mainToolBar");
        bar->setIconSize(QSize(32, 32));
        window.addToolBar(Qt::TopToolBarArea, bar);
        menuBar->addMenu("File");
        window.setMenuBar(menuBar);
        window.setCentralWidget(new QWidget);
        window.resize(1000, 400);
        toolbar = std::make_unique<ORVIK::GLOBAL::CustomToolbar>();
        toolbar->setToolBar(bar);
        bar->setCustomToolbar(toolbar.get());
        menuBar->setCustomToolbar(toolbar.get());
    }

    // False when the window is not exposed before QTest's timeout.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QStringList tips() const
    {
        QStringList out;
        for (ORVIK::GLOBAL::ExToolButton *button : toolbar->buttons())
            out << button->toolTip();
        return out;
    }

    QList<int> commandIds() const
    {
        QList<int> ids;
        for (ORVIK::GLOBAL::ExAction *command : toolbar->commands())
            ids << command->id();
        return ids;
    }

    // Searches in the order of buttons(), so the leftmost entry of that list wins when several
    // share an id. Null means that no button has it.
    ORVIK::GLOBAL::ExToolButton *firstButton(int id) const
    {
        for (ORVIK::GLOBAL::ExToolButton *button : toolbar->buttons()) {
            if (button->commandId() == id)
                return button;
        }
        return nullptr;
    }
};

inline void resetToolbarSettings()
{
    // The result is ignored because a file that does not exist is fine here.
    QFile::remove("customconfig.ini");
    const std::shared_ptr<ORVIK::GLOBAL::SettingsManager> settings =
        ORVIK::GLOBAL::SettingsManager::instance();
    settings->show_grid_line = false;
    settings->show_cross_bar = false;
    settings->show_ruler_bar = false;
    settings->show_magnifying = false;
    settings->enableAntiShake = false;
    settings->windows_style = 0;
}

inline QString storedOrder()
{
    return ORVIK::GLOBAL::CustomToolbar::ReadIni();
}

inline void storeOrder(const QString &order)
{
    ORVIK::GLOBAL::CustomToolbar::WriteIni(order);
}
