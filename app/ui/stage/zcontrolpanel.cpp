/*
 * Drives the motorised Z axis from two direction buttons, a step entry and an absolute target, and
 * shows its position. The constructor builds the form, then reads limits and position from the
 * shared Z host and creates the position thread and hold timer, unless the device is closed.
 * Pressing a direction button marks it held and starts the timer; if the timer fires first,
 * Ontimeout starts a continuous move, and the release stops it. The clicked slot then makes one
 * step with the entered size. Results of the position thread arrive through showPosition and
 * showStatus.
 */
#include "zcontrolpanel.h"

#include "electriczmanager.h"
#include "readzscalethread.h"
#include "stagepanelparts_p.h"
#include "stagepanelstyle_p.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cfloat>

namespace ORVIK {
namespace UI {

using GLOBAL::ElectricZManager;

using namespace StagePanelParts;

namespace {

// Used for both SetSpeed arguments, in the step slots as well as in Ontimeout.
const double kPanelSpeed = 1000.0;
const char kContext[] = "ORVIK::UI::ZControlPanel";

QIcon pressIcon(const QString &normal, const QString &pressed)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(pressed, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

} // namespace

ZControlPanel::ZControlPanel(QWidget *parent) : QDialog(parent)
{
    initResources();
    setupUi();
    const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
    // The early return leaves the thread and timer null, and the disabled form takes no clicks
    // that would need them.
    if (!host->IsOpen()) {
        setEnabled(false);
        return;
    }
    // Wide open at first, so the entries stay unrestricted on a side for which the host writes no
    // limit.
    double min = -DBL_MAX, max = DBL_MAX;
    host->GetLimits(&min, &max);
    for (QLineEdit *entry : {m_target, m_step})
        entry->setValidator(rangeValidator(this, min, max));
    m_step->setText(QStringLiteral("1000"));
    // The thread compares against what the label shows, so a first move
    // back to 0 is not missed.
    lastZ = host->GetPosition();
    m_position->setText(StagePanelStyle::number(lastZ));

    // From here on lastZ belongs to the thread, so it has to be filled in before this point. The
    // thread object is made even if it is not started.
    readThread = new ReadZScaleThread(this);
    if (ReadZScaleThread::startsWithPanel())
        readThread->start();
    holdTimer = newHoldTimer(this, [this] { Ontimeout(); });
}

// Joins first, then deletes: the thread holds a bare pointer to this panel and is not a QObject
// child of it, so nothing else frees it.
ZControlPanel::~ZControlPanel()
{
    stopPolling();
    delete readThread;
    readThread = nullptr;
}

// Does nothing on a panel built without an open device. A second call returns at once, because the
// thread has already finished.
void ZControlPanel::stopPolling()
{
    if (readThread)
        readThread->stopAndWait();
}

void ZControlPanel::setupUi()
{
    QVBoxLayout *verticalLayout = beginForm(this, QStringLiteral("ORVIK__UI__ZControlPanel"));
    resize(400, 250);
    setMinimumHeight(250);
    setMaximumHeight(260);

    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    auto *buttons = new QVBoxLayout;
    buttons->setObjectName(QStringLiteral("verticalLayout_2"));
    m_forward = new QPushButton(this);
    m_forward->setObjectName(QStringLiteral("btn_forward"));
    m_forward->setIcon(pressIcon(QStringLiteral(":/new/icon_files/resource/hi_dpi/zctrl_icon/forward.png"),
                                 QStringLiteral(":/new/icon_files/resource/hi_dpi/zctrl_icon/forward-press.png")));
    m_reverse = new QPushButton(this);
    m_reverse->setObjectName(QStringLiteral("btn_reverse"));
    m_reverse->setIcon(pressIcon(QStringLiteral(":/new/icon_files/resource/hi_dpi/zctrl_icon/reverse.png"),
                                 QStringLiteral(":/new/icon_files/resource/hi_dpi/zctrl_icon/reverse-press.png")));
    for (QPushButton *button : {m_forward, m_reverse}) {
        button->setIconSize(QSize(30, 30));
        buttons->addWidget(button);
    }
    top->addLayout(buttons);
    auto *stepLabel = new QLabel(this);
    stepLabel->setObjectName(QStringLiteral("label_zstep"));
    top->addWidget(stepLabel);
    m_step = new QLineEdit(this);
    m_step->setObjectName(QStringLiteral("edt_zstep"));
    StagePanelStyle::styleEntry(m_step);
    top->addWidget(m_step);
    auto *stepUnit = new QLabel(this);
    stepUnit->setObjectName(QStringLiteral("label_zstep_unit"));
    top->addWidget(stepUnit);
    verticalLayout->addLayout(top);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    addLabel(this, grid, QStringLiteral("label_moveto"), 0, 0);
    m_target = addEntry(this, grid, QStringLiteral("edt_movetoposition"), 0, 1);
    addLabel(this, grid, QStringLiteral("label_moveto_unit"), 0, 2);
    m_moveTo = addButton(this, grid, QStringLiteral("btn_zmovetoposition"), 0, 3);
    addLabel(this, grid, QStringLiteral("label_cur"), 1, 0);
    m_position = addLabel(this, grid, QStringLiteral("label_zpos"), 1, 1);
    addLabel(this, grid, QStringLiteral("label_zpos_unit"), 1, 2);
    // The capital S matters: name matching is case-sensitive and the slot is on_btn_Stop_clicked.
    m_stop = addButton(this, grid, QStringLiteral("btn_Stop"), 1, 3);
    verticalLayout->addLayout(grid);

    m_status = addStatusLine(this, verticalLayout);

    // The texts are set through findChild and the slots are connected by name, so both calls need
    // the finished, named widgets.
    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void ZControlPanel::retranslateUi()
{
    // Hides QObject::tr inside this function, so the texts are looked up under kContext.
    auto tr = [](const char *text) { return QCoreApplication::translate(kContext, text); };
    auto label = [this](const char *name) { return findChild<QLabel *>(QLatin1String(name)); };
    setWindowTitle(tr("Dialog"));
    label("label_zstep")->setText(tr("Z Step:"));
    for (const char *unit : {"label_zstep_unit", "label_moveto_unit", "label_zpos_unit"})
        label(unit)->setText(tr("um"));
    label("label_moveto")->setText(tr("Move to:"));
    label("label_cur")->setText(tr("Cur Pos:"));
    m_moveTo->setText(tr("Set Z Position"));
    // Stands in until the constructor or a poll supplies a position; a later call of this method
    // would reset the label to it.
    m_position->setText(tr("0.0"));
    m_stop->setText(tr("Stop"));
    m_status->setText(tr("Status"));
}

void ZControlPanel::showPosition(double z)
{
    m_position->setText(StagePanelStyle::number(z));
}

void ZControlPanel::showStatus(const QString &text)
{
    m_status->setText(text);
}

// Only arms the hold. A button let go before the timer fires has its mark cleared in release, so
// no continuous move starts.
void ZControlPanel::press(bool *held)
{
    startHold(holdTimer, held);
}

// Sends Stop even after a quick click that started no continuous move. This is harmless to the
// step, because clicked is emitted after released.
void ZControlPanel::release(bool *held)
{
    endHold(holdTimer, held);
    ElectricZManager::instance()->Stop();
}

void ZControlPanel::on_btn_Stop_clicked()
{
    ElectricZManager::instance()->Stop();
}

// Sets mode (2, 2) again for each step, since a hold leaves the host in mode (1, 2). With the
// initial entry of 1000, one click asks for a step of 1000 um in direction 1.
void ZControlPanel::on_btn_forward_clicked()
{
    const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
    host->SetMode(2, 2);
    host->SetStep(m_step->text().toFloat());
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    host->Step(1);
    m_position->setText(StagePanelStyle::number(host->GetPosition()));
}

void ZControlPanel::on_btn_forward_pressed()
{
    qDebug("on_btn_forward_pressed.............");
    press(&forwardHeld);
}

void ZControlPanel::on_btn_forward_released()
{
    release(&forwardHeld);
}

// Mode, step size and speed are all in place before Step(2). The label is not refreshed here; the
// new position reaches it through the position thread.
void ZControlPanel::on_btn_reverse_clicked()
{
    const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
    host->SetStep(m_step->text().toFloat());
    host->SetMode(2, 2);
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    host->Step(2);
}

void ZControlPanel::on_btn_reverse_pressed()
{
    press(&reverseHeld);
}

void ZControlPanel::on_btn_reverse_released()
{
    release(&reverseHeld);
}

// An entry that readTarget rejects, such as an empty one, leaves the stage where it is.
void ZControlPanel::on_btn_zmovetoposition_clicked()
{
    double target = 0;
    if (readTarget(m_target, &target))
        ElectricZManager::instance()->MoveTo(target);
}

// Clearing the flag after Step makes one hold start one move, however often the timer ticks. The
// move then runs until release sends Stop. If both flags were set, forward would win and reverse
// would wait for the next tick.
void ZControlPanel::Ontimeout()
{
    const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
    host->SetMode(1, 2);
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    if (forwardHeld) {
        host->Step(1);
        forwardHeld = false;
        qDebug("zismoving.............");
    } else if (reverseHeld) {
        host->Step(2);
        reverseHeld = false;
    }
}

} // namespace UI
} // namespace ORVIK
