/*
 * Shared building blocks for stage panels: resource set-up, a styled form with named labels,
 * entries and buttons, checked reading of a target value, and press-and-hold timing. Widgets are
 * parented to the caller's widget, which deletes them. For holding, newHoldTimer comes first, then
 * startHold and endHold work on the same timer and flag.
 */
#include "stagepanelparts_p.h"

#include "stagepanelstyle_p.h"

#include <QDialog>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Q_INIT_RESOURCE may not stand inside a namespace.
static void initStagePanelResources()
{
    // Registers the compiled-in resources explicitly, which Qt requires when they are linked from
    // a static library.
    Q_INIT_RESOURCE(stagepanels);
}

namespace ORVIK {
namespace UI {
namespace StagePanelParts {

namespace {

const int kHoldMs = 1000;

// The object name makes the widget reachable by findChild and by style sheet selectors.
template <class Widget>
Widget *place(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(name);
    grid->addWidget(widget, row, column);
    return widget;
}

} // namespace

void initResources()
{
    initStagePanelResources();
}

QVBoxLayout *beginForm(QDialog *panel, const QString &defaultName)
{
    if (panel->objectName().isEmpty())
        panel->setObjectName(defaultName);
    panel->setStyleSheet(StagePanelStyle::styleSheet());
    auto *layout = new QVBoxLayout(panel);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    return layout;
}

QLabel *addLabel(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column)
{
    return place<QLabel>(parent, grid, name, row, column);
}

QLineEdit *addEntry(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column)
{
    QLineEdit *entry = place<QLineEdit>(parent, grid, name, row, column);
    StagePanelStyle::styleEntry(entry);
    return entry;
}

QPushButton *addButton(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column)
{
    return place<QPushButton>(parent, grid, name, row, column);
}

QLabel *addStatusLine(QDialog *panel, QVBoxLayout *layout)
{
    auto *status = new QLabel(panel);
    status->setObjectName(QStringLiteral("label_status"));
    layout->addWidget(status);
    return status;
}

QDoubleValidator *rangeValidator(QObject *parent, double min, double max)
{
    auto *validator = new QDoubleValidator(min, max, 2, parent);
    // Refuses exponent input such as 1e3, which the default notation would allow.
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

bool readTarget(const QLineEdit *entry, double *target)
{
    bool ok = false;
    const double value = entry->text().trimmed().toDouble(&ok);
    if (!ok)
        return false;
    // Without a double validator, any number that parses is accepted.
    if (const auto *validator = qobject_cast<const QDoubleValidator *>(entry->validator())) {
        // Negated so that a NaN, for which both comparisons are false, is refused.
        if (!(value >= validator->bottom() && value <= validator->top()))
            return false;
    }
    *target = value;
    return true;
}

QTimer *newHoldTimer(QDialog *panel, std::function<void()> onTimeout)
{
    auto *timer = new QTimer(panel);
    // With the panel as context, the callback is dropped when the panel is destroyed.
    QObject::connect(timer, &QTimer::timeout, panel, std::move(onTimeout));
    return timer;
}

void startHold(QTimer *timer, bool *held)
{
    // The timer is not single-shot: it fires every 1000 ms until stopped, and starting it again
    // restarts the wait. The flag is set even without a timer.
    if (timer)
        timer->start(kHoldMs);
    *held = true;
}

void endHold(QTimer *timer, bool *held)
{
    if (timer)
        timer->stop();
    *held = false;
}

} // namespace StagePanelParts
} // namespace UI
} // namespace ORVIK
