#pragma once

#include <QDialog>
#include <QString>

namespace ORVIK {
namespace UI {

// The system settings dialog (Ctrl+O). Until its pages land it keeps only
// the camera-page switches: each "UIDisplay/<page>" key of
// ./customconfig.ini says whether the camera control dock shows that page
// (absent reads true). Page keys: CameraList, CameraParameter,
// CaptureRecord, Exposure, ExtendedProperties, Flip, WhiteBalance,
// BlackBalance.
class SystemsettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SystemsettingsDlg(QWidget *parent = nullptr);
    ~SystemsettingsDlg() override;

    void SendSeriesInfo(const QString &command);
    bool isSerialOpen() const { return false; }
    void UpdateCustomPrefix(const QString &prefixes);
    QString customPrefix() const { return m_customPrefix; }

    // "UIDisplay/" + page of ./customconfig.ini.
    bool ReadIni(const QString &page) const;

    void SetCameraListChecked(bool checked);
    void SetCameraParameterChecked(bool checked);
    void SetCaptureRecordChecked(bool checked);
    void SetExposureChecked(bool checked);
    void SetExtendedPropertiesChecked(bool checked);
    void SetFlipChecked(bool checked);
    void SetWhiteBalanceChecked(bool checked);
    void SetBlackBalanceChecked(bool checked);

signals:
    void ObjectiveChange(QString objname);
    void updateObjective();
    void updateZoomLens();

private:
    void setPageShown(const QString &page, bool shown);

    QString m_customPrefix;
};

} // namespace UI
} // namespace ORVIK
