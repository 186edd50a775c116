#pragma once

#include <QString>

#include <functional>

class QDialog;
class QDoubleValidator;
class QGridLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace ORVIK {
namespace UI {

// Building blocks and behaviour the XY and Z stage panels share. GUI thread.
namespace StagePanelParts {

// The panels' icons (":/new/icon_files/resource/hi_dpi/...").
void initResources();

// Names the panel (unless it has a name), gives it the panel style sheet and
// its vertical layout "verticalLayout".
QVBoxLayout *beginForm(QDialog *panel, const QString &defaultName);

// A named child of parent placed in the grid cell.
QLabel *addLabel(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column);
QLineEdit *addEntry(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column);
QPushButton *addButton(QWidget *parent, QGridLayout *grid, const QString &name, int row, int column);
// The status line "label_status" at the end of the panel's layout.
QLabel *addStatusLine(QDialog *panel, QVBoxLayout *layout);

// Two decimals, standard notation, min..max (micrometres).
QDoubleValidator *rangeValidator(QObject *parent, double min, double max);

// The entry as a target inside its validator's range, else false.
bool readTarget(const QLineEdit *entry, double *target);

// The hold timer of a panel (1 s); onTimeout is the panel's Ontimeout.
QTimer *newHoldTimer(QDialog *panel, std::function<void()> onTimeout);
// A press starts the hold timer (if the panel has one) and marks the button
// held; a release stops it and clears the mark (the panel stops the stage).
void startHold(QTimer *timer, bool *held);
void endHold(QTimer *timer, bool *held);

} // namespace StagePanelParts
} // namespace UI
} // namespace ORVIK
