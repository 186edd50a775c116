/*
 * Simulates an objective turret whose panel buttons and switch end in the same two emit methods
 * that tests call directly. Each of these logs under the mutex of m_sim, releases it and only then
 * emits, because a slot may call back into the plug-in and std::mutex cannot be locked twice by
 * one thread. Panels are built on demand and held by QPointer, since their holder may delete them
 * first.
 */
#include "faketurret.h"

#include "scopelink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>

namespace {

void libraryAnchor() {}

} // namespace

using Lock = std::unique_lock<std::mutex>;

FakeTurret::FakeTurret()
    : m_sim(reinterpret_cast<const void *>(&libraryAnchor), QStringLiteral("faketurret.json"),
            QStringLiteral("FakeTurret"), {})
{
}

FakeTurret::~FakeTurret()
{
    {
        Lock lock(m_sim.mutex);
        m_sim.log("Destroyed");
    }
    // A panel already deleted elsewhere reads as null here, and deleting null does nothing.
    for (const QPointer<QWidget> &panel : qAsConst(m_panels))
        delete panel.data();
}

QStringList FakeTurret::callLog()
{
    Lock lock(m_sim.mutex);
    return m_sim.callLog();
}

QStringList FakeTurret::configProblems()
{
    Lock lock(m_sim.mutex);
    return m_sim.config().problems;
}

void FakeTurret::emitChangeObjective(int holeindex)
{
    {
        Lock lock(m_sim.mutex);
        m_sim.log("~ChangeObjective", {SimStage::arg(holeindex)});
    }
    // Set before the signal, so a directly connected slot already finds the new magnification.
    ScopeLink::setMagnification(ScopeLink::objectiveMagnification(holeindex));
    emit signalAgent.ChangeObjective(holeindex);
}

void FakeTurret::emitSetObjectiveEnable(bool enable)
{
    {
        Lock lock(m_sim.mutex);
        m_sim.log("~SetObjectiveEnable", {SimStage::arg(enable)});
    }
    emit signalAgent.SetObjectiveEnable(enable);
}

QMap<QString, QWidget *> FakeTurret::GetPanels()
{
    QStringList titles;
    {
        Lock lock(m_sim.mutex);
        m_sim.log("GetPanels");
        // When no simulated stage is offered the result is an empty map, but panels made earlier
        // stay in m_panels.
        titles = simStageOffered() ? m_sim.config().panels : QStringList();
    }
    // The list only grows, so index i keeps its panel from call to call.
    while (m_panels.size() < titles.size())
        m_panels.append(QPointer<QWidget>());
    QMap<QString, QWidget *> panels;
    for (int i = 0; i < titles.size(); ++i) {
        if (!m_panels.at(i))
            m_panels[i] = makePanel(titles.at(i));
        panels.insert(titles.at(i), m_panels.at(i).data());
    }
    return panels;
}

QString FakeTurret::GetName()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetName", {}, true);
    return m_sim.config().name;
}

QWidget *FakeTurret::makePanel(const QString &title)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("FakeTurretPanel"));
    panel->setWindowTitle(title);
    auto *layout = new QGridLayout(panel);
    for (int hole = 1; hole <= 6; ++hole) {
        auto *button = new QPushButton(QString::number(hole), panel);
        button->setObjectName(QStringLiteral("hole_%1").arg(hole));
        // Three buttons to a row: hole 5 gives row 4 / 3 = 1 and column 4 % 3 = 1.
        layout->addWidget(button, (hole - 1) / 3, (hole - 1) % 3);
        connect(button, &QPushButton::clicked, this, [this, hole] { emitChangeObjective(hole); });
    }
    auto *enable = new QCheckBox(tr("Turret control"), panel);
    enable->setObjectName(QStringLiteral("turret_enable"));
    // Checked before the connect below, so building a panel reports no change.
    enable->setChecked(true);
    layout->addWidget(enable, 2, 0, 1, 3);
    connect(enable, &QCheckBox::toggled, this, &FakeTurret::emitSetObjectiveEnable);
    return panel;
}
