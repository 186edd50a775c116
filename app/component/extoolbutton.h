#pragma once

#include <QPoint>
#include <QString>
#include <QToolButton>

class QMimeData;

namespace ORVIK {
namespace GLOBAL {

// The button of one command on the customisable tool bar. Dragging it (left
// button, past the start-drag distance) starts a drag of "toolbtn_id" with
// its position; the drop target moves or removes the command.
class ExToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ExToolButton(QWidget *parent = nullptr);
    ~ExToolButton() override;

    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    int commandId() const { return m_commandId; }
    // Stores the id and applies the style sheet of the cached theme.
    void setCommandId(int id);

    // Style 1 night, anything else day. A button whose picture cannot be
    // read shows its command's text instead.
    void SetWindowsStyle(int style);
    // The button style sheet of command id in a theme; empty for ids
    // without a button look.
    static QString styleSheetFor(int id, int style);

    // Registers the program's compiled-in icon set (the tool bar, camera dock
    // and play bar pictures). Safe to call more than once.
    static void initIconResources();
    // Gives button the look sheet when the first picture it names (the
    // normal state) can be read, with an empty text; otherwise no sheet and
    // fallbackText, so a missing or broken picture never leaves a blank
    // button. Returns whether the picture is shown.
    static bool applyLook(QToolButton *button, const QString &sheet, const QString &fallbackText);
    // The picture of the first url(...) in sheet; empty when it names none.
    static QString firstPicture(const QString &sheet);

    // The drag data of this button: "toolbtn_id" only. Owned by the caller.
    QMimeData *dragData() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int m_position = -1;
    QPoint m_pressPoint;
    int m_commandId = -1;
};

} // namespace GLOBAL
} // namespace ORVIK
