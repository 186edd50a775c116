// The Camera, Objective, UI Display and Other pages of SystemsettingsDlg.
#include "systemsettingsdlg.h"

#include "calibrationmanager.h"
#include "cameramanager.h"
#include "component/checkbox.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "createobjectivedlg.h"
#include "settingsmanager.h"
#include "systemsettingsform.h"
#include "uimanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>

namespace ORVIK {
namespace UI {

namespace {

using GLOBAL::CameraManager;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

// Item data role that holds the bare objective or lens name. The visible row text also carries
// translated words and numbers, so removal reads the JSON key from this role and does not parse
// the text.
constexpr int kNameRole = Qt::UserRole + 1;

// Stores one value at once through a short-lived QSettings. The default constructor takes the
// organization and application names from the running application, so these must be set before any
// handler calls this.
void writeNow(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
}

// Holds the one set of hooks that all dialogs share. The local static is built from defaultHost()
// on first use, and the returned reference lets setHost() replace it.
SystemsettingsDlg::Host &installedHost()
{
    static SystemsettingsDlg::Host host = SystemsettingsDlg::defaultHost();
    return host;
}

// Runs a hook only if it is set, so a Host may leave out any member and the handlers need no test
// of their own.
template <typename Hook, typename... Args>
void call(const Hook &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

} // namespace

// Builds the hooks that forward to the real managers. Each lambda asks for its singleton when it
// runs, so building the Host does not yet touch UIManager or CameraManager.
SystemsettingsDlg::Host SystemsettingsDlg::defaultHost()
{
    Host host;
    host.updateGalleryPath = [] { UIManager::instance()->UpdateGalleryPath(); };
    // The camera number is the one setWifiCamera() passes: 0 for HD, 1 for Plover, and everything
    // else goes to Dunlin.
    host.enableWifiCamera = [](int camera, bool enable) {
        // The local shared pointer keeps the manager alive until the chosen call has returned.
        std::shared_ptr<UIManager> manager = UIManager::instance();
        if (camera == 0)
            manager->EnableHDWifiCamera(enable);
        else if (camera == 1)
            manager->EnablePloverWifiCamera(enable);
        else
            manager->EnableDunlinWifiCamera(enable);
    };
    host.showPropertyDialog = [](QWidget *parent) {
        CameraManager::instance()->ShowSelectedPropertyDlg(parent);
    };
    host.enableEnhanceMode = [] { CameraManager::instance()->EnableEnhanceMode(); };
    host.showCameraPage = [](const QString &page, bool shown) {
        UIManager::instance()->SetCameraPageShown(page, shown);
    };
    host.centralTabUpdate = [] { emit UIManager::instance()->centralTabUpdate(); };
    return host;
}

// Replaces the whole set of hooks, not single members. Dialogs that are already open are affected
// too, because handlers look up installedHost() each time they call a hook.
void SystemsettingsDlg::setHost(const Host &host)
{
    installedHost() = host;
}

// Needs a built m_form and should run once per dialog, since a second run would connect every slot
// twice. Most boxes use clicked, which Qt emits for user action but not for setChecked(), so
// loading a stored state into them does not run the handler. The valueChanged and stateChanged
// connections also react to changes made by code. SystemsettingsForm::setupUi() does not connect
// slots by name, so the on_... slots rely on these explicit connections.
void SystemsettingsDlg::connectPageControls()
{
    SystemsettingsForm *ui = m_form.get();
    connect(ui->check_box_draw_overlayer, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onDrawOverlay);
    connect(ui->check_box_auto_save_picture, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onAutoSave);
    connect(ui->auto_save_camera_param_check, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onEnableAutoSaveCameraParam);
    // QOverload picks the int version, because Qt 5 also has a valueChanged signal that carries a
    // QString.
    connect(ui->bitrate, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::onBitrateChanged);
    connect(ui->fps, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::onFpsChanged);
    connect(ui->btn_gallery_path, &QPushButton::clicked, this,
            &SystemsettingsDlg::onClickGalleryPath);
    connect(ui->propertyBtn, &QPushButton::clicked, this,
            &SystemsettingsDlg::on_propertyBtn_clicked);
    connect(ui->auto_save_pic_param_check, &QCheckBox::clicked, this,
            &SystemsettingsDlg::on_auto_save_pic_param_check_clicked);

    connect(ui->btn_add, &QPushButton::clicked, this, &SystemsettingsDlg::onAddObjective);
    connect(ui->btn_remove, &QPushButton::clicked, this, &SystemsettingsDlg::onRemoveObjective);
    connect(ui->btn_add_zoombody, &QPushButton::clicked, this,
            &SystemsettingsDlg::on_btn_add_zoombody_clicked);
    connect(ui->btn_remove_zoombody, &QPushButton::clicked, this,
            &SystemsettingsDlg::on_btn_remove_zoombody_clicked);
    connect(ui->checkBoxZoomLens, &QCheckBox::clicked, this,
            &SystemsettingsDlg::on_checkBoxZoomLens_clicked);

    connect(ui->gray_mode, &QCheckBox::clicked, this, &SystemsettingsDlg::onGray);
    connect(ui->high_bitdepth, &QCheckBox::clicked, this, &SystemsettingsDlg::onHighBitdepth);
    connect(ui->chx_enhance_mode, &QCheckBox::clicked, this,
            &SystemsettingsDlg::on_chx_enhance_mode_clicked);
    // The two boxes exclude each other, so choosing one also unchecks the other and both
    // stateChanged signals fire. The slots act only on the box that became checked.
    connect(ui->ckbTiff, &QCheckBox::stateChanged, this,
            &SystemsettingsDlg::on_ckbTiff_stateChanged);
    connect(ui->ckbFolder, &QCheckBox::stateChanged, this,
            &SystemsettingsDlg::on_ckbFolder_stateChanged);
    // Pairs each panel box with its slot, so a new panel box needs an entry here as well as a
    // slot. The boxes are of type CheckBox because onPanelBox() needs the iniKey() that plain
    // QCheckBox lacks.
    const std::pair<CheckBox *, void (SystemsettingsDlg::*)(int)> boxes[] = {
        {ui->cb_cameraList, &SystemsettingsDlg::on_cb_cameraList_stateChanged},
        {ui->cb_captureRecord, &SystemsettingsDlg::on_cb_captureRecord_stateChanged},
        {ui->cb_exposure, &SystemsettingsDlg::on_cb_exposure_stateChanged},
        {ui->cb_whiteBalance, &SystemsettingsDlg::on_cb_whiteBalance_stateChanged},
        {ui->cb_blackBalance, &SystemsettingsDlg::on_cb_blackBalance_stateChanged},
        {ui->cb_cameraParameter, &SystemsettingsDlg::on_cb_cameraParameter_stateChanged},
        {ui->cb_extendedProperties, &SystemsettingsDlg::on_cb_extendedProperties_stateChanged},
        {ui->cb_flip, &SystemsettingsDlg::on_cb_flip_stateChanged}};
    for (const auto &box : boxes)
        connect(box.first, &QCheckBox::stateChanged, this, box.second);
}

// Camera page.

void SystemsettingsDlg::onEnableAvocetLog(bool checked)
{
    // Changes only the SettingsManager field. Unlike onAutoSave(), this handler writes nothing to
    // QSettings itself, and the same holds for onAutoOpenCamera().
    qDebug() << "enable_avocet_log:" << checked;
    SettingsManager::instance()->enable_avocet_log = checked;
}

void SystemsettingsDlg::onAutoOpenCamera(bool checked)
{
    qDebug() << "onAutoOpenCamera:" << checked;
    SettingsManager::instance()->auto_open_camera = checked;
}

void SystemsettingsDlg::onAutoSave(bool checked)
{
    // One call switches the path, naming, format and prefix controls together, because they are
    // all children of this container.
    m_form->save_rules_widgets->setEnabled(checked);
    SettingsManager::instance()->auto_save = checked;
    writeNow("camera/auto_save", checked);
}

void SystemsettingsDlg::onClickGalleryPath()
{
    // An empty result means the user cancelled, and then the old path stays. A chosen folder only
    // goes into the edit field here; onGalleryPathChanged() is what stores a path.
    const QString folder = DialogSeam::getExistingDirectory(
        this, tr("Select Data File Save Path"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_form->edit_gallery_path->setText(folder);
}

void SystemsettingsDlg::onGalleryPathChanged(const QString &path)
{
    // Clean-up off before any (intermediate) folder applies.
    auto settings = SettingsManager::instance();
    // Disabling the spin box does not change its value, so the day count can still be read below
    // and survives in clean_data_items while cleaning is off.
    m_form->slider_interval->setEnabled(false);
    settings->enable_date = QDateTime::currentDateTime();
    settings->enable_auto_clean_data = false;
    settings->clean_data_items = m_form->slider_interval->value();
    m_form->check_box_auto_clean_data->setChecked(false);

    // The sub path is emptied together with the path, both in memory and in the store, so a sub
    // path chosen under the old folder is not kept with the new one.
    settings->gallery_path = path;
    settings->gallery_sub_path.clear();
    QSettings store;
    store.setValue(QStringLiteral("ganeral/gallery_path"), path);
    store.setValue(QStringLiteral("ganeral/gallery_sub_path"), QString());
    // Pushes both keys to permanent storage before the hook runs, instead of leaving that to the
    // event loop.
    store.sync();
    call(installedHost().updateGalleryPath);
}

void SystemsettingsDlg::onNameRulesChanged(int index)
{
    // The stored rule is the item's data, not its row. With no current item the index is -1,
    // itemData() gives an invalid variant, and the rule becomes 0.
    const int rule = m_form->combo_box_name_rules->itemData(index).toInt();
    SettingsManager::instance()->name_rules = rule;
    writeNow("camera/name_rules", rule);
    // Compares the row and not the rule value, so the custom prefix entry must stay third in the
    // combo box. Moving it would enable the prefix field for the wrong rule.
    const bool custom = index == 2;
    m_form->edit_custom_prefixes->setEnabled(custom);
    m_form->label_custom_prefixes->setEnabled(custom);
    m_form->label_custom_prefixes->setStyleSheet(
        QStringLiteral("background-color:rgba(255,255,255,0);"));
}

void SystemsettingsDlg::onFileFormatChanged(int index)
{
    // The visible text itself is the stored value, so renaming an entry of the combo box also
    // changes what is saved. An index of -1 gives an empty string.
    const QString format = m_form->combo_box_file_format->itemText(index);
    SettingsManager::instance()->image_file_format = format;
    writeNow("camera/image_file_format", format);
}

void SystemsettingsDlg::onCustomPrefixesChanged(const QString &text)
{
    SettingsManager::instance()->custom_prefixes = text;
    writeNow("camera/custom_prefixes", text);
}

void SystemsettingsDlg::onDrawOverlay(bool checked)
{
    SettingsManager::instance()->draw_overlay_on_picture = checked;
    writeNow("camera/draw_overlay_on_picture", checked);
}

void SystemsettingsDlg::onEnableAutoSaveCameraParam(bool checked)
{
    // Does nothing when the click came from this box, which already has the new state. For any
    // other caller it brings the box in line, and since the box is connected through clicked, it
    // does not call this slot again.
    m_form->auto_save_camera_param_check->setChecked(checked);
    SettingsManager::instance()->enable_save_camera_param = checked;
    writeNow("ganeral/enable_save_camera_param", checked);
}

void SystemsettingsDlg::on_auto_save_pic_param_check_clicked(bool checked)
{
    SettingsManager::instance()->enable_save_picture_param = checked;
    writeNow("ganeral/enable_save_picture_param", checked);
}

void SystemsettingsDlg::onAutoCleanData(bool checked)
{
    // The message only informs: its result is not used, and the settings below are applied in
    // either case.
    if (checked)
        GLOBAL::ExMessageBox::warningEx(this, tr("Clean Data"),
                                        tr("Data will be deleted after the expiration date!"));
    m_form->slider_interval->setEnabled(checked);
    auto settings = SettingsManager::instance();
    // The date is stamped when cleaning is turned on and also when it is turned off. Turning it on
    // again therefore starts from the new moment, not from the earlier one.
    settings->enable_date = QDateTime::currentDateTime();
    settings->enable_auto_clean_data = checked;
    // The spin box's 1-180, so a stored 0 never arms a same-day expiry.
    settings->clean_data_items = m_form->slider_interval->value();
}

void SystemsettingsDlg::onSliderValueChanged(int value)
{
    // Leaves enable_date as it was, so changing the number of days does not move the starting date
    // set by onAutoCleanData().
    SettingsManager::instance()->clean_data_items = value;
}

void SystemsettingsDlg::onKeepInPreview(bool checked)
{
    SettingsManager::instance()->keep_in_preview = checked;
}

void SystemsettingsDlg::onBitrateChanged(int value)
{
    // Clamps before the cast, because a negative int would wrap to a huge unsigned value: -1 would
    // become 4294967295 with 32-bit integers. The form's spin box starts at 1000, so the clamp
    // matters only for other callers.
    SettingsManager::instance()->bitrate = unsigned(qMax(value, 0));
}

void SystemsettingsDlg::onFpsChanged(int value)
{
    SettingsManager::instance()->fps = unsigned(qMax(value, 0));
}

// Shared path of the three WiFi slots. The camera number indexes both tables without a check, so
// it must be 0, 1 or 2. The flag is set first, then the hook runs and may change it back, and last
// the box is set from the flag. For example, if unchecking camera 1 is refused, the flag goes
// true, false, true and the box ends up checked again. Without a hook the flag simply keeps the
// requested state.
void SystemsettingsDlg::setWifiCamera(int camera, bool checked)
{
    auto settings = SettingsManager::instance();
    // Pointers to members let one index select the flag. This table, the box table below and the
    // numbers in the enableWifiCamera hook must keep the same order.
    bool SettingsManager::*const flags[] = {&SettingsManager::enable_hdWifi_camera,
                                            &SettingsManager::enable_plover_wifi_camera,
                                            &SettingsManager::enable_dunlincam_wifi_camera};
    QCheckBox *const boxes[] = {m_form->hdWifiCamera, m_form->ploverWifiCamera,
                                m_form->heronWifiCamera};
    (*settings).*flags[camera] = checked;
    call(installedHost().enableWifiCamera, camera, checked);
    // A refused removal set the flag back.
    boxes[camera]->setChecked((*settings).*flags[camera]);
}

void SystemsettingsDlg::OnHDWifiCamera(bool checked)
{
    setWifiCamera(0, checked);
}

void SystemsettingsDlg::OnPloverWifiCamera(bool checked)
{
    setWifiCamera(1, checked);
}

void SystemsettingsDlg::OnDunlinWifiCamera(bool checked)
{
    // Number 2 ties this slot to enable_dunlincam_wifi_camera and to the heronWifiCamera box.
    setWifiCamera(2, checked);
}

void SystemsettingsDlg::onShowProperty()
{
    call(installedHost().showPropertyDialog, this);
}

void SystemsettingsDlg::OnShowProperty()
{
    onShowProperty();
}

void SystemsettingsDlg::on_propertyBtn_clicked()
{
    // The button's clicked signal carries a bool that is not needed; the slot just leads to the
    // same hook as the other two property slots.
    onShowProperty();
}

// Objective page.

namespace {

// Builds the text the user sees. Without translation, the name 10x with magnification 10 and hole
// 2 becomes "10x  magnification:  10.00  holeindex:  2". The tr() calls name SystemsettingsDlg
// because a free function has no translation context of its own.
QString objectiveRow(const QString &name, double magnification, int hole)
{
    return name + QStringLiteral("  ") + SystemsettingsDlg::tr("magnification") +
           QStringLiteral(":  ") + QString::number(magnification, 'f', 2) + QStringLiteral("  ") +
           SystemsettingsDlg::tr("holeindex") + QStringLiteral(":  ") + QString::number(hole);
}

QString zoomLensRow(const QString &name, double magnification)
{
    return name + QStringLiteral("  ") + SystemsettingsDlg::tr("magnification") +
           QStringLiteral(":  ") + QString::number(magnification, 'f', 2);
}

// Passing the list to the item's constructor appends the item and hands it to the list, which
// deletes it on clear(). The bare name goes along in kNameRole for removeSelected().
void appendRow(QListWidget *list, const QString &text, const QString &name)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(kNameRole, name);
}

// Going through QVariant accepts both a number and a numeric string, so 3 and "3" both give 3. A
// missing or unreadable value gives 0.
int holeOf(const QJsonValue &record)
{
    return record.toObject().value(QStringLiteral("holeindex")).toVariant().toInt();
}

// Removes the records named by the list's selected rows; false when none is.
bool removeSelected(QListWidget *list, QJsonObject *records)
{
    // Changes only the JSON object. The caller must save it and rebuild the list, and on false it
    // can return with nothing to save.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    for (const QListWidgetItem *item : selected)
        records->remove(item->data(kNameRole).toString());
    return true;
}

} // namespace

// Only appends rows, so callers that refresh the list must clear it first.
void SystemsettingsDlg::LoadObjectiveList()
{
    // The order of the members matters, since push_back() below fills them by position.
    struct Objective
    {
        int hole;
        double magnification;
        QString name;
    };
    const QJsonObject info = GLOBAL::CalibrationManager::instance()->GetObjectiveInfo();
    std::vector<Objective> objectives;
    for (auto it = info.begin(); it != info.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        objectives.push_back({holeOf(it.value()),
                              record.value(QStringLiteral("magnification")).toDouble(),
                              it.key()});
    }
    // QJsonObject iterates in key order, and the stable sort keeps that order among equal holes.
    // For example, A in hole 3 with B and C both in hole 1 gives B, C, A.
    std::stable_sort(objectives.begin(), objectives.end(),
                     [](const Objective &a, const Objective &b) { return a.hole < b.hole; });
    for (const Objective &objective : objectives)
        appendRow(m_form->listWidget_2,
                  objectiveRow(objective.name, objective.magnification, objective.hole),
                  objective.name);
}

void SystemsettingsDlg::loadZoomLensList()
{
    // A lens is stored as a plain number under its name, whereas an objective is an object with
    // magnification and hole. Like LoadObjectiveList(), this appends to whatever the list already
    // shows.
    const QJsonObject lenses = GLOBAL::CalibrationManager::instance()->GetZoomLens();
    for (auto it = lenses.begin(); it != lenses.end(); ++it)
        appendRow(m_form->listWidget_zoomBody, zoomLensRow(it.key(), it.value().toDouble()),
                  it.key());
}

void SystemsettingsDlg::onAddObjective()
{
    CreateObjectiveDlg dialog;
    // The flag is true for an objective and false in on_btn_add_zoombody_clicked(), although both
    // use the same dialog class.
    dialog.setZoomBodyMode(true);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        emit updateObjective();
        call(installedHost().centralTabUpdate);
        return;
    }
    QJsonObject info = GLOBAL::CalibrationManager::instance()->GetObjectiveInfo();
    // Collects the occupied holes once. They stay valid through the loop because nothing is stored
    // until the input is accepted.
    QSet<int> holes;
    for (auto it = info.begin(); it != info.end(); ++it)
        holes.insert(holeOf(it.value()));
    // Asks again until both hole and name are free. The same dialog object is run each time, so
    // its state carries over between rounds. The hole is tested first: if both clash, the user
    // hears about the hole now and about the name in the next round.
    for (;;) {
        QString warning;
        if (holes.contains(int(dialog.holeIndex())))
            warning = tr("Please select another hole!");
        else if (info.contains(dialog.name()))
            warning = tr("Name can not repeat!");
        if (warning.isEmpty())
            break;
        GLOBAL::ExMessageBox::warningEx(this, tr("Warning"), warning);
        if (DialogSeam::exec(&dialog) != QDialog::Accepted)
            return;
    }
    const int hole = int(dialog.holeIndex());
    appendRow(m_form->listWidget_2, objectiveRow(dialog.name(), dialog.magnification(), hole),
              dialog.name());
    // Adds the record to the copy read above, then writes the whole object back, so the other
    // objectives are kept.
    info.insert(dialog.name(), QJsonObject{{QStringLiteral("magnification"), dialog.magnification()},
                                           {QStringLiteral("holeindex"), hole}});
    GLOBAL::CalibrationManager::instance()->SetObjectiveInfo(info);
    // Sent after SetObjectiveInfo(), so that receivers which read the objectives again find the
    // new one.
    emit updateObjective();
    call(installedHost().centralTabUpdate);
}

void SystemsettingsDlg::onRemoveObjective()
{
    auto store = GLOBAL::CalibrationManager::instance();
    QJsonObject info = store->GetObjectiveInfo();
    // With no row selected, nothing is saved, rebuilt or signalled.
    if (!removeSelected(m_form->listWidget_2, &info))
        return;
    store->SetObjectiveInfo(info);
    // The view must be emptied before LoadObjectiveList() appends the remaining objectives, or
    // every row that is left would show twice.
    m_form->listWidget_2->clear();
    LoadObjectiveList();
    emit updateObjective();
    call(installedHost().centralTabUpdate);
}

void SystemsettingsDlg::onImportCalibration()
{
    // Performs no import itself. It rebuilds both lists from what CalibrationManager holds now and
    // tells listeners about objectives and lenses separately.
    m_form->listWidget_2->clear();
    LoadObjectiveList();
    emit updateObjective();
    m_form->listWidget_zoomBody->clear();
    loadZoomLensList();
    emit updateZoomLens();
}

void SystemsettingsDlg::on_btn_add_zoombody_clicked()
{
    CreateObjectiveDlg dialog;
    dialog.setZoomBodyMode(false);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted)
        return;
    appendRow(m_form->listWidget_zoomBody, zoomLensRow(dialog.name(), dialog.magnification()),
              dialog.name());
    // Read, change and write back the full set, because SetZoomLens() is given the whole object.
    // Inserting under a name that exists replaces that lens's value.
    auto store = GLOBAL::CalibrationManager::instance();
    QJsonObject lenses = store->GetZoomLens();
    lenses.insert(dialog.name(), dialog.magnification());
    store->SetZoomLens(lenses);
    emit updateZoomLens();
    call(installedHost().centralTabUpdate);
}

void SystemsettingsDlg::on_btn_remove_zoombody_clicked()
{
    auto store = GLOBAL::CalibrationManager::instance();
    QJsonObject lenses = store->GetZoomLens();
    // Same pattern as onRemoveObjective(): change the copy, save it, then clear and reload the
    // view before signalling.
    if (!removeSelected(m_form->listWidget_zoomBody, &lenses))
        return;
    store->SetZoomLens(lenses);
    m_form->listWidget_zoomBody->clear();
    loadZoomLensList();
    emit updateZoomLens();
    call(installedHost().centralTabUpdate);
}

void SystemsettingsDlg::on_checkBoxZoomLens_clicked(bool checked)
{
    m_form->groupBox_ZoomBody->setVisible(checked);
    auto settings = SettingsManager::instance();
    settings->enable_zoomLens = checked;
    // Turning the zoom lens off puts the factor back to 1.0 and drops the name. Turning it on
    // again does not bring the earlier lens back, as nothing here remembers it.
    if (!checked) {
        settings->zoomLens = 1.0f;
        settings->zoomLensName.clear();
    }
    writeNow("ganeral/enable_zoomLens", checked);
    call(installedHost().centralTabUpdate);
}

// UI Display and Other pages.

void SystemsettingsDlg::onPanelBox(int state)
{
    // The box is found through sender(), which is valid only while a slot of this object runs
    // because of a signal. The on_cb_... slots may pass through here since they are still inside
    // that call, but a direct call from elsewhere returns without effect.
    auto *box = qobject_cast<CheckBox *>(sender());
    if (!box)
        return;
    // The box's iniKey() names both the page to show or hide and the key to write. Any state other
    // than 0 counts as shown, which would include a partial check.
    call(installedHost().showCameraPage, box->iniKey(), state != 0);
    WriteIni(box->iniKey(), state != 0);
}

void SystemsettingsDlg::on_cb_cameraList_stateChanged(int state)
{
    // This slot and its seven siblings differ only in name. Which box changed comes from sender()
    // in onPanelBox(), not from the slot.
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_captureRecord_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_exposure_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_whiteBalance_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_blackBalance_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_cameraParameter_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_extendedProperties_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::on_cb_flip_stateChanged(int state)
{
    onPanelBox(state);
}

void SystemsettingsDlg::onHighBitdepth(bool checked)
{
    SettingsManager::instance()->use_high_bitdepth = checked;
    writeNow("camera/use_high_bitdepth", checked);
}

void SystemsettingsDlg::onGray(bool checked)
{
    SettingsManager::instance()->use_gray_scale_image = checked;
    writeNow("camera/use_gray_scale_image", checked);
}

void SystemsettingsDlg::on_chx_enhance_mode_clicked(bool checked)
{
    SettingsManager::instance()->use_enhance_image = checked;
    writeNow("camera/use_enhance_image", checked);
    // The hook takes no argument and runs for both on and off, so the new flag has to be stored
    // before it.
    call(installedHost().enableEnhanceMode);
}

void SystemsettingsDlg::on_ckbTiff_stateChanged(int state)
{
    // Ignores being unchecked, because both boxes share the one flag zstack_totiff. Changing from
    // folder to TIFF fires both slots, and only this one writes, storing true.
    if (state != Qt::Checked)
        return;
    SettingsManager::instance()->zstack_totiff = true;
    writeNow("ganeral/zstack_totiff", true);
}

void SystemsettingsDlg::on_ckbFolder_stateChanged(int state)
{
    if (state != Qt::Checked)
        return;
    SettingsManager::instance()->zstack_totiff = false;
    writeNow("ganeral/zstack_totiff", false);
}

void SystemsettingsDlg::onPluginVal()
{
    SystemsettingsForm *ui = m_form.get();
    QSettings store;
    store.setValue(QStringLiteral("ganeral/EDF_enable_shift"), ui->EDFShiftCheckBox->isChecked());
    // Stores the row number, so the order of the entries in EDFcomboBox is part of the saved
    // format.
    store.setValue(QStringLiteral("ganeral/EDF_method"), ui->EDFcomboBox->currentIndex());
    // Low gives 8 and high gives 70. Everything else gives 60, which covers mid and also the case
    // where no button is chosen.
    const int sharpness = ui->radioButton_low->isChecked()    ? 8
                          : ui->radioButton_high->isChecked() ? 70
                                                              : 60;
    store.setValue(QStringLiteral("ganeral/Stitch_sharpness_threshold"), sharpness);
    store.setValue(QStringLiteral("ganeral/Stitch_enable_merge"),
                   ui->stitch_merge_checkBox->isChecked());
}

} // namespace UI
} // namespace ORVIK
