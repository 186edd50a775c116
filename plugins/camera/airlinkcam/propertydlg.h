#pragma once

// The HD Wi-Fi camera's property dialog: the camera address (with the
// cameras found on the network), the video bit rate, the four white-balance
// gains and the four picture values. The plug-in fills it through the
// setters, runs it through the dialog seam and reads the getters back after
// OK. The login id is that of the open camera, 0 when none is open.

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace ORVIK {
namespace PLUGIN {

class AirlinkObject;

// The dialog's widgets, by their object names.
struct PropertyDlgForm
{
    QGridLayout *gridLayout = nullptr;
    QLabel *label_ip = nullptr;
    QComboBox *ipList = nullptr;
    QPushButton *descover_btn = nullptr;
    QLabel *label_bitrate = nullptr;
    QSlider *bitrateSlider = nullptr;
    QLineEdit *editBitrate = nullptr;
    QLabel *label = nullptr;
    QSlider *gain_b_slider = nullptr;
    QLineEdit *gain_b_edit = nullptr;
    QLabel *label_2 = nullptr;
    QSlider *gain_gb_slider = nullptr;
    QLineEdit *gain_gb_edit = nullptr;
    QLabel *label_3 = nullptr;
    QSlider *gain_gr_slider = nullptr;
    QLineEdit *gain_gr_edit = nullptr;
    QLabel *label_4 = nullptr;
    QSlider *gain_r_slider = nullptr;
    QLineEdit *gain_r_edit = nullptr;
    QLabel *label_5 = nullptr;
    QSlider *brightness_slider = nullptr;
    QLineEdit *brightnessEdit = nullptr;
    QLabel *label_6 = nullptr;
    QSlider *contrast_slider = nullptr;
    QLineEdit *contrastEdit = nullptr;
    QLabel *label_7 = nullptr;
    QSlider *saturation_slider = nullptr;
    QLineEdit *saturationEdit = nullptr;
    QLabel *label_8 = nullptr;
    QSlider *hue_slider = nullptr;
    QLineEdit *hueEdit = nullptr;
    QPushButton *SetWiredIP_btn = nullptr;
    QPushButton *SetWirelessIP_btn = nullptr;
    QPushButton *pushButton = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

class PropertyDlg : public QDialog
{
    Q_OBJECT

public:
    // How long discovery listens for answers, in Win::Clock milliseconds.
    static constexpr int kDiscoverMs = 2000;

    explicit PropertyDlg(QWidget *parent = nullptr);
    ~PropertyDlg() override;

    void setIP(const QString &ip);
    void setId(int id);
    void setBitrate(int value);
    void setGainB(int value);
    void setGainGB(int value);
    void setGainGR(int value);
    void setGainR(int value);
    void setBrightness(int value);
    void setContrast(int value);
    void setSaturation(int value);
    void setHue(int value);

    QString getIP() const;
    int getBitrate() const;
    int getGainB() const;
    int getGainGB() const;
    int getGainGR() const;
    int getGainR() const;
    int getBrightness() const;
    int getContrast() const;
    int getSaturation() const;
    int getHue() const;
    int loginId() const { return m_id; }

signals:
    // The camera's wireless address has just been changed.
    void CloseCamera();

public slots:
    // Slider moves: each writes the value into its edit; the gain and picture
    // slots then send all four gains or picture values to the open camera.
    void onSlideChanged(int value);
    void onGainBSlideChanged(int value);
    void onGainGBSlideChanged(int value);
    void onGainGRSlideChanged(int value);
    void onGainRSlideChanged(int value);
    void onBrightnessSlideChanged(int value);
    void onContrastSlideChanged(int value);
    void onSaturationSlideChanged(int value);
    void onHueSlideChanged(int value);
    // Ask the camera for its settings, edit them in a sub-dialog and send
    // them back after OK. A changed wireless address closes the camera.
    void onSetWiredIP();
    void onSetWirelessIP();
    void onWirelessConfig();
    // Asks the network for cameras for kDiscoverMs (blocking) and lists the
    // addresses that answered; a failed discovery keeps the list.
    void onDiscover();
    void onIPChanged(const QString &text);
    // The microscope's nosepiece set-up.
    void onSetextendConfig();

protected:
    // Connects the sliders (once, however often the dialog is shown).
    void showEvent(QShowEvent *event) override;

private:
    void sendGains();
    void sendPicture();
    // Sends command (with the session) on the login id; the q_link status.
    // A command too long for the camera is not sent: the user is told.
    int send(const char *command, const AirlinkObject *params, QByteArray *reply = nullptr);
    // The IPv4 query, edit and setting of the wired or wireless side.
    int editIPv4(const char *query, const char *setting, bool wireless);

    QString m_session;
    QString m_ip;
    int m_bitrate = 0;
    int m_id = 0;
    PropertyDlgForm *m_form;
};

} // namespace PLUGIN
} // namespace ORVIK
