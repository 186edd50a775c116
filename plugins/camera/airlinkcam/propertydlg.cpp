/*
 * Shows the camera's address, bit rate, gains and picture values, and sends changes to the camera
 * while the dialog is open. The caller fills in the values and the login id before showing it;
 * slider signals are connected only on show, so that first filling sends nothing. From then on a
 * gain or picture slider updates its edit field and sends its whole group in one command. The
 * address and wireless buttons first query the camera, let the user edit the answer in a
 * sub-dialog and send the result back. Commands go through one method that adds the session and
 * enforces the length limit, and an id of 0 means no camera, so nothing is sent.
 */
#include "propertydlg.h"

#include "airlinkconfig.h"
#include "airlinkrequest.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "propertyexdlg.h"
#include "q_link.h"
#include "setipv4dialog.h"
#include "winclock.h"
#include "wireless_cfg_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>

namespace ORVIK {
namespace PLUGIN {

namespace {

QSlider *slider(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(minimum, maximum);
    return s;
}

// The object name is the handle by which findChild and style sheets reach a widget, so it is set
// together with the creation.
template <typename Widget>
Widget *named(QWidget *parent, const char *name)
{
    auto *w = new Widget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The slider clamps the value to its range, while the edit shows the number as given. Once the
// dialog has been shown, a changed slider value also fires the connected slot, which may send a
// command.
void showValue(QSlider *s, QLineEdit *edit, int value)
{
    s->setValue(value);
    edit->setText(QString::number(value));
}

// The longest command the camera takes.
constexpr int kMaxCommandChars = 251;

// An absent member or one that is not a string gives an empty text.
QString member(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

// Creates the widgets as children of the dialog and lays them out in three columns: label,
// control, and edit or button. The captions are set at the end by retranslateUi, which needs all
// the labels and buttons to exist.
void PropertyDlgForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("PropertyDlg"));
    dialog->resize(438, 396);
    dialog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label_ip = named<QLabel>(dialog, "label_ip");
    ipList = named<QComboBox>(dialog, "ipList");
    ipList->setEditable(true);
    ipList->addItem(QStringLiteral("192.168.7.1"));
    descover_btn = named<QPushButton>(dialog, "descover_btn");
    gridLayout->addWidget(label_ip, 0, 0);
    gridLayout->addWidget(ipList, 0, 1);
    gridLayout->addWidget(descover_btn, 0, 2);

    label_bitrate = named<QLabel>(dialog, "label_bitrate");
    bitrateSlider = slider(dialog, "bitrateSlider", 128, 24576);
    bitrateSlider->setSingleStep(10);
    bitrateSlider->setPageStep(100);
    bitrateSlider->setTickPosition(QSlider::NoTicks);
    editBitrate = named<QLineEdit>(dialog, "editBitrate");
    gridLayout->addWidget(label_bitrate, 1, 0);
    gridLayout->addWidget(bitrateSlider, 1, 1);
    gridLayout->addWidget(editBitrate, 1, 2);

    // The references bind to the form's own pointers, so filling a row in the loop sets the
    // matching form field.
    struct Row
    {
        QLabel *&label;
        const char *labelName;
        QSlider *&slider;
        const char *sliderName;
        QLineEdit *&edit;
        const char *editName;
        int maximum;
    };
    // The order here is the order on screen. Gains run from 0 to 4095, the picture values from 0
    // to 99.
    const Row rows[] = {
        {label, "label", gain_b_slider, "gain_b_slider", gain_b_edit, "gain_b_edit", 4095},
        {label_2, "label_2", gain_gb_slider, "gain_gb_slider", gain_gb_edit, "gain_gb_edit", 4095},
        {label_3, "label_3", gain_gr_slider, "gain_gr_slider", gain_gr_edit, "gain_gr_edit", 4095},
        {label_4, "label_4", gain_r_slider, "gain_r_slider", gain_r_edit, "gain_r_edit", 4095},
        {label_5, "label_5", brightness_slider, "brightness_slider", brightnessEdit, "brightnessEdit", 99},
        {label_6, "label_6", contrast_slider, "contrast_slider", contrastEdit, "contrastEdit", 99},
        {label_7, "label_7", saturation_slider, "saturation_slider", saturationEdit, "saturationEdit", 99},
        {label_8, "label_8", hue_slider, "hue_slider", hueEdit, "hueEdit", 99},
    };
    // Rows 0 and 1 hold the address and the bit rate, so the eight sliders take rows 2 to 9. A
    // further slider row would use row 10, and one more would collide with the buttons in row 11.
    int gridRow = 2;
    for (const Row &row : rows) {
        row.label = named<QLabel>(dialog, row.labelName);
        row.slider = slider(dialog, row.sliderName, 0, row.maximum);
        row.edit = named<QLineEdit>(dialog, row.editName);
        gridLayout->addWidget(row.label, gridRow, 0);
        gridLayout->addWidget(row.slider, gridRow, 1);
        gridLayout->addWidget(row.edit, gridRow, 2);
        ++gridRow;
    }

    SetWiredIP_btn = named<QPushButton>(dialog, "SetWiredIP_btn");
    SetWirelessIP_btn = named<QPushButton>(dialog, "SetWirelessIP_btn");
    pushButton = named<QPushButton>(dialog, "pushButton");
    gridLayout->addWidget(SetWiredIP_btn, 11, 0);
    gridLayout->addWidget(SetWirelessIP_btn, 11, 1);
    gridLayout->addWidget(pushButton, 11, 2);
    buttonBox = named<QDialogButtonBox>(dialog, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    gridLayout->addWidget(buttonBox, 12, 1, 1, 2);
    // The expanding spacer below the buttons takes up spare height, which keeps the rows above
    // together.
    gridLayout->addItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Expanding), 13, 1);

    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void PropertyDlgForm::retranslateUi(QDialog *dialog)
{
    // The context must stay "PropertyDlg", because translations are looked up by context and
    // source text together.
    const auto tr = [](const char *text) { return QCoreApplication::translate("PropertyDlg", text); };
    dialog->setWindowTitle(tr("Wi-Fi Camera property"));
    label_ip->setText(tr("Camera IP"));
    descover_btn->setText(tr("Discover"));
    label_bitrate->setText(tr("Video BitRate"));
    label->setText(tr("Gain_B"));
    label_2->setText(tr("Gain_GB"));
    label_3->setText(tr("Gain_GR"));
    label_4->setText(tr("Gain_R"));
    label_5->setText(tr("Brightness"));
    label_6->setText(tr("Contrast"));
    label_7->setText(tr("Saturation"));
    label_8->setText(tr("Hue"));
    SetWiredIP_btn->setText(tr("Set Wired IPv4"));
    SetWirelessIP_btn->setText(tr("Set Wireless IPv4"));
    pushButton->setText(tr("Wireless Config"));
}

// The session value is read once here and serves every command of this dialog; a later change of
// the setting takes effect only in a new dialog.
PropertyDlg::PropertyDlg(QWidget *parent)
    : QDialog(parent), m_session(AirlinkSettings::read().session), m_form(new PropertyDlgForm)
{
    // Drops the "?" button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_form->setupUi(this);
    connect(m_form->SetWiredIP_btn, &QPushButton::clicked, this, &PropertyDlg::onSetWiredIP);
    connect(m_form->SetWirelessIP_btn, &QPushButton::clicked, this, &PropertyDlg::onSetWirelessIP);
    connect(m_form->pushButton, &QPushButton::clicked, this, &PropertyDlg::onWirelessConfig);
    connect(m_form->descover_btn, &QPushButton::clicked, this, &PropertyDlg::onDiscover);
}

PropertyDlg::~PropertyDlg()
{
    // Frees only the form object with its pointers; the widgets are children of the dialog and go
    // with it.
    delete m_form;
}

void PropertyDlg::setIP(const QString &ip)
{
    m_ip = ip;
    // Changes the text of the editable box without adding an entry to its list.
    m_form->ipList->setEditText(ip);
}

void PropertyDlg::setId(int id)
{
    // The id is passed to q_link with each command; while it is 0 the sending paths return early.
    m_id = id;
}

void PropertyDlg::setBitrate(int value)
{
    m_bitrate = value;
    showValue(m_form->bitrateSlider, m_form->editBitrate, value);
}

void PropertyDlg::setGainB(int value)
{
    showValue(m_form->gain_b_slider, m_form->gain_b_edit, value);
}

void PropertyDlg::setGainGB(int value)
{
    showValue(m_form->gain_gb_slider, m_form->gain_gb_edit, value);
}

void PropertyDlg::setGainGR(int value)
{
    showValue(m_form->gain_gr_slider, m_form->gain_gr_edit, value);
}

void PropertyDlg::setGainR(int value)
{
    showValue(m_form->gain_r_slider, m_form->gain_r_edit, value);
}

void PropertyDlg::setBrightness(int value)
{
    showValue(m_form->brightness_slider, m_form->brightnessEdit, value);
}

void PropertyDlg::setContrast(int value)
{
    showValue(m_form->contrast_slider, m_form->contrastEdit, value);
}

void PropertyDlg::setSaturation(int value)
{
    showValue(m_form->saturation_slider, m_form->saturationEdit, value);
}

void PropertyDlg::setHue(int value)
{
    showValue(m_form->hue_slider, m_form->hueEdit, value);
}

QString PropertyDlg::getIP() const
{
    // The box is editable, so this may be a typed address that is not in the list; its form is not
    // checked here.
    return m_form->ipList->currentText();
}

int PropertyDlg::getBitrate() const
{
    // The slider is the source, as in the other numeric getters, so the result lies within its
    // range, here 128 to 24576.
    return m_form->bitrateSlider->value();
}

int PropertyDlg::getGainB() const
{
    return m_form->gain_b_slider->value();
}

int PropertyDlg::getGainGB() const
{
    return m_form->gain_gb_slider->value();
}

int PropertyDlg::getGainGR() const
{
    return m_form->gain_gr_slider->value();
}

int PropertyDlg::getGainR() const
{
    return m_form->gain_r_slider->value();
}

int PropertyDlg::getBrightness() const
{
    return m_form->brightness_slider->value();
}

int PropertyDlg::getContrast() const
{
    return m_form->contrast_slider->value();
}

int PropertyDlg::getSaturation() const
{
    return m_form->saturation_slider->value();
}

int PropertyDlg::getHue() const
{
    return m_form->hue_slider->value();
}

// Runs one discovery round in a fixed order: open, start, wait, fetch, stop, close. Stop and close
// are reached whether or not the fetch succeeds.
void PropertyDlg::onDiscover()
{
    setCursor(Qt::WaitCursor);
    q_link_discover_open("");
    q_link_discover_run(1);
    // Blocks the calling thread while devices answer, so the dialog does not react during the
    // wait.
    Win::Clock::sleepMs(kDiscoverMs);
    char *devices = nullptr;
    if (q_link_discover_get_devs(&devices) == 0) {
        const QByteArray text = devices ? QByteArray(devices) : QByteArray();
        qDebug() << "discover devices:" << text;
        QStringList found;
        for (const QJsonValue &entry : QJsonDocument::fromJson(text).array()) {
            const QJsonValue ip = entry.toObject().value(QStringLiteral("ip"));
            if (ip.isString())
                found << ip.toString();
        }
        // No camera answered: the address shown stays, so OK keeps it.
        if (!found.isEmpty()) {
            // The old list is dropped, so addresses from an earlier round do not linger.
            m_form->ipList->clear();
            m_form->ipList->addItems(found);
            m_form->ipList->setEditText(found.first());
        }
    }
    // Released outside the success branch, so a list handed out along with an error status is
    // freed too. The text was copied above, so nothing refers to it any more.
    if (devices)
        q_link_free(devices);
    q_link_discover_run(0);
    q_link_discover_close();
    setCursor(Qt::ArrowCursor);
}

// The sliders are connected here and not in the constructor, so that values set before the dialog
// appears do not go out as commands.
void PropertyDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const struct
    {
        QSlider *slider;
        void (PropertyDlg::*slot)(int);
    } connections[] = {
        {m_form->bitrateSlider, &PropertyDlg::onSlideChanged},
        {m_form->gain_b_slider, &PropertyDlg::onGainBSlideChanged},
        {m_form->gain_gb_slider, &PropertyDlg::onGainGBSlideChanged},
        {m_form->gain_gr_slider, &PropertyDlg::onGainGRSlideChanged},
        {m_form->gain_r_slider, &PropertyDlg::onGainRSlideChanged},
        {m_form->brightness_slider, &PropertyDlg::onBrightnessSlideChanged},
        {m_form->contrast_slider, &PropertyDlg::onContrastSlideChanged},
        {m_form->saturation_slider, &PropertyDlg::onSaturationSlideChanged},
        {m_form->hue_slider, &PropertyDlg::onHueSlideChanged},
    };
    // The show event can arrive more than once, for instance after hiding. Without the unique
    // connection each further show would add another call, and one slider step would send several
    // commands.
    for (const auto &c : connections)
        connect(c.slider, &QSlider::valueChanged, this, c.slot, Qt::UniqueConnection);
}

// The one way out for this dialog's commands. A refused request returns Q_LINK_FAILED and leaves
// *reply untouched, just like a failed exchange, so callers need only compare with Q_LINK_OK.
int PropertyDlg::send(const char *command, const AirlinkObject *params, QByteArray *reply)
{
    const QByteArray request = AirlinkRequest::command(QString::fromLatin1(command), params, &m_session);
    // Counts the bytes of the finished UTF-8 text, including the session, which is in it twice:
    // 251 bytes go out, 252 do not. Text outside ASCII, such as a network name, takes more than
    // one byte per character.
    if (request.size() > kMaxCommandChars) {
        qDebug("PropertyDlg: %s not sent, %d characters", command, int(request.size()));
        UI::DialogSeam::messageBox(this, QMessageBox::Warning, windowTitle(),
                                   tr("The settings are too long for the camera (at most %1 characters in all); "
                                      "nothing was sent.")
                                       .arg(kMaxCommandChars));
        return Q_LINK_FAILED;
    }
    return AirlinkRequest::exchange(m_id, request, reply);
}

// Sends all four gains whichever slider moved, together with the manual white balance mode. The
// values come from the sliders, which already hold the new position when valueChanged fires.
void PropertyDlg::sendGains()
{
    if (m_id == 0)
        return;
    AirlinkObject params;
    params.add("chnn", 0)
        .add("awb", "manual")
        .add("b", m_form->gain_b_slider->value())
        .add("gb", m_form->gain_gb_slider->value())
        .add("gr", m_form->gain_gr_slider->value())
        .add("r", m_form->gain_r_slider->value());
    send("set_img_awb", &params);
}

// Works like sendGains for the four picture values: moving one slider sends the other three again
// as they stand.
void PropertyDlg::sendPicture()
{
    if (m_id == 0)
        return;
    AirlinkObject params;
    params.add("chnn", 0)
        .add("bright", m_form->brightness_slider->value())
        .add("contrast", m_form->contrast_slider->value())
        .add("saturation", m_form->saturation_slider->value())
        .add("hue", m_form->hue_slider->value());
    send("set_image", &params);
}

// The bit rate is only shown here and not sent; the caller fetches it through getBitrate.
void PropertyDlg::onSlideChanged(int value)
{
    m_form->editBitrate->setText(QString::number(value));
}

// The gain slots share this pattern: first the edit follows the slider, then the whole group goes
// out. The status is not passed on, so the slider stays where the user put it even if the command
// fails.
void PropertyDlg::onGainBSlideChanged(int value)
{
    m_form->gain_b_edit->setText(QString::number(value));
    sendGains();
}

void PropertyDlg::onGainGBSlideChanged(int value)
{
    m_form->gain_gb_edit->setText(QString::number(value));
    sendGains();
}

void PropertyDlg::onGainGRSlideChanged(int value)
{
    m_form->gain_gr_edit->setText(QString::number(value));
    sendGains();
}

void PropertyDlg::onGainRSlideChanged(int value)
{
    m_form->gain_r_edit->setText(QString::number(value));
    sendGains();
}

// The picture slots follow the gain slots' pattern, but send the picture group.
void PropertyDlg::onBrightnessSlideChanged(int value)
{
    m_form->brightnessEdit->setText(QString::number(value));
    sendPicture();
}

void PropertyDlg::onContrastSlideChanged(int value)
{
    m_form->contrastEdit->setText(QString::number(value));
    sendPicture();
}

void PropertyDlg::onSaturationSlideChanged(int value)
{
    m_form->saturationEdit->setText(QString::number(value));
    sendPicture();
}

void PropertyDlg::onHueSlideChanged(int value)
{
    m_form->hueEdit->setText(QString::number(value));
    sendPicture();
}

// -1: nothing was asked or sent (no camera, failed query, cancelled);
// otherwise the status of the setting command.
int PropertyDlg::editIPv4(const char *query, const char *setting, bool wireless)
{
    SetIPv4Dialog dialog(this);
    if (m_id == 0)
        return -1;
    QByteArray reply;
    // Without the current settings there is nothing to edit, so a failed query ends here and the
    // sub-dialog does not open.
    if (send(query, nullptr, &reply) != Q_LINK_OK)
        return -1;
    // The camera answers under the name of the query, for example {"ipv4":{"ip":...}}. If that
    // member is missing, the fields open empty and DHCP is off.
    const QJsonObject now = AirlinkRequest::replyMember(reply, QString::fromLatin1(query));
    dialog.setIPv4(member(now, "ip"), now.value(QLatin1String("dhcp")).toBool(), member(now, "gateway"),
                   member(now, "netmask"), member(now, "dns1"), member(now, "dns2"));
    if (UI::DialogSeam::exec(&dialog) != QDialog::Accepted)
        return -1;
    // Shown once the user has accepted and before the command goes out; it only informs, as OK is
    // its sole button.
    if (wireless)
        GLOBAL::ExMessageBox::warningEx(nullptr, tr("Close Camera"),
                                        tr("After changing the camera IP address, need close the camera"),
                                        QMessageBox::Ok);
    QString ip, gateway, netmask, dns1, dns2;
    bool dhcp = false;
    dialog.getIPv4(ip, dhcp, gateway, netmask, dns1, dns2);
    AirlinkObject params;
    // The conditional yields a C string, so the text overload of add is taken and the camera gets
    // "true" in quotes, not a JSON boolean.
    params.add("dhcp", dhcp ? "true" : "false")
        .add("ip", ip)
        .add("gateway", gateway)
        .add("netmask", netmask)
        .add("dns1", dns1)
        .add("dns2", dns2);
    return send(setting, &params);
}

void PropertyDlg::onSetWiredIP()
{
    editIPv4("ipv4", "set_ipv4", false);
}

void PropertyDlg::onSetWirelessIP()
{
    // The signal goes out only when the camera took the new address; a cancelled dialog, a failed
    // query or a refused command leaves it open.
    if (editIPv4("wireless_ipv4", "set_wireless_ipv4", true) == Q_LINK_OK)
        emit CloseCamera();
}

void PropertyDlg::onWirelessConfig()
{
    Wireless_Cfg_Dialog dialog;
    if (m_id == 0)
        return;
    QByteArray reply;
    if (send("wireless", nullptr, &reply) != Q_LINK_OK)
        return;
    // This copy keeps the passphrase, which the dialog below needs; the one made for the log is
    // separate.
    const QJsonObject now = AirlinkRequest::replyMember(reply, QStringLiteral("wireless"));
    // The log leaves the passphrase out.
    QJsonObject shown = QJsonDocument::fromJson(reply).object();
    // Only the size is logged in this case, because a text that cannot be parsed cannot have its
    // passphrase removed.
    if (shown.isEmpty()) {
        qDebug("wireless: reply of %d bytes is not a JSON object", int(reply.size()));
    } else {
        QJsonObject settings = shown.value(QLatin1String("wireless")).toObject();
        settings.remove(QStringLiteral("passwd"));
        // toObject returned a copy, so removing the passphrase there changes nothing in shown
        // until the cleaned object replaces the member.
        shown.insert(QStringLiteral("wireless"), settings);
        qDebug().noquote() << "wireless:" << QJsonDocument(shown).toJson(QJsonDocument::Compact);
    }
    dialog.setWireless(member(now, "type"), member(now, "net"), member(now, "ssid"), member(now, "passwd"),
                       member(now, "enc"));
    if (UI::DialogSeam::exec(&dialog) != QDialog::Accepted)
        return;
    QString type, net, ssid, passwd, enc;
    dialog.getWireless(type, net, ssid, passwd, enc);
    AirlinkObject params;
    params.add("type", type).add("net", net).add("ssid", ssid).add("passwd", passwd).add("enc", enc);
    // The status is only logged; unlike a new wireless address, this does not emit CloseCamera.
    const int status = send("set_wireless", &params);
    qDebug() << "wirelese mode setup " << status;
}

void PropertyDlg::onIPChanged(const QString &)
{
}

void PropertyDlg::onSetextendConfig()
{
    if (m_id == 0)
        return;
    propertyexdlg dialog;
    dialog.setId(m_id);
    QJsonArray table;
    // The table passes from GetObjectiveHole to setConfig before the dialog is run, and the result
    // of running it is not used here.
    dialog.GetObjectiveHole(table);
    dialog.setConfig(table);
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    UI::DialogSeam::exec(&dialog);
}

} // namespace PLUGIN
} // namespace ORVIK
