#pragma once

#include "viewermagnificationlabel.h"

#include <QColor>
#include <QFont>

class QMenu;

namespace ORVIK {
namespace UI {

// The objective label in the viewer's bottom-right corner:
// "Objective:<objective x zoom lens> X" from the settings cache, nothing
// while no objective is chosen. Its context menu lists the objectives of
// the calibration store by name; a double click picks the text colour.
// Child of the viewer. GUI thread.
class CMagnification : public ViewerMagnificationLabel
{
    Q_OBJECT

public:
    explicit CMagnification(QWidget *parent = nullptr);
    ~CMagnification() override;

    // The painted text (objective times zoom lens), empty without objective.
    static QString labelText();

    QSize sizeHint() const override;
    QSize placeholderSize() const override;
    double pointSize() const override { return m_pointSize; }
    void setFontPointSize(double size) override;
    void setMenuEnabled(bool enabled) override { m_menuEnabled = enabled; }
    bool isMenuEnabled() const { return m_menuEnabled; }
    QColor textColor() const { return m_color; }

    // The objective menu, one action per objective name in name order;
    // triggering one emits siganl_objchanged. Owned by the caller.
    QMenu *buildObjectiveMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QSize textSize(const QString &text) const;

    bool m_menuEnabled = true;
    QColor m_color = Qt::red;
    QFont m_font;
    double m_pointSize = 12.0;
};

} // namespace UI
} // namespace ORVIK
