#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ORVIK {
namespace UI {

// Modal dialog of the capture settings. Every change is written at once into
// the settings cache and, for most keys, into the registry store; there is no
// Ok step. The bit rate and frame rate go to the cache only (the store gets
// them when the cache saves all).
class CameraSettingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CameraSettingDialog(QWidget *parent = nullptr);
    ~CameraSettingDialog() override;

public slots:
    void onAutoSave(bool checked);
    void onNameRulesChanged(int index);
    void onFileFormatChanged(int index);
    void onDrawOverlay(bool checked);
    void onEnableAutoSaveCameraParam(bool check);
    void onBitrateChanged(int value);
    void onFpsChanged(int value);
    void onGray(bool checked);
    void onHighBitdepth(bool checked);
    void onShowProperty();

private:
    void buildForm();

    QCheckBox *m_autoSave = nullptr;
    QWidget *m_saveRules = nullptr;
    QComboBox *m_nameRules = nullptr;
    QComboBox *m_fileFormat = nullptr;
    QCheckBox *m_drawOverlay = nullptr;
    QCheckBox *m_autoSaveParam = nullptr;
    QSpinBox *m_bitrate = nullptr;
    QSpinBox *m_fps = nullptr;
    QPushButton *m_propertyButton = nullptr;
    QCheckBox *m_gray = nullptr;
    QCheckBox *m_highBitdepth = nullptr;
};

} // namespace UI
} // namespace ORVIK
