/*
 * Lists the reported camera devices and opens, closes or removes them while keeping one row marked
 * as the opened one. Names come from CameraManager, pass the Wi-Fi settings filter and become row
 * texts, and a row's text is later the name handed to CameraManager::Open. Double click, the
 * menu's Open and OpenCamera all end in the double-click handler, which closes another row's
 * camera, opens the new one, starts the viewer and then playback. m_openedRow has to follow row
 * removals and rebuilds, and m_reopen lets the marked row be opened once more. Host hooks are
 * tested before each call because they may be unset.
 */
#include "cameralist.h"

#include "cameradockpages.h"
#include "cameradockhost.h"
#include "cameramanager.h"
#include "component/customtoolbar.h"
#include "component/exmessagebox.h"
#include "settingsmanager.h"

#include <QAction>
#include <QDebug>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::CustomToolbar;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// The customisable tool bar's camera commands: "Record", "Camera", "Camera
// Delay", "Camera Zstack", "AntiShake".
const int kCameraCommands[] = {2, 3, 4, 5, 19};

} // namespace

// These strings are both the text of a row and the key that isListed, rowOf and the click handlers
// compare exactly. They stay outside tr() so that matching does not depend on the interface
// language.
const QString CameraList::kPloverEntry = QStringLiteral("Orvik Plover Wi-Fi Camera");
const QString CameraList::kHDWifiEntry = QStringLiteral("Orvik HD Wi-Fi Camera");
const QString CameraList::kCurlewEntry = QStringLiteral("Curlew WiFi");
const QString CameraList::kVirtualEntry = QStringLiteral("VirtualCamera");

CameraList::CameraList(CameraDockPages *dock, QWidget *parent) : QWidget(parent), m_dock(dock)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CameraList"));
    resize(164, 103);
    setMaximumSize(16777215, 160);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_list->setStyleSheet(QStringLiteral("font: 10pt \"Yu Gothic UI\";\nborder-style:solid;"
                                         "border-width:0px;\nfont: 10pt \"微软雅黑\";"));
    layout->addWidget(m_list);
    // Connects the on_listWidget_... slots by object name, so the list must already exist as a
    // child named "listWidget". Renaming it or moving this call above its creation would leave
    // clicks and double clicks without a handler.
    QMetaObject::connectSlotsByName(this);

    // Replaces the 160 pixel height limit set above, so 100 is the limit in force.
    setMaximumHeight(100);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    fill(CameraManager::instance()->CameraList(), false);
    m_openedRow = -1;
    setCameraActionsEnabled(false);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &CameraList::ShowContextMenu);
}

CameraList::~CameraList() = default;

void CameraList::setHost(std::shared_ptr<const CameraDockHost> host)
{
    m_host = std::move(host);
}

// Reads the settings at call time, so a changed Wi-Fi key takes effect at the next fill. Names
// other than the three Wi-Fi entries pass.
bool CameraList::isListed(const QString &name)
{
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    if (name == kPloverEntry)
        return settings->enable_plover_wifi_camera;
    if (name == kHDWifiEntry)
        return settings->enable_hdWifi_camera;
    if (name == kCurlewEntry)
        return settings->enable_dunlincam_wifi_camera;
    return true;
}

// Appends to the list without clearing it; ResetCameraList clears first. With translateVirtual the
// row shows the translated text, and it is this shown text, not the device name, that rowOf
// compares.
void CameraList::fill(const QStringList &names, bool translateVirtual)
{
    for (const QString &name : names) {
        if (!isListed(name))
            continue;
        if (translateVirtual && name == kVirtualEntry)
            m_list->addItem(tr("VirtualCamera"));
        else
            m_list->addItem(name);
    }
}

// Returns the first match: with the same text in rows 1 and 3 the answer is 1. It is -1 when the
// text is not listed.
int CameraList::rowOf(const QString &text) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->text() == text)
            return row;
    }
    return -1;
}

// Rebuilds the list from the devices reported now and restores the selection by text, since row
// numbers may have shifted. If the remembered entry is gone or nothing was selected, m_openedRow
// stays -1.
void CameraList::ResetCameraList()
{
    m_openedRow = -1;
    // The text has to be copied before clear(), which deletes the items.
    const QString remembered = m_list->currentItem() ? m_list->currentItem()->text() : QString();
    const bool hadCurrent = m_list->currentItem() != nullptr;
    m_list->clear();
    m_deviceNames = CameraManager::instance()->CameraList();
    fill(m_deviceNames, true);
    if (!hadCurrent)
        return;
    const int row = rowOf(remembered);
    if (row >= 0) {
        m_list->setCurrentRow(row);
        m_openedRow = row;
        // The restored row counts as opened, so without this flag the double-click handler would
        // take its early return and the camera could not be started again after a refresh.
        m_reopen = true;
    }
}

void CameraList::setCameraActionsEnabled(bool enable)
{
    CustomToolbar *toolbar = CustomToolbar::instance();
    for (int id : kCameraCommands)
        toolbar->setEnabled(id, enable);
}

void CameraList::UpdateCameraActions()
{
    setCameraActionsEnabled(m_openedRow != -1);
}

void CameraList::StopAndReset()
{
    emit PlayEvent(false);
    ResetCameraList();
}

void CameraList::on_listWidget_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString text = item->text();
    const bool wifi = text == kPloverEntry || text == kHDWifiEntry || text == kCurlewEntry;
    // An empty name is passed for a row that is not a Wi-Fi entry, so an earlier Wi-Fi choice is
    // not repeated for it.
    CameraManager::instance()->SelectCamera(wifi ? text : QString());
}

// Opens the clicked device. The comparison uses the list's current row rather than the item's own
// row, so a caller in code must make the row current first, as OpenCamera does.
void CameraList::on_listWidget_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString name = item->text();
    const int current = m_list->currentRow();
    // Double-clicking the camera that is already open does nothing unless m_reopen asks for a
    // fresh start. With row 2 opened, row 2 returns here, while row 0 goes on to the closing
    // branch below.
    if (m_openedRow != -1 && m_openedRow == current && !m_reopen)
        return;
    m_reopen = false;

    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    if (m_openedRow != -1 && m_openedRow != current) {
        // Changing cameras would end a running recording, so the user is asked first. Any answer
        // but Yes leaves the old camera, its viewer and m_openedRow as they are.
        if (m_dock && m_dock->IsRecordChecked()) {
            if (ExMessageBox::questionEx(nullptr, tr("Record"),
                                         tr("Do you want Close current Record?"),
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::NoButton) != QMessageBox::Yes)
                return;
            m_dock->OnRecordClicked(false);
        }
        // The viewer is closed before the camera that feeds it; switchWifiEntry keeps the same
        // order.
        if (m_host && m_host->closeCameraViewer)
            m_host->closeCameraViewer();
        camera->Close();
    }

    if (!camera->Open(name)) {
        qDebug() << "open failed!!!";
        // Whatever this page had open is closed now; the row can be opened again.
        m_openedRow = -1;
        setCameraActionsEnabled(false);
        if (!camera->IsNull() && m_host && m_host->closeCameraTab)
            m_host->closeCameraTab();
        return;
    }
    qDebug() << "open new camera";
    // The viewer is started between Open and Play, so it is set up before playback is requested.
    if (m_host && m_host->startCameraViewer)
        m_host->startCameraViewer(name);
    camera->Play();
    if (name == kCurlewEntry)
        emit camera->signal_sendCameraExposeRange(camera->GetExposeRange());
    m_openedRow = m_list->currentRow();
    setCameraActionsEnabled(true);
    CustomToolbar::instance()->syncToggleStates();
    emit PlayEvent(true);
}

// Opens a listed camera by its shown text; an unknown name is ignored. Marking the row as opened
// with m_reopen set makes the handler skip both its early return and the branch that closes
// another row's camera, so it goes straight to Open.
void CameraList::OpenCamera(QString name)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    m_list->setCurrentRow(row);
    m_openedRow = row;
    m_reopen = true;
    on_listWidget_itemDoubleClicked(m_list->item(row));
}

// Builds the menu on first use and reuses it, retargeting the single open/close action at the row
// under point for each request.
QMenu *CameraList::prepareContextMenu(const QPoint &point)
{
    if (!m_menu) {
        m_menu = new QMenu(m_list);
        m_openClose = new QAction(tr("Close"), m_menu);
        m_refresh = new QAction(tr("refresh"), m_menu);
        connect(m_refresh, &QAction::triggered, this, &CameraList::ResetCameraList);
        m_menu->addAction(m_refresh);
    }
    // The lambdas connected below would otherwise pile up: after three requests one click would
    // run three handlers, two of them for old positions.
    disconnect(m_openClose, nullptr, nullptr, nullptr);

    QListWidgetItem *item = m_list->itemAt(point);
    const QString tabText = m_host && m_host->cameraTabText ? m_host->cameraTabText() : QString();
    // Close is offered when a device is running and the row's text equals the camera tab's text;
    // other rows get Open.
    const bool openCamera = CameraManager::instance()->GetDeviceStatus() != 0 && item &&
                            item->text() == tabText;
    if (openCamera) {
        m_openClose->setText(tr("Close"));
        // The point is captured by value because the handler runs after this method has returned.
        // The row is looked up again then, since the list may have been refreshed while the menu
        // was open.
        connect(m_openClose, &QAction::triggered, this, [this, point] {
            QListWidgetItem *now = m_list->itemAt(point);
            const QString text =
                m_host && m_host->cameraTabText ? m_host->cameraTabText() : QString();
            if (now && now->text() == text && m_host && m_host->closeCameraTab)
                m_host->closeCameraTab();
        });
    } else {
        m_openClose->setText(tr("Open"));
        connect(m_openClose, &QAction::triggered, this, [this, point] {
            if (QListWidgetItem *now = m_list->itemAt(point))
                on_listWidget_itemDoubleClicked(now);
        });
    }
    // The action joins the menu at the first request that hits a row, and the contains() test
    // keeps it from being added twice.
    if (item && !m_menu->actions().contains(m_openClose))
        m_menu->addAction(m_openClose);
    return m_menu;
}

void CameraList::ShowContextMenu(const QPoint &point)
{
    // popup() returns at once instead of waiting for a choice. The request point is in viewport
    // coordinates, hence the mapping through viewport().
    prepareContextMenu(point)->popup(m_list->viewport()->mapToGlobal(point));
}

// takeItem hands ownership to the caller, so the item is deleted here. With row 3 opened, taking
// row 1 moves the mark to 2; a mark on the taken row itself is left for the caller to reset.
void CameraList::takeRow(int row)
{
    delete m_list->takeItem(row);
    // Rows below move up one; the open camera keeps its mark.
    if (m_openedRow > row)
        --m_openedRow;
}

// Adds or removes one Wi-Fi entry. Enabling a listed entry and disabling an absent one change
// nothing, and an entry that is not open is removed without asking. If the user refuses to close
// an open one, the row stays and *cacheKey is set back to true so that the setting agrees with the
// list.
void CameraList::switchWifiEntry(const QString &entry, const QString &question, bool *cacheKey,
                                 bool enable)
{
    const int row = rowOf(entry);
    if (enable) {
        if (row < 0)
            m_list->addItem(entry);
        return;
    }
    if (row < 0)
        return;
    if (m_openedRow != row) {
        takeRow(row);
        return;
    }
    if (ExMessageBox::questionEx(this, tr("Close Camera"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        if (m_host && m_host->closeCameraViewer)
            m_host->closeCameraViewer();
        CameraManager::instance()->Close();
        takeRow(row);
        // takeRow leaves a mark on the removed row alone, so without this reset it would point at
        // the camera that moved up into its place.
        m_openedRow = -1;
    } else {
        *cacheKey = true;
    }
}

void CameraList::EnableHDWifiCamera(bool enable)
{
    // The shared pointer returned by instance() lives until the call ends, so the address of its
    // field stays valid while the question is on screen.
    switchWifiEntry(kHDWifiEntry, tr("Whether to Close The Orvik HD Wi-Fi Camera?"),
                    &SettingsManager::instance()->enable_hdWifi_camera, enable);
}

void CameraList::EnablePloverWifiCamera(bool enable)
{
    switchWifiEntry(kPloverEntry, tr("Whether to close the Orvik Plover Wi-Fi Camera?"),
                    &SettingsManager::instance()->enable_plover_wifi_camera, enable);
}

void CameraList::EnableCurlewWifiCamera(bool enable)
{
    switchWifiEntry(kCurlewEntry, tr("Whether to Close The Curlew WiFi Camera?"),
                    &SettingsManager::instance()->enable_dunlincam_wifi_camera, enable);
}
