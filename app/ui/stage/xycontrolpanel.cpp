/*
 * Turns arrow clicks, held arrows and typed targets into calls on the shared XY host, and shows
 * where the stage is. The constructor builds the form first; if the device is open it then fills
 * the form from the host, creates the position thread and makes the hold timer. A quick click on
 * an arrow runs press, release and then one step, while a longer hold lets the timer start a
 * continuous move that the release stops. The held flags tell Ontimeout which arrow is down.
 * Positions and state texts come back from the thread as queued calls, so the labels change on the
 * GUI thread.
 */
#include "xycontrolpanel.h"

#include "electricxymanager.h"
#include "readxyscalethread.h"
#include "stagepanelparts_p.h"
#include "stagepanelstyle_p.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>

namespace ORVIK {
namespace UI {

using GLOBAL::ElectricXYManager;

using namespace StagePanelParts;

namespace {

// Passed as both arguments of SetSpeed, before single steps and held moves alike; the absolute
// moves set no speed here.
const double kPanelSpeed = 1000.0;
// Translation context for every text set in retranslateUi. It is part of the lookup key, so
// changing it loses the existing translations.
const char kContext[] = "ORVIK::UI::XYControlPanel";

} // namespace

XYControlPanel::XYControlPanel(QWidget *parent) : QDialog(parent)
{
    initResources();
    setupUi();
    const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
    // The form is already built here, so a disabled panel still has its widgets. readThread and
    // holdTimer stay null, which stopPolling and the destructor have to allow for.
    if (!host->IsOpen()) {
        setEnabled(false);
        return;
    }
    m_xTarget->clear();
    m_yTarget->clear();
    // Starts as the widest range, so a limit the host leaves unwritten does not restrict the
    // entries.
    double xMin = -DBL_MAX, xMax = DBL_MAX, yMin = -DBL_MAX, yMax = DBL_MAX;
    host->GetXLimits(&xMin, &xMax);
    host->GetYLimits(&yMin, &yMax);
    m_xTarget->setValidator(rangeValidator(this, xMin, xMax));
    m_yTarget->setValidator(rangeValidator(this, yMin, yMax));
    m_xStep->setValidator(rangeValidator(this, yMin, yMax));
    m_yStep->setValidator(rangeValidator(this, yMin, yMax));
    m_xStep->setText(QStringLiteral("1000"));
    m_yStep->setText(QStringLiteral("1000"));
    // The thread compares against what the labels show, so a first move
    // back to 0 is not missed.
    lastX = host->GetXPosition();
    lastY = host->GetYPosition();
    m_xPos->setText(StagePanelStyle::number(lastX));
    m_yPos->setText(StagePanelStyle::number(lastY));

    // Created after lastX and lastY are set, because from start() on they belong to the thread.
    // The object exists even when startsWithPanel() is false, so a test can call pollOnce() on it.
    readThread = new ReadXYScaleThread(this);
    if (ReadXYScaleThread::startsWithPanel())
        readThread->start();
    holdTimer = newHoldTimer(this, [this] { Ontimeout(); });
}

// The thread gets the panel as a plain pointer, not as its QObject parent, so it has to be deleted
// here. It must have ended by then: destroying a running QThread aborts the program, and a poll
// still at work would use a panel that is going away.
XYControlPanel::~XYControlPanel()
{
    stopPolling();
    delete readThread;
    readThread = nullptr;
}

// Blocks the caller for at most the rest of one sleep and one poll. The thread queues its results
// instead of waiting for the GUI thread, so joining from there does not deadlock on them. The stop
// flag is not cleared again, so polling ends for good.
void XYControlPanel::stopPolling()
{
    if (readThread)
        readThread->stopAndWait();
}

// The object names are part of the logic: retranslateUi finds the labels by them and
// connectSlotsByName ties the buttons to their slots. Renaming a widget here means renaming its
// lookup or slot too.
void XYControlPanel::setupUi()
{
    QVBoxLayout *verticalLayout = beginForm(this, QStringLiteral("ORVIK__UI__XYControlPanel"));
    resize(400, 300);
    setMinimumSize(380, 300);
    setMaximumSize(400, 360);
    verticalLayout->setSpacing(2);
    // Left and top become 2 and bottom 1, while the right margin keeps the value the layout
    // already had.
    const QMargins margins = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(2, 2, margins.right(), 1);

    auto *groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setMinimumHeight(130);
    groupBox->setMaximumHeight(140);
    auto *groupLayout = new QHBoxLayout(groupBox);
    auto *arrows = new QGridLayout;
    arrows->setObjectName(QStringLiteral("gridLayout_3"));
    // The four arrows form a cross in a 3 by 3 grid; the corners and the centre stay empty.
    m_up = addButton(groupBox, arrows, QStringLiteral("btn_up"), 0, 1);
    m_left = addButton(groupBox, arrows, QStringLiteral("btn_left"), 1, 0);
    m_right = addButton(groupBox, arrows, QStringLiteral("btn_right"), 1, 2);
    m_down = addButton(groupBox, arrows, QStringLiteral("btn_down"), 2, 1);
    const struct
    {
        QPushButton *button;
        const char *icon;
    } icons[] = {{m_up, "up"}, {m_left, "left"}, {m_right, "right"}, {m_down, "down"}};
    for (const auto &entry : icons) {
        entry.button->setIcon(QIcon(
            QStringLiteral(":/new/icon_files/resource/hi_dpi/xyctrl_icon/%1.png").arg(QLatin1String(entry.icon))));
        entry.button->setIconSize(QSize(30, 30));
        entry.button->setStyleSheet(QStringLiteral("QPushButton:hover{background-color: rgb(125, 125, 125);}"));
    }
    groupLayout->addLayout(arrows);
    auto *steps = new QGridLayout;
    steps->setObjectName(QStringLiteral("gridLayout_2"));
    addLabel(groupBox, steps, QStringLiteral("label_xstep"), 0, 0);
    m_xStep = addEntry(groupBox, steps, QStringLiteral("edt_xstep"), 0, 1);
    addLabel(groupBox, steps, QStringLiteral("label_xstep_unit"), 0, 2);
    addLabel(groupBox, steps, QStringLiteral("label_ystep"), 1, 0);
    m_yStep = addEntry(groupBox, steps, QStringLiteral("edt_ystep"), 1, 1);
    addLabel(groupBox, steps, QStringLiteral("label_ystep_unit"), 1, 2);
    groupLayout->addLayout(steps);
    verticalLayout->addWidget(groupBox);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    addLabel(this, grid, QStringLiteral("label_xmoveto"), 0, 0);
    m_xTarget = addEntry(this, grid, QStringLiteral("edt_xmovetoposition"), 0, 1);
    addLabel(this, grid, QStringLiteral("label_xmoveto_unit"), 0, 2);
    m_setX = addButton(this, grid, QStringLiteral("btn_setxpos"), 0, 3);
    addLabel(this, grid, QStringLiteral("label_ymoveto"), 1, 0);
    m_yTarget = addEntry(this, grid, QStringLiteral("edt_ymovetoposition"), 1, 1);
    addLabel(this, grid, QStringLiteral("label_ymoveto_unit"), 1, 2);
    m_setY = addButton(this, grid, QStringLiteral("btn_setypos"), 1, 3);
    addLabel(this, grid, QStringLiteral("label_xcur"), 2, 0);
    m_xPos = addLabel(this, grid, QStringLiteral("label_xpos"), 2, 1);
    addLabel(this, grid, QStringLiteral("label_xpos_unit"), 2, 2);
    m_stop = addButton(this, grid, QStringLiteral("btn_stop"), 2, 3);
    addLabel(this, grid, QStringLiteral("label_ycur"), 3, 0);
    m_yPos = addLabel(this, grid, QStringLiteral("label_ypos"), 3, 1);
    addLabel(this, grid, QStringLiteral("label_ypos_unit"), 3, 2);
    m_reset = addButton(this, grid, QStringLiteral("btn_reset"), 3, 3);
    verticalLayout->addLayout(grid);

    m_status = addStatusLine(this, verticalLayout);

    retranslateUi();
    // Must come after the widgets are created and named. The signal clicked of "btn_up", for
    // example, is connected to on_btn_up_clicked, so no explicit connect is needed.
    QMetaObject::connectSlotsByName(this);
}

void XYControlPanel::retranslateUi()
{
    auto tr = [](const char *text) { return QCoreApplication::translate(kContext, text); };
    // Searches nested children too, so labels inside the group box are found. The result is used
    // unchecked: a name that setupUi did not assign would be a null dereference.
    auto label = [this](const char *name) { return findChild<QLabel *>(QLatin1String(name)); };
    setWindowTitle(tr("Dialog"));
    label("label_xstep")->setText(tr("X Step\357\274\232"));
    label("label_ystep")->setText(tr("Y Step:"));
    for (const char *unit : {"label_xstep_unit", "label_ystep_unit", "label_xmoveto_unit",
                             "label_ymoveto_unit", "label_xpos_unit", "label_ypos_unit"})
        label(unit)->setText(tr("um"));
    label("label_xmoveto")->setText(tr("X Move to\357\274\232"));
    label("label_ymoveto")->setText(tr("Y Move to\357\274\232"));
    label("label_xcur")->setText(tr("X Cur Pos\357\274\232"));
    label("label_ycur")->setText(tr("Y Cur Pos\357\274\232"));
    m_setX->setText(tr("Set X Position"));
    m_setY->setText(tr("Set Y Position"));
    // Placeholders until the constructor writes the real position; they remain on a panel built
    // without an open device. Calling this again later would overwrite the live values and the
    // status.
    m_xPos->setText(tr("0.0"));
    m_yPos->setText(tr("0.0"));
    m_stop->setText(tr("Stop"));
    m_reset->setText(tr("Reset"));
    m_status->setText(tr("status"));
}

void XYControlPanel::showPosition(double x, double y)
{
    m_xPos->setText(StagePanelStyle::number(x));
    m_yPos->setText(StagePanelStyle::number(y));
}

void XYControlPanel::showStatus(const QString &text)
{
    m_status->setText(text);
}

// Moves nothing yet: it marks the arrow and starts the timer, and the motion begins in Ontimeout
// if the arrow is still down by then.
void XYControlPanel::press(bool *held)
{
    startHold(holdTimer, held);
}

// Qt emits released before clicked, so on a quick click this Stop goes out first and the step
// follows it. Swapping the two would cancel the step just started.
void XYControlPanel::release(bool *held)
{
    endHold(holdTimer, held);
    ElectricXYManager::instance()->Stop();
}

// Mode, step and speed are set before the jog, because a hold may have left the host in the mode
// Ontimeout uses. An empty or unreadable step entry becomes 0, as toFloat returns that on failure.
void XYControlPanel::stepX(int direction)
{
    const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
    host->SetMode(2, 2);
    host->SetXStep(m_xStep->text().toFloat());
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    host->JogX(direction);
    // Updates the label without waiting for a poll. lastX is left alone, since only the position
    // thread writes it once the panel is built.
    m_xPos->setText(StagePanelStyle::number(host->GetXPosition()));
}

void XYControlPanel::stepY(int direction)
{
    const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
    host->SetMode(2, 2);
    host->SetYStep(m_yStep->text().toFloat());
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    host->JogY(direction);
    m_yPos->setText(StagePanelStyle::number(host->GetYPosition()));
}

void XYControlPanel::on_btn_up_clicked()
{
    stepY(1);
}

void XYControlPanel::on_btn_down_clicked()
{
    stepY(2);
}

void XYControlPanel::on_btn_left_clicked()
{
    stepX(2);
}

void XYControlPanel::on_btn_right_clicked()
{
    stepX(1);
}

// Moves nothing when the entry is empty or outside the limits read in the constructor, because
// readTarget then returns false.
void XYControlPanel::on_btn_setxpos_clicked()
{
    double target = 0;
    if (readTarget(m_xTarget, &target))
        ElectricXYManager::instance()->MoveToX(target);
}

void XYControlPanel::on_btn_setypos_clicked()
{
    double target = 0;
    if (readTarget(m_yTarget, &target))
        ElectricXYManager::instance()->MoveToY(target);
}

void XYControlPanel::on_btn_stop_clicked()
{
    ElectricXYManager::instance()->Stop();
}

// The release() called here is the host's static one, not the panel's release(bool *), which ends
// a hold.
void XYControlPanel::on_btn_reset_clicked()
{
    // The new host is made here, on the GUI thread; the position thread only
    // ever takes the existing one.
    ElectricXYManager::release();
    ElectricXYManager::instance();
}

void XYControlPanel::on_btn_right_pressed()
{
    press(&rightHeld);
}

void XYControlPanel::on_btn_right_released()
{
    release(&rightHeld);
}

void XYControlPanel::on_btn_up_pressed()
{
    press(&upHeld);
}

void XYControlPanel::on_btn_up_released()
{
    release(&upHeld);
}

void XYControlPanel::on_btn_left_pressed()
{
    press(&leftHeld);
}

void XYControlPanel::on_btn_left_released()
{
    release(&leftHeld);
}

void XYControlPanel::on_btn_down_pressed()
{
    press(&downHeld);
}

void XYControlPanel::on_btn_down_released()
{
    release(&downHeld);
}

// Sets mode (1, 2) for the held move, where the single steps use (2, 2). Holding the right arrow,
// for example, sets rightHeld, the first tick calls JogX(1) and clears it, and letting go sends
// Stop.
void XYControlPanel::Ontimeout()
{
    const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
    host->SetMode(1, 2);
    host->SetSpeed(kPanelSpeed, kPanelSpeed);
    // Each held flag is cleared once its move started, so later ticks of the
    // same hold start nothing.
    if (rightHeld) {
        host->JogX(1);
        rightHeld = false;
    } else if (leftHeld) {
        host->JogX(2);
        leftHeld = false;
    }
    // Tested apart from X, so one tick can start a move on both axes. Within an axis the first
    // test wins: right over left, up over down.
    if (upHeld) {
        host->JogY(1);
        upHeld = false;
    } else if (downHeld) {
        host->JogY(2);
        downHeld = false;
    }
}

} // namespace UI
} // namespace ORVIK
