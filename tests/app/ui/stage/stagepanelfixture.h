#pragma once

// Reading the XY and Z stage panels in tests.

#include <QCoreApplication>
#include <QLabel>
#include <QString>

namespace StagePanelFixture {

// The text of the panel's label of that object name.
template <class Panel>
QString text(const Panel &panel, const char *name)
{
    return panel.template findChild<QLabel *>(QLatin1String(name))->text();
}

// One poll of the panel's position thread, then its queued label updates.
template <class Panel>
void poll(Panel &panel)
{
    panel.positionThread()->pollOnce();
    QCoreApplication::processEvents();
}

} // namespace StagePanelFixture
