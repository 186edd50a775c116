#pragma once

#include "measureproperty.h"

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ORVIK {
namespace UI {

class ObjectiveChangerPort;
class SystemsettingsForm;

// The program's settings dialog: six pages chosen from the list on its left
// (Camera, Measure Property, Measure Settings, Objective, UI Display,
// Other). It has no OK or Cancel: every control takes effect as it changes,
// into the SettingsManager cache and, for most controls, at once into the
// settings store. One instance lives as long as UIManager; between showings
// the controls stay as the user left them.
//
// It owns the measure display record (MeasureProperty): loaded from the
// user's "measureparameter" file when the dialog is built, written back when
// it is destroyed, handed out by GetMeasureProperty and broadcast by
// OnMeasureChange after every change.
//
// "UIDisplay/<page>" keys of customconfig.ini say whether the camera control
// dock shows a page (absent reads false; a missing group is created all
// true). Page keys: CameraList, CameraParameter, CaptureRecord, Exposure,
// ExtendedProperties, Flip, WhiteBalance, BlackBalance. GUI thread only.
class SystemsettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SystemsettingsDlg(QWidget *parent = nullptr);
    ~SystemsettingsDlg() override;

    GENERAL::MeasureProperty GetMeasureProperty() const { return m_measureProperty; }
    void LoadMeasureProperty();
    void SaveMeasureProperty();

    bool isSerialOpen() const;
    // Refreshes the custom-prefix field from the cached "camera/custom_prefixes".
    void UpdateCustomPrefix();

    // "UIDisplay/" + page of customconfig.ini, false when missing.
    bool ReadIni(const QString &page) const;
    void WriteIni(const QString &page, bool shown);
    // Appends the stored objectives in hole order (does not clear the list).
    void LoadObjectiveList();

    void SetCameraListChecked(bool checked);
    void SetCameraParameterChecked(bool checked);
    void SetCaptureRecordChecked(bool checked);
    void SetExposureChecked(bool checked);
    void SetExtendedPropertiesChecked(bool checked);
    void SetFlipChecked(bool checked);
    void SetWhiteBalanceChecked(bool checked);
    void SetBlackBalanceChecked(bool checked);

    // The construction steps in the order they ran.
    QStringList constructionSteps() const { return m_constructionSteps; }
    SystemsettingsForm *form() const { return m_form.get(); }

    // What the pages call outside the dialog; the defaults reach UIManager
    // and CameraManager. Tests replace them before building the dialog.
    struct Host
    {
        std::function<void()> updateGalleryPath;
        // 0 HD, 1 Plover, 2 Curlew.
        std::function<void(int camera, bool enable)> enableWifiCamera;
        std::function<void(QWidget *parent)> showPropertyDialog;
        std::function<void()> enableEnhanceMode;
        // Shows or hides a camera control page; does nothing without a panel.
        std::function<void(const QString &page, bool shown)> showCameraPage;
        std::function<void()> centralTabUpdate;
    };
    static Host defaultHost();
    // Used by dialogs built afterwards; an empty hook does nothing.
    static void setHost(const Host &host);
    // Test hook: opens the objective changer's port on a device path.
    bool openSerialDevice(const QString &path);
    QStringList serialPortNames() const;

signals:
    void ObjectiveChange(QString objname);
    void updateObjective();
    void updateZoomLens();
    void OnMeasureChange(ORVIK::GENERAL::MeasureProperty measureProperty);

public slots:
    void SendSeriesInfo(const QString &cmdstr);

    // Measure Property page.
    void OnLineTypeChange(int idx);
    void OnLineWidthChange(int val);
    void OnLineColorClick();
    void OnMeasureFontChange(const QFont &font);
    void OnMeasureFontSizeChange(int sz);
    void OnMeasureFontColorClick();
    void OnMeasureShowLabelCheck(bool checked);
    void OnMeasureUnitChange(int index);
    void OnKeepRatio(bool checked);
    void OnTransparentChanged(int value);
    void OnGridWidthChange(int val);
    void OnScaleBarWidthChange(int val);
    void on_cm_decimal_currentTextChanged(const QString &text);

    // Measure Settings page.
    void onMeasureKeep(bool checked);
    void onShowObjective(bool checked);
    void onShowParallelCenterline(bool checked);
    void onAutoSaveProperty(bool checked);
    void onEllipseMajorChanged(bool checked);
    void onEllipseMinorChanged(bool checked);
    void onEllipsePerimeterChanged(bool checked);
    void onEllipseAreaChanged(bool checked);
    void onRectangleWidChanged(bool checked);
    void onRectangleHeiChanged(bool checked);
    void onRectanglePerimeterChanged(bool checked);
    void onRectangleAreaChanged(bool checked);
    void onCircleRadiusChanged(bool checked);
    void onCircleDiameterChanged(bool checked);
    void onCirclePerimeterChanged(bool checked);
    void onCircleAreaChanged(bool checked);
    void onPolygonPerimeterChanged(bool checked);
    void onPolygonAreaChanged(bool checked);

    // Camera page.
    void onEnableAvocetLog(bool checked);
    void onAutoOpenCamera(bool checked);
    void onAutoSave(bool checked);
    void onClickGalleryPath();
    void onGalleryPathChanged(const QString &path);
    void onNameRulesChanged(int index);
    void onFileFormatChanged(int index);
    void onCustomPrefixesChanged(const QString &text);
    void onDrawOverlay(bool checked);
    void onEnableAutoSaveCameraParam(bool checked);
    void on_auto_save_pic_param_check_clicked(bool checked);
    void onAutoCleanData(bool checked);
    void onSliderValueChanged(int value);
    void onKeepInPreview(bool checked);
    void onBitrateChanged(int value);
    void onFpsChanged(int value);
    void OnHDWifiCamera(bool checked);
    void OnPloverWifiCamera(bool checked);
    void OnDunlinWifiCamera(bool checked);
    void onShowProperty();
    void OnShowProperty();
    void on_propertyBtn_clicked();

    // Objective page.
    void onAddObjective();
    void onRemoveObjective();
    void onImportCalibration();
    void on_btn_add_zoombody_clicked();
    void on_btn_remove_zoombody_clicked();
    void on_checkBoxZoomLens_clicked(bool checked);

    // UI Display and Other pages.
    void onHighBitdepth(bool checked);
    void onGray(bool checked);
    void on_cb_cameraList_stateChanged(int state);
    void on_cb_captureRecord_stateChanged(int state);
    void on_cb_exposure_stateChanged(int state);
    void on_cb_whiteBalance_stateChanged(int state);
    void on_cb_blackBalance_stateChanged(int state);
    void on_cb_cameraParameter_stateChanged(int state);
    void on_cb_extendedProperties_stateChanged(int state);
    void on_cb_flip_stateChanged(int state);
    void on_chx_enhance_mode_clicked(bool checked);
    void on_ckbTiff_stateChanged(int state);
    void on_ckbFolder_stateChanged(int state);
    void onPluginVal();

private:
    // Construction steps after the form object exists, in order.
    void setupForm();
    void setupMeasureDataBoxes();
    void hideTabBar();
    void connectNavigation();
    void setupCameraPageFirst();
    void setupObjectivePage();
    void setupSerialPort();
    void setupUiDisplayPage();
    void setupMeasurePropertyPage();
    void setupCameraPageSecond();
    void setupOtherPage();
    void finishPages();
    void step(const char *name) { m_constructionSteps.append(QLatin1String(name)); }

    void emitMeasureChange();
    // The colour dialog from black (alpha shown); false when cancelled.
    bool chooseColor(const QString &title, QColor *chosen);
    // Measure Settings: flag index into the page's table.
    void setMeasureFlag(int flag, bool checked);
    void connectPageControls();
    void loadZoomLensList();
    // The box's slot: shows or hides its camera page, then writes its key.
    void onPanelBox(int state);
    void setWifiCamera(int camera, bool checked);

    std::unique_ptr<SystemsettingsForm> m_form;
    std::unique_ptr<ObjectiveChangerPort> m_port;
    GENERAL::MeasureProperty m_measureProperty;
    QStringList m_constructionSteps;
};

} // namespace UI
} // namespace ORVIK
