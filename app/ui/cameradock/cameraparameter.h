#pragma once

#include <QWidget>

class CameraDockPages;
class QComboBox;
class QJsonObject;
class QPushButton;

// The "Camera Parameter" page of the camera control dock: named camera
// parameter sets in "cameraparameter" of the per-user data folder, every top-level key but "gen" being one set. Save stores
// the current values under a name, Load applies a set to the camera and the
// dock's pages, Delete removes one, Default puts camera and pages back to
// factory values. The list is refilled after each save and delete. Enabled
// only by the dock. GUI thread only.
class CameraParameter : public QWidget
{
    Q_OBJECT

public:
    // dock: the pages a set is taken from and applied to; must outlive the page.
    explicit CameraParameter(CameraDockPages *dock, QWidget *parent = nullptr);
    ~CameraParameter() override;

    void ReloadList();
    QComboBox *setList() const { return m_list; }

public slots:
    void OnSaveRem();
    void OnLoadRem();
    void OnDeleteRem();
    void OnDefaultRem();

private:
    void buildForm();
    void fillList(const QJsonObject &root);
    void showOpenFailed();

    CameraDockPages *m_dock;
    QComboBox *m_list = nullptr;
    QPushButton *m_default = nullptr;
    QPushButton *m_load = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_save = nullptr;
};
