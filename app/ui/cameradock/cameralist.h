#pragma once

#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <memory>

class CameraDockPages;
class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
struct CameraDockHost;

// The "Camera List" page of the camera control dock: the devices the camera
// plug-ins report. A double click opens a device and starts its live view, a
// click selects a Wi-Fi camera for its settings, the context menu refreshes
// the list or opens or closes an entry. The three Wi-Fi entries show only
// while their settings allow them. Names compare exactly. GUI thread only.
class CameraList : public QWidget
{
    Q_OBJECT

public:
    // dock: asked whether its capture page records (may be null).
    explicit CameraList(CameraDockPages *dock = nullptr, QWidget *parent = nullptr);
    ~CameraList() override;

    void setHost(std::shared_ptr<const CameraDockHost> host);

    void OpenCamera(QString name);
    // The device names of the last ResetCameraList, before filtering.
    QStringList CameraNames() const { return m_deviceNames; }
    void EnableHDWifiCamera(bool enable);
    void EnablePloverWifiCamera(bool enable);
    void EnableCurlewWifiCamera(bool enable);
    void UpdateCameraActions();
    // PlayEvent(false), then ResetCameraList.
    void StopAndReset();

    // Row of the camera opened from this page; -1 when none.
    int openedRow() const { return m_openedRow; }
    bool isReopenSet() const { return m_reopen; }
    QListWidget *listWidget() const { return m_list; }

    // The context menu for a request at point (list coordinates), without
    // showing it; ShowContextMenu also pops it up.
    QMenu *prepareContextMenu(const QPoint &point);
    QAction *openCloseAction() const { return m_openClose; }
    QAction *refreshAction() const { return m_refresh; }

    static const QString kPloverEntry;
    static const QString kHDWifiEntry;
    static const QString kCurlewEntry;
    static const QString kVirtualEntry;

signals:
    void PlayEvent(bool enable);

public slots:
    void ResetCameraList();
    void ShowContextMenu(const QPoint &point);
    void on_listWidget_itemClicked(QListWidgetItem *item);
    void on_listWidget_itemDoubleClicked(QListWidgetItem *item);

private:
    // Whether name may be listed now (the Wi-Fi entries follow their keys).
    static bool isListed(const QString &name);
    void fill(const QStringList &names, bool translateVirtual);
    int rowOf(const QString &text) const;
    void setCameraActionsEnabled(bool enable);
    void switchWifiEntry(const QString &entry, const QString &question, bool *cacheKey,
                         bool enable);
    void takeRow(int row);

    QListWidget *m_list = nullptr;
    int m_openedRow = -1;
    bool m_reopen = false;
    QMenu *m_menu = nullptr;
    QAction *m_openClose = nullptr;
    QAction *m_refresh = nullptr;
    QStringList m_deviceNames;
    CameraDockPages *m_dock;
    std::shared_ptr<const CameraDockHost> m_host;
};
