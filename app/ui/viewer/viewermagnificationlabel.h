#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace ORVIK {
namespace UI {

// The objective label in the viewer's bottom-right corner as the viewer uses
// it when it stamps the magnification into rendered images. sizeHint is the
// label's size at its current point size. Child of the viewer. GUI thread.
class ViewerMagnificationLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ViewerMagnificationLabel(QWidget *parent = nullptr) : QWidget(parent) {}
    ~ViewerMagnificationLabel() override = default;

    virtual double pointSize() const = 0;
    virtual void setFontPointSize(double size) = 0;
    // The label with "xxxx" in place of the number, 40 wider.
    virtual QSize placeholderSize() const = 0;
    // Whether the label offers its objective menu.
    virtual void setMenuEnabled(bool enabled) = 0;

signals:
    // The user chose an objective by name from the label's menu.
    void siganl_objchanged(QString name);
};

} // namespace UI
} // namespace ORVIK
