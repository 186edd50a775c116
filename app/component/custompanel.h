#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace ORVIK {
namespace GLOBAL {

class ExListWidget;

// The tool bar's customisation panel: command groups on the left, the
// commands of the chosen group on the right. A double-click on a command, or
// dragging it onto the tool bar, adds its button. Item roles: 256 icon path
// (QString), 257 display text (QString), 258 command id (int), 259 checkable
// (bool).
class CustomPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CustomPanel(QWidget *parent = nullptr);
    ~CustomPanel() override;

    static QListWidgetItem *createCommandItem(int id);
    // The command ids of a group ("camera", "view", "file", "layout"),
    // untranslated name; empty for another name.
    static QList<int> groupCommands(const QString &type);

    QListWidget *typeList() const { return m_types; }
    ExListWidget *commandList() const { return m_commands; }

    // Shows the panel centred over its owner window (the first time; later
    // where the user left it), raised and active.
    void showOverOwner();

signals:
    void SignalAddAction(int type, QString icon, QString text, bool checkable);

public slots:
    void onListTypeItemClicked(QListWidgetItem *item);
    void onCommandTypeItemDoubleClicked(QListWidgetItem *item);

protected:
    // Escape closes the panel, as it closes a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QListWidget *m_types;
    ExListWidget *m_commands;
    QLabel *m_hint;
    QLabel *m_hint2;
    bool m_placed = false;
};

} // namespace GLOBAL
} // namespace ORVIK
