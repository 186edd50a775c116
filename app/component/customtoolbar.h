#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QToolBar>

#include <functional>

class CameraToolbar;
class QDialog;
class QMenu;

namespace ORVIK {
namespace UI {
class PictureViewerToolbar;
} // namespace UI

namespace GLOBAL {

class CustomPanel;
class ExAction;
class ExToolButton;

// The main window's customisable tool bar. It is never shown itself: it owns
// the list of chosen commands (ExAction) and fills the target bar with their
// buttons, offers the bar's context menu (show or hide each command,
// "Customize Toolbar", "Reset Toolbar") and keeps the list in
// "./customconfig.ini", group "toolbar", key "order".
//
// Stored order: entries joined by ","; each "id:position:checked:state"
// (decimal). checked is the command's menu check mark (it has a button);
// state its toggle, always 0 for 2, 4 and 5 (recording and capture series
// never come back running). Positions are unique for the life of the object:
// every command put into the list takes the counter plus one, and the counter
// is never reset.
//
// Operations of other parts. A command reaches its outside operation in two
// ways, wired once per id by their owner:
// - the QAction registered for its id (setCommandAction): the camera tool
//   bar's capture, delayed and Z-stack actions (3, 4, 5), the viewer tool
//   bar's grid, cross, 1:1, fit, ruler, magnifier and full-screen actions
//   (6, 7, 9-13), the recording toggle (2). A checkable action is driven to
//   the click's value through trigger(), so its triggered(bool) carries it;
//   afterwards its check state is the outcome (whether a recording or series
//   runs: the owner unchecks it when the start failed). A non-checkable
//   action is triggered.
// - commandTriggered(id, checked), emitted at the same point for every id,
//   for operations of the UI manager (14 settings, 15-17 layouts, 18 ROI,
//   19 anti-shake).
// Commands 2, 4 and 5 read their outcome from the action only; without one
// they count as not started.
//
// GUI thread only.
class CustomToolbar : public QToolBar
{
    Q_OBJECT

public:
    // Makes the Scale command's dialog (parent: the main window); the pixel
    // length (image pixels) is read from it after it was accepted.
    using ScaleDialogFactory = std::function<QDialog *(QWidget *parent)>;
    using ScaleLengthReader = std::function<double(QDialog *dialog)>;

    // The program's one tool bar, created on first use with parent (the
    // program passes none); deleted when the application object goes.
    static CustomToolbar *instance(QWidget *parent = nullptr);

    // Takes the first top-level QMainWindow as the owner of the
    // customisation panel (a separate window).
    explicit CustomToolbar(QWidget *parent = nullptr);
    ~CustomToolbar() override;

    void setToolBar(QToolBar *bar);
    QToolBar *toolBar() const { return m_target; }
    void setCameraToolbar(::CameraToolbar *bar) { m_cameraToolbar = bar; }
    void setPictureViewerToolbar(UI::PictureViewerToolbar *bar) { m_viewerToolbar = bar; }
    ::CameraToolbar *cameraToolbar() const { return m_cameraToolbar; }
    UI::PictureViewerToolbar *pictureViewerToolbar() const { return m_viewerToolbar; }

    // Not owned; null removes. Ids outside 2-19 are ignored.
    void setCommandAction(int id, QAction *action);
    QAction *commandAction(int id) const;
    void setScaleDialog(ScaleDialogFactory make, ScaleLengthReader pixelLength);

    // The stored order, or the default set when reset is true or nothing is
    // stored; then rebuilds. Entries that are not four fields or whose id is
    // not 2-19 are skipped.
    void LoadToolbar(bool reset);
    // An unquoted value (read back as a list) is joined with ",".
    static QString ReadIni();
    static void WriteIni(const QString &order);

    // Appends a command of the panel. Only ids 2-19; icon, text and
    // checkable come from the command table, whatever the caller passes.
    void addCommand(int id, const QString &icon, const QString &text, bool checkable);
    // Takes the command of that position out of the list.
    void removeAction(int position);
    // Moves the command of position onto the button under point (target-bar
    // coordinates): to the right it lands after it, to the left before it.
    void updateDragAction(int position, const QPoint &point);

    // Every button of id.
    void setChecked(int id, bool checked);
    using QToolBar::setEnabled;
    void setEnabled(int id, bool enabled);
    // Every command of id in the list.
    void setActionState(int id, bool state);
    // States of 6, 7, 11, 12 and 19 from the cached view flags.
    void syncToggleStates();
    void SetWindowsStyle(int style);
    void onCapture();

    QList<ExAction *> commands() const { return m_commands; }
    // The context menu's entries in order: "Customize Toolbar", "Reset
    // Toolbar", then every command.
    QList<QAction *> contextMenuEntries() const;
    QMenu *contextMenu() const { return m_menu; }
    CustomPanel *panel() const;
    int positionCounter() const { return m_counter; }

    // The button of the command at position on the target bar, or null.
    ExToolButton *buttonAt(int position) const;
    // Buttons on the target bar, left to right.
    QList<ExToolButton *> buttons() const;

    // Button handlers, as a click of the button of id with checked.
    void runButtonHandler(int id, bool checked);

signals:
    void commandTriggered(int id, bool checked);
    // Recording command: the capture panel's record button is to show checked.
    void recordButtonCheckRequested(bool checked);
    // Scale command: the scale dialog was accepted with this length in
    // image pixels; the current viewer is to create its scale item.
    void scaleItemRequested(double pixelLength);
    // The buttons were made anew: the camera commands' enabled states are
    // to be set again.
    void commandButtonsRebuilt();
    // The order was stored after a change: the plug-in tool-bar widgets are
    // to be added again.
    void commandOrderStored();

private:
    ExAction *makeCommand(int id, bool state, bool onBar);
    void append(ExAction *command);
    void destroyCommands();
    void rebuildToolbar();
    void createButton(ExAction *command);
    void clearButtons();
    void showOrHideCommand(ExAction *command, bool checked);
    void updateStoredState(int id, bool state);
    QString buildOrder() const;
    bool runOperation(int id, bool checked);
    void runScaleDialog();
    ExAction *commandAtPosition(int position) const;

    QMenu *m_menu; // owned, no parent
    QList<ExAction *> m_commands; // owned, display order
    QPointer<QToolBar> m_target;
    QPointer<CustomPanel> m_panel; // owned by the main window when there is one
    int m_counter = 0;
    ::CameraToolbar *m_cameraToolbar = nullptr;
    UI::PictureViewerToolbar *m_viewerToolbar = nullptr;
    QHash<int, QPointer<QAction>> m_operations;
    ScaleDialogFactory m_makeScaleDialog;
    ScaleLengthReader m_scaleLength;
    QList<QMetaObject::Connection> m_rebuildConnections;
};

} // namespace GLOBAL
} // namespace ORVIK
