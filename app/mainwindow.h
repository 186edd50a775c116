#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class Ui_MainWindow;
class WatchUSB;

// The program's main window: builds its form, makes the singleton hosts in
// their order, hands its form objects to UIManager for the assembly, follows
// USB hot-plug, tears viewer tabs off and docks them back, routes keys and
// tool-button drops, and shuts everything down in order when it closes.
// GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    Ui_MainWindow *form() const { return ui; }
    WatchUSB *watchUsb() const { return watch_usb; }
    QStringList cameraNames() const { return camera_names; }

    // Whether a USB arrival (in) or removal resets the camera list, given
    // the open camera's plug-in name (empty: no camera open).
    static bool usbEventResetsCameraList(bool in, bool cameraOpen, const QString &pluginName);

public slots:
    void reboot();
    void OnSave();
    void OnSaveAs();
    void OnDefaultLayout();
    void OnSimpleLayout();
    void OnMeasureLayout();
    void OnSaveLayout();
    void OnLoadLayout();
    void setMyCurrentIndex(int index);
    void updateCurrentIndex();
    void OnImportCalibration(bool checked);
    void OnExportCalibration(bool checked);
    void reFreshCameralist();
    void slot_tabBarDoubleClicked();
    void slot_tabDrag(int index, QPoint point);
    void on_actionUndo_triggered();
    void on_actionRedo_triggered();
    void OnFullScreen(bool enable);
    void OnViewtabChange(int idx);
    void OnNightStyle();
    void OnDayStyle();
    void OnAbout();
    void OnOpen();
    void on_actionRestore_triggered();
    void OnLanguageChinese();
    void OnLanguageEnglish();
    void on_action_settings_triggered();
    void OnImageSelected(QImage img, QString name);
    void OnExportMeasure();
    void OnPlayMedia();
    void OnBroadcast(bool enable);
    void OnSeeTheHelp();
    void OnExportReport();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void onUsbDeviceIn();
    void onUsbDeviceOut();
    void currentTabChanged(int index);
    void removeToolButton(int id);
    // With unsaved captured stills, asks once: save them all, discard them,
    // or cancel. False when the window is to stay open (cancel, or a still
    // that could not be saved).
    bool settleUnsavedCaptures();

    Ui_MainWindow *ui = nullptr; // owned
    WatchUSB *watch_usb = nullptr; // owned, no Qt parent
    QStringList camera_names;
    bool m_closed = false;
};
