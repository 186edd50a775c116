#pragma once

// The setup tool's dialog: language radio buttons, driver check boxes and OK,
// laid out in dialog units of its font; the command line may run the whole
// job unattended before the dialog is ever shown.

#include <QDialog>

#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;

class CRegisterDlg : public QDialog
{
    Q_OBJECT

public:
    // args: the command line as given (argument 0 the program).
    explicit CRegisterDlg(const std::vector<std::string> &args, QWidget *parent = nullptr);

    // Version flags, folders and command line; runs the job when a language
    // was given. false: the job ran unattended and the dialog is done.
    bool OnInitDialog();
    // 0 when no job ran or it succeeded, else its failure code.
    int result() const { return m_nResult; }
    bool unattended() const { return m_bUnattended != 0; }
    const std::string &installDir() const { return m_strInstallDir; }

    // The installation job (its steps in installjob.cpp, usbdriver.cpp, gigedriver.cpp).
    int RunInstallJob();
    bool InstallUsbDriver();
    bool InstallGigeDriver();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void OnBnClickedOk();
    void OnAbout();
    void DoDataExchange(bool fromControls);

    void RemoveStaleFilterInstances();
    bool WriteCompanyKey();
    void FormatSettingsKeys(const std::string &company);
    bool WriteMachineSetting(const char *name, const std::string &value, bool bothViews, bool key64);
    bool WriteUserSetting(const char *name, const std::string &value);
    bool InstallModelsInf();
    int EndJob(int code, bool revert, void *savedState);

    void RemoveUsbDevices(const std::string &infPath);
    void UninstallOwnOemInfs();
    void RemoveUsbDriverService();

    std::vector<std::string> m_args;
    int m_nLanguage = 1;
    int m_bUnattended = 0;
    int m_nDriverMode = 1;
    int m_bUsbCamera = 1;
    int m_bGigeCamera = 0;
    int m_nResult = 0;
    bool m_bJobRan = false;
    std::string m_strModuleDir;
    std::string m_strCompany;
    std::string m_strInstallDir;
    std::string m_strSdkDir;
    std::string m_strDriverDir;
    std::string m_szMachineKey;
    std::string m_szMachineKeyBoth;
    std::string m_szMachineKey64;
    std::string m_szUserKey;
    std::string m_szUserKey64;

    QButtonGroup *m_languageGroup = nullptr;
    QCheckBox *m_usbCheck = nullptr;
    QCheckBox *m_gigeCheck = nullptr;
};

// "hAcq..." style listing: for each entry name of folder that expression
// matches whole, the name and its groups.
std::vector<std::vector<std::string>> FindFilesByPattern(const std::string &folder, const std::string &expression);
