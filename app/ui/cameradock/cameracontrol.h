#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>

#include "cameradockpages.h"

class BlackBalance;
class CameraList;
class CameraParameter;
class CaptureAndRecord;
class Exposure;
class ExtendedProperties;
class Flip;
class CameraParameterFile;
class QJsonObject;
class ToolBox;
class WhiteBalance;
struct CameraDockHost;
struct CameraParameterSet;

// The camera control dock: a tool box of the camera pages (list, capture and
// record, exposure, white balance, black balance, flip, parameter sets,
// extended properties), which pages customconfig.ini shows ("UIDisplay/")
// and unfolds ("camera_basic/"), the pages' enabling as the live view starts
// and stops, and the three camera parameter files:
// - "cameraparameter" (the automatic set "gen" and the named sets),
// - "fluo_cameraparameter" (one set per fluorescence channel),
// - "<image path>.ocam" (the set and calibration of a saved image),
// the first two in the per-user data folder (userDataFile). Every camera call goes through CameraManager, which does nothing
// while no camera is open. The dock owns its pages; no page pointer is ever
// null. GUI thread only.
class CameraControl : public QMainWindow, public CameraDockPages
{
    Q_OBJECT

public:
    explicit CameraControl(QWidget *parent = nullptr);
    ~CameraControl() override;

    // The window around the dock (live view, camera tab, recorder); shared
    // with the pages. Unset hooks do nothing.
    void setHost(const CameraDockHost &host);
    const CameraDockHost &host() const;

    // "UIDisplay/<key>" of customconfig.ini; false when missing.
    bool ReadIni_UI(QString key);

    void OnCameraOpen();
    void ResetPanels();
    void UpdateCameraActions();

    void ShowCameraList();
    void ShowCaptureRecord();
    void ShowExposure();
    void ShowWhiteBalance();
    void ShowBlackBalance();
    void ShowFlip();
    void ShowCameraParameter();
    void ShowExtendedProperties();
    void HideCameraList();
    void HideCaptureRecord();
    void HideExposure();
    void HideWhiteBalance();
    void HideBlackBalance();
    void HideFlip();
    void HideCameraParameter();
    void HideExtendedProperties();
    void ExpandPage(QString key, bool expand);
    void SetWindowStyle(int style);

    void CollectCameraValues();

    // Parameter files.
    void LoadCameraparameter();
    void LoadCameraparameter(bool autoawb, double expose, int brightness, int gamma,
                             int TempTint, bool autoae, int gain, bool bflip, bool bmirror,
                             int preview_width, int preview_height, int stillcap_width,
                             int stillcap_height);
    void LoadCameraparameterFile(QString path);
    void SaveCameraparameter(QString path);
    void AutoSaveCameraparameter();

    // Camera list forwarders.
    void ResetCameraList();
    QList<QString> CameraNames() const;
    void OpenCamera(QString name);
    void EnableHDWifiCamera(bool enable);
    void EnablePloverWifiCamera(bool enable);
    void EnableCurlewWifiCamera(bool enable);

    // Capture and record page forwarders.
    bool OnRecordClicked(bool checked) override;
    void SetRecordChecked(bool checked);
    bool IsRecordChecked() const override;
    void ApplyResolutionText(QString text) override;
    void ApplyCaptureSizeText(QString text) override;

    bool IsAutoExposeChecked() const;
    void SetAutoExposeChecked(bool checked);
    bool IsWhiteBalanceActive() const;
    void SetAwbRectChecked(bool checked);

    // Key of the current fluorescence channel; empty until the plug-in relay
    // sets one.
    QString fluoChannel() const { return m_fluoChannel; }
    void setFluoChannel(const QString &channel) { m_fluoChannel = channel; }

    static QString cameraParameterPath();
    static QString fluoParameterPath();
    QString parameterFilePath() const override { return cameraParameterPath(); }

    ToolBox *toolBox() const { return toolBoxWidget; }
    CameraList *cameraListPage() const { return cameraList; }
    CaptureAndRecord *captureRecordPage() const override { return captureRecord; }
    Exposure *exposurePage() const override { return exposure; }
    WhiteBalance *whiteBalancePage() const override { return whiteBalance; }
    BlackBalance *blackBalancePage() const override { return blackBalance; }
    CameraParameter *cameraParameterPage() const { return cameraParameter; }
    Flip *flipPage() const override { return flipPageWidget; }
    ExtendedProperties *extendedPropertiesPage() const { return extendedProperties; }

signals:
    void cameraPreviewChanged(bool isPreview);
    void PlayEvent(bool enable);

public slots:
    void OnPlayEvent(bool enable);
    void onChangeFluoChannel(QString fluo);
    void OnCameraParameterChange();

private:
    void buildForm();
    void insertPage(int index);
    QWidget *pageWidget(int index) const;
    // The current values of the pages, the camera (WB_*) and the viewer.
    CameraParameterSet currentSet(bool withCameraWB, bool withCalibration) const;
    CameraParameterSet cachedSet() const;
    void applySet(const CameraParameterSet &set);
    // Writes root into file, telling the user about a backup or a failure
    // (quiet: the debug log only). True when written.
    bool writeFile(CameraParameterFile &file, const QJsonObject &root, bool quiet = false);
    void showError(const QString &text);
    void showOpenFailed();
    void tellBackup(const QString &path, const QString &backup);

    CameraList *cameraList = nullptr;
    CaptureAndRecord *captureRecord = nullptr;
    Exposure *exposure = nullptr;
    WhiteBalance *whiteBalance = nullptr;
    BlackBalance *blackBalance = nullptr;
    CameraParameter *cameraParameter = nullptr;
    Flip *flipPageWidget = nullptr;
    ToolBox *toolBoxWidget = nullptr;
    ExtendedProperties *extendedProperties = nullptr;
    bool autoawb = false;
    double expose = 0.0;
    int brightness = 0;
    int gamma = 0;
    int tempTint = 0;
    bool autoae = false;
    int gain = 0;
    bool bflip = false;
    bool bmirror = false;
    int previewWidth = 0;
    int previewHeight = 0;
    int stillcapWidth = 0;
    int stillcapHeight = 0;
    QString m_fluoChannel;
    std::shared_ptr<CameraDockHost> m_host;
};
