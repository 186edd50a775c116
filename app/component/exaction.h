#pragma once

#include <QAction>
#include <QString>

namespace ORVIK {
namespace GLOBAL {

// One command in the customisable tool bar's list. The QAction is always
// checkable: its check mark means "the command has a button on the bar".
// checkable says whether the button toggles; state is the button's toggle
// (for example grid shown). The icon path travels with the command but is
// not shown (buttons take their look from style sheets).
class ExAction : public QAction
{
    Q_OBJECT

public:
    ExAction(int id, const QString &icon, int checkable, const QString &text, bool state,
             QObject *parent = nullptr);
    ~ExAction() override;

    int id() const { return m_id; }
    QString icon() const { return m_icon; }
    int isCheckableButton() const { return m_checkable; }
    QString commandText() const { return m_text; }
    // -1 until the command is placed in the list; unique afterwards.
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    bool state() const { return m_state; }
    void setState(bool state) { m_state = state; }

private:
    int m_id;
    QString m_icon;
    int m_checkable;
    QString m_text;
    int m_position = -1;
    bool m_state;
};

} // namespace GLOBAL
} // namespace ORVIK
