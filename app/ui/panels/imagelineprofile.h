#pragma once

#include <QString>
#include <QWidget>

namespace ORVIK {
namespace UI {

// The line-profile panel. Until its own work lands it only keeps the last
// overlay JSON and window style it was given.
class ImageLineProfile : public QWidget
{
    Q_OBJECT

public:
    explicit ImageLineProfile(QWidget *parent = nullptr);
    ~ImageLineProfile() override;

    void SetWindowsStyle(int style);
    QString lastOverlay() const { return m_overlay; }

public slots:
    void OnOverlayerChanged(QString json);

private:
    QString m_overlay;
    int m_style = 0;
};

} // namespace UI
} // namespace ORVIK
