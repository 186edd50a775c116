/*
 * Builds the setup window and starts the installation job by one of two routes. The constructor
 * creates the controls and fills them from the member defaults. OnInitDialog has to follow before
 * the window is shown, because it sets the version flags and folders the job reads; given a valid
 * language argument it also runs the job and returns false. Otherwise the job waits for
 * OnBnClickedOk, which first takes the choices over from the controls. DoDataExchange carries
 * those values in both directions between controls and members.
 */
#include "registerdlg.h"

#include "registershared.h"

#include "component/dialogseam.h"
#include "winfiles.h"
#include "winversion.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Dialog units of the dialog's font: x * average character width / 4,
// y * character height / 8.
struct DialogUnits {
    explicit DialogUnits(const QFont &font)
    {
        const QFontMetrics metrics(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // Rounds the average width of the 52 letters to the nearest pixel: a total of 390 gives
        // 390 / 26 = 15, then (15 + 1) / 2 = 8, for a true average of 7.5.
        baseX = (letters / 26 + 1) / 2;
        baseY = metrics.height();
    }
    QRect rect(int x, int y, int w, int h) const
    {
        // Multiplying before dividing keeps the fractions until the end. With base units 8 and 16,
        // rect(211, 131, 50, 14) becomes 422, 262, 100, 28 in pixels.
        return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8);
    }
    int baseX = 8;
    int baseY = 16;
};

// The control at its place in dialog units, grown about its centre where the
// font needs more room than the units give.
void place(QWidget *control, const QRect &units)
{
    const QSize needed = control->sizeHint().expandedTo(control->minimumSizeHint());
    QRect rect = units;
    // The missing height is split over top and bottom, the odd pixel going below: 3 missing pixels
    // move the top up by 1 and the bottom down by 2. Missing width is added on the right, so left
    // edges stay aligned.
    if (needed.height() > rect.height())
        rect.adjust(0, -(needed.height() - rect.height()) / 2, 0, (needed.height() - rect.height() + 1) / 2);
    if (needed.width() > rect.width())
        rect.setWidth(needed.width());
    control->setGeometry(rect);
}

class CAboutDlg : public QDialog
{
public:
    explicit CAboutDlg(QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("100"));
        setWindowTitle(QStringLiteral("About Register"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Register, Version 1.0"), this));
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("1"));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        layout->addWidget(ok);
    }
};

} // namespace

CRegisterDlg::CRegisterDlg(const std::vector<std::string> &args, QWidget *parent)
    : QDialog(parent)
    , m_args(args)
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QString::fromUtf8(kSuiteTitle));
    const DialogUnits units(font());

    auto *languageBox = new QGroupBox(QStringLiteral("Language"), this);
    languageBox->setGeometry(units.rect(7, 6, 254, 66));
    auto *driversBox = new QGroupBox(QStringLiteral("Drivers Setup"), this);
    driversBox->setGeometry(units.rect(7, 79, 254, 48));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    place(ok, units.rect(211, 131, 50, 14));

    m_languageGroup = new QButtonGroup(this);
    struct Radio {
        int id;
        const char *text;
        int y, w;
    };
    const Radio radios[] = {{1001, "English", 24, 142}, {1002, "Simplified Chinese", 38, 125},
                            {1003, "Traditional Chinese", 51, 153}};
    QWidget *previous = ok;
    for (const Radio &radio : radios) {
        auto *button = new QRadioButton(QString::fromUtf8(radio.text), this);
        button->setObjectName(QString::number(radio.id));
        place(button, units.rect(21, radio.y, radio.w, 10));
        // The group ids 0 to 2 are the same numbers that m_nLanguage and the language argument
        // use.
        m_languageGroup->addButton(button, radio.id - 1001);
        setTabOrder(previous, button);
        previous = button;
    }
    m_usbCheck = new QCheckBox(QStringLiteral("UsbCamera"), this);
    m_usbCheck->setObjectName(QStringLiteral("1004"));
    place(m_usbCheck, units.rect(23, 94, 52, 10));
    m_gigeCheck = new QCheckBox(QStringLiteral("GigeCamera"), this);
    m_gigeCheck->setObjectName(QStringLiteral("1005"));
    place(m_gigeCheck, units.rect(23, 109, 56, 10));
    setTabOrder(previous, m_usbCheck);
    setTabOrder(m_usbCheck, m_gigeCheck);
    setFixedSize(units.rect(0, 0, 267, 153).size());

    auto *about = new QAction(QString::fromUtf8("关于 Register(&A)..."), this);
    about->setObjectName(QStringLiteral("about"));
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(about, &QAction::triggered, this, &CRegisterDlg::OnAbout);
    connect(ok, &QPushButton::clicked, this, &CRegisterDlg::OnBnClickedOk);
    // Has to come after the button group and both check boxes exist, since it writes to them.
    DoDataExchange(false);
}

void CRegisterDlg::DoDataExchange(bool fromControls)
{
    if (fromControls) {
        m_nLanguage = m_languageGroup->checkedId();
        m_bUsbCamera = m_usbCheck->isChecked() ? 1 : 0;
        m_bGigeCamera = m_gigeCheck->isChecked() ? 1 : 0;
        return;
    }
    // An id without a button yields null, and the selection then stays as it is.
    if (QAbstractButton *button = m_languageGroup->button(m_nLanguage))
        button->setChecked(true);
    m_usbCheck->setChecked(m_bUsbCamera != 0);
    m_gigeCheck->setChecked(m_bGigeCamera != 0);
}

bool CRegisterDlg::OnInitDialog()
{
    const Win::OsVersion version = Win::osVersion();
    g_bVistaOrLater = version.major >= 6;
    g_bWin10OrLater = version.major >= 10;

    // Must be set before the three folders below, which are resolved with it.
    m_strModuleDir = Win::fullPathName(Win::hostFacts().moduleFolder, std::string());

    g_nLanguage = -1;
    m_nDriverMode = 1;
    m_bUnattended = 0;
    // A missing argument reads as an empty string, so leaving one out and passing "" both select
    // the default.
    auto arg = [this](size_t i) { return i < m_args.size() ? m_args[i] : std::string(); };
    const std::string language = arg(1);
    if (language == "0" || language == "1" || language == "2")
        g_nLanguage = language[0] - '0';
    const std::string drivers = arg(2);
    struct Mode {
        const char *text;
        int mode;
    };
    // Bit 1 selects the USB step, bit 2 the GigE step, and 0x80 is added by the "r" forms: "rg"
    // gives 0x80 + 2 = 0x82. An unknown text leaves the mode at 1.
    for (const Mode &mode : {Mode{"a", 3}, Mode{"u", 1}, Mode{"g", 2}, Mode{"ra", 0x83}, Mode{"ru", 0x81},
                             Mode{"rg", 0x82}})
        if (drivers == mode.text)
            m_nDriverMode = mode.mode;
    const std::string install = arg(3).empty() ? ".." : arg(3);
    const std::string sdk = arg(4).empty() ? "..\\SDK" : arg(4);
    const std::string driverDir = arg(5).empty() ? "..\\Drivers" : arg(5);
    m_strInstallDir = Win::fullPathName(install, m_strModuleDir);
    m_strSdkDir = Win::fullPathName(sdk, m_strModuleDir);
    m_strDriverDir = Win::fullPathName(driverDir, m_strModuleDir);

    // Without a valid language the folders from the command line still apply, but the driver mode
    // is replaced when OK is clicked.
    if (g_nLanguage < 0)
        return true;
    m_nLanguage = g_nLanguage;
    // Set before the job runs, because the job skips its success box when this is nonzero.
    m_bUnattended = 1;
    DoDataExchange(false);
    RunInstallJob();
    return false;
}

// Rebuilds the driver mode from the check boxes, so 0x80 cannot occur here. The dialog closes
// after a failed job too; the outcome is kept in m_nResult, not in the dialog code.
void CRegisterDlg::OnBnClickedOk()
{
    if (m_bJobRan)
        return;
    DoDataExchange(true);
    g_nLanguage = m_nLanguage;
    m_nDriverMode = (m_bUsbCamera ? 1 : 0) + (m_bGigeCamera ? 2 : 0);
    RunInstallJob();
    accept();
}

void CRegisterDlg::OnAbout()
{
    CAboutDlg about(this);
    ORVIK::UI::DialogSeam::exec(&about);
}

void CRegisterDlg::closeEvent(QCloseEvent *event)
{
    event->accept();
    // reject() emits finished, which main connects to quitting the application. Closing without a
    // job leaves m_nResult at 0.
    reject();
}
