/*
 * Shows messages through one shared QMessageBox that is set up afresh for each call. The
 * informationEx family goes through runShared, which fills the box and calls run; callers may also
 * use instance, prepare and run in that order. run either executes the box or, when a dialog
 * script is active, describes it to the script and returns the scripted button. The box sits in a
 * static holder that is emptied when the application object is destroyed.
 */
#include "exmessagebox.h"

#include "dialogseam.h"

#include <QApplication>
#include <QDebug>
#include <QLayout>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>

namespace ORVIK {
namespace GLOBAL {

namespace {

constexpr int kMinimumWidth = 400;
const QMargins kMargins(50, 20, 50, 20);
const QMargins kQuestionMargins(50, 20, 100, 20);

// A function-local static, so the holder exists before its first use by instance or releaseShared.
QSharedPointer<ExMessageBox> &sharedHolder()
{
    static QSharedPointer<ExMessageBox> holder;
    return holder;
}

// Runs from ~QApplication, while widgets may still be deleted.
void releaseShared() { sharedHolder().reset(); }

void setMargins(QMessageBox *box, const QMargins &margins)
{
    if (QLayout *layout = box->layout())
        layout->setContentsMargins(margins);
}

// Maps values outside the enum to NoIcon before any cast: 2 gives Warning, 7 gives NoIcon.
QMessageBox::Icon iconFromInt(int icon)
{
    switch (icon) {
    case QMessageBox::Information:
    case QMessageBox::Warning:
    case QMessageBox::Critical:
    case QMessageBox::Question:
        return QMessageBox::Icon(icon);
    default:
        return QMessageBox::NoIcon;
    }
}

int runShared(QMessageBox::Icon icon, const QString &title, const QString &text,
              QMessageBox::StandardButtons buttons, const QMargins &margins)
{
    ExMessageBox *box = ExMessageBox::instance().data();
    // There is no box without a QApplication; the caller then gets NoButton and nothing is shown.
    if (!box)
        return QMessageBox::NoButton;
    box->setWindowTitle(title);
    box->setIcon(icon);
    box->setText(text);
    setMargins(box, margins);
    // Replaces the whole button set, so buttons of the previous message do not linger.
    box->setStandardButtons(buttons);
    return ExMessageBox::run(box);
}

} // namespace

ExMessageBox::ExMessageBox(QWidget *parent)
    : QMessageBox(parent)
{
    setStyleSheet(QStringLiteral("font: 12pt \"微软雅黑\";"));
}

ExMessageBox::~ExMessageBox() = default;

QSharedPointer<ExMessageBox> &ExMessageBox::instance(QWidget *)
{
    static QMutex mutex;
    QSharedPointer<ExMessageBox> &holder = sharedHolder();
    if (holder.isNull()) {
        QMutexLocker lock(&mutex);
        // The cast fails for a plain QCoreApplication, under which widgets cannot exist. The
        // holder then stays null and the next call tries again.
        if (holder.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            holder.reset(new ExMessageBox(nullptr));
            // Static destruction would delete the widget after the application object is gone.
            // Registering at each creation also covers a box made for a second QApplication.
            qAddPostRoutine(releaseShared);
        }
    }
    return holder;
}

void ExMessageBox::prepare(QMessageBox *box, const QString &title, const QString &text, int icon)
{
    if (!box)
        return;
    // The switch below works on the mapped icon, so an unknown number leaves the buttons as they
    // were, just as 0 does.
    const QMessageBox::Icon kind = iconFromInt(icon);
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(kind);
    setMargins(box, kMargins);
    switch (kind) {
    case QMessageBox::Question:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case QMessageBox::Information:
    case QMessageBox::Warning:
    case QMessageBox::Critical:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    default:
        break;
    }
}

int ExMessageBox::run(QMessageBox *box)
{
    if (!box)
        return QMessageBox::NoButton;
    if (!UI::DialogSeam::script())
        return UI::DialogSeam::exec(box);
    // The script gets values read back from the box, so whatever prepare or runShared set is what
    // it sees. Without a default button the last argument is NoButton.
    const QMessageBox::StandardButton clicked = UI::DialogSeam::messageBox(
        box->parentWidget(), box->icon(), box->windowTitle(), box->text(),
        box->standardButtons(), box->standardButton(box->defaultButton()));
    // The box was never executed here, so its result is set by hand for callers that read result()
    // later.
    box->setResult(clicked);
    return clicked;
}

int ExMessageBox::informationEx(QWidget *, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    return runShared(QMessageBox::Information, title, text, buttons, kMargins);
}

int ExMessageBox::warningEx(QWidget *, const QString &title, const QString &text,
                            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    return runShared(QMessageBox::Warning, title, text, buttons, kMargins);
}

int ExMessageBox::criticalEx(QWidget *, const QString &title, const QString &text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    return runShared(QMessageBox::Critical, title, text, buttons, kMargins);
}

QMessageBox::StandardButton ExMessageBox::questionEx(QWidget *, const QString &title,
                                                     const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton)
{
    qDebug() << "margen" << kQuestionMargins;
    return QMessageBox::StandardButton(
        runShared(QMessageBox::Question, title, text, buttons, kQuestionMargins));
}

void ExMessageBox::resizeEvent(QResizeEvent *event)
{
    QMessageBox::resizeEvent(event);
    // Set again after each resize, because QMessageBox fixes its own size when it lays out its
    // content and would overwrite a minimum set once in the constructor.
    setMinimumWidth(kMinimumWidth);
}

} // namespace GLOBAL
} // namespace ORVIK
