// The HD Wi-Fi camera's network, Wi-Fi and nosepiece dialogs, offscreen and
// without a camera (login id 0 or no session: nothing reaches a network).

#include "propertydlg.h"
#include "propertyexdlg.h"
#include "scripteddialogs.h"
#include "setipv4dialog.h"
#include "testkit.h"
#include "wireless_cfg_dialog.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using ORVIK::PLUGIN::PropertyDlg;
using ORVIK::PLUGIN::propertyexdlg;
using ORVIK::PLUGIN::SetIPv4Dialog;
using ORVIK::PLUGIN::Wireless_Cfg_Dialog;

// Fills the network, Wi-Fi, nosepiece and property dialogs through their own setters and slots,
// then reads them back through getters or through child widgets looked up by object name. Those
// object names are part of what is tested: findChild gives null for a renamed widget, and the next
// call on it would crash the test. Where a message box or sub-dialog may open, a ScriptedDialogs
// object has its answer queued before the slot runs, because a modal dialog would otherwise block
// the test.
class TstAirlinkDialogs : public QObject
{
    Q_OBJECT

private slots:
    void ipv4RoundTrip_data();
    void ipv4RoundTrip();
    void wireless_data();
    void wireless();
    void ssidFollowsTheMode();
    void objectiveListFromSettings_data();
    void objectiveListFromSettings();
    void holesAreListed();
    void unreadTableIsNotWritten();
    void propertyButtonsWithoutCamera_data();
    void propertyButtonsWithoutCamera();
    void propertySlidersWithoutCamera();
};

void TstAirlinkDialogs::ipv4RoundTrip_data()
{
    // The list order follows the arguments of setIPv4 and getIPv4, apart from the DHCP flag, which
    // sits between the first and second text there.
    QTest::addColumn<QStringList>("texts"); // ip, gateway, netmask, dns1, dns2
    QTest::addColumn<bool>("dhcp");
    QTest::newRow("static") << QStringList{"192.168.7.9", "192.168.7.1", "255.255.255.0", "8.8.8.8", "1.1.1.1"}
                            << false;
    // Any text, an empty one too: the camera is the judge.
    QTest::newRow("dhcp, empty and odd fields") << QStringList{"", "gw \"x\"", "", "dns", ""} << true;
}

void TstAirlinkDialogs::ipv4RoundTrip()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, dhcp);
    SetIPv4Dialog dialog;
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    dialog.setIPv4(texts[0], dhcp, texts[1], texts[2], texts[3], texts[4]);
    // Five elements must exist beforehand, since getIPv4 writes through references to them. They
    // start empty, so in the static row a field that is not written back shows up as a difference.
    QStringList back{"", "", "", "", ""};
    // Starts as the opposite of the expected value; a getter that left the flag untouched would
    // fail the comparison below.
    bool backDhcp = !dhcp;
    dialog.getIPv4(back[0], backDhcp, back[1], back[2], back[3], back[4]);
    QCOMPARE(back, texts);
    QCOMPARE(backDhcp, dhcp);
}

void TstAirlinkDialogs::wireless_data()
{
    QTest::addColumn<QStringList>("given");    // type, net, enc
    QTest::addColumn<QStringList>("readBack"); // type, net, enc
    // A fresh dialog matches "STA" regardless of case, but finds no entry for "2.4g" or "wep".
    // Those two selections stay where they were, which reads back as "5g" and "wpa2 psk".
    QTest::newRow("case ignored, unknown band and encryption kept")
        << QStringList{"STA", "2.4g", "wep"} << QStringList{"sta", "5g", "wpa2 psk"};
    // Known values in the other case: "5G" and "NONE" are accepted and come back in lower case.
    QTest::newRow("ap, NONE") << QStringList{"ap", "5G", "NONE"} << QStringList{"ap", "5g", "none"};
}

void TstAirlinkDialogs::wireless()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, readBack);
    Wireless_Cfg_Dialog dialog;
    // The user cannot change band or encryption, but setWireless still can: the "ap, NONE" row
    // reads back "none" although its list is disabled.
    QVERIFY(!dialog.findChild<QComboBox *>("net_type_list")->isEnabled());
    QVERIFY(!dialog.findChild<QComboBox *>("enc_list")->isEnabled());
    // A quote, a backslash and a space have to survive the round trip unescaped. Any quoting
    // belongs to the code that builds the request, not to the dialog.
    const QString passphrase = QStringLiteral("a\"b\\c d");
    dialog.setWireless(given[0], given[1], "lab", passphrase, given[2]);
    QString type, net, ssid, passwd, enc;
    dialog.getWireless(type, net, ssid, passwd, enc);
    QCOMPARE((QStringList{type, net, enc}), readBack);
    QCOMPARE(ssid, QStringLiteral("lab"));
    QCOMPARE(passwd, passphrase);
    // The field masks what is typed on screen while getWireless still returns the real text, as
    // the comparison above has shown.
    QCOMPARE(dialog.findChild<QLineEdit *>("edit_password")->echoMode(), QLineEdit::Password);
    // Checked for both rows, so filling the dialog leaves the SSID editable in "ap" as well as in
    // "sta". Changing the mode list afterwards is a separate path, covered by ssidFollowsTheMode.
    QVERIFY(dialog.findChild<QLineEdit *>("edit_ssid")->isEnabled());
}

void TstAirlinkDialogs::ssidFollowsTheMode()
{
    Wireless_Cfg_Dialog dialog;
    auto *mode = dialog.findChild<QComboBox *>("mode_list");
    auto *ssid = dialog.findChild<QLineEdit *>("edit_ssid");
    // Starts the dialog away from list entry 0. QComboBox signals currentIndexChanged only when
    // the index really changes, so without this the first step below might trigger nothing.
    dialog.setWireless("sta", "", "", "", "");
    QVERIFY(ssid->isEnabled());
    mode->setCurrentIndex(0);
    QVERIFY(!ssid->isEnabled());
    mode->setCurrentIndex(1);
    QVERIFY(ssid->isEnabled());
    // Switching the mode back and forth must not unlock the encryption list as a side effect.
    QVERIFY(!dialog.findChild<QComboBox *>("enc_list")->isEnabled());
}

void TstAirlinkDialogs::objectiveListFromSettings_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: the key is absent
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<double>("firstMagnification");
    QTest::newRow("absent: the default eight")
        << QVariant() << QStringList{"1.25X", "4X", "10X", "20X", "40X", "50X", "60X", "100X"} << 1.25;
    // Both objectives have magnification 4, so the name decides the order. Text comparison puts
    // "40X" first because '0' sorts before 'X', which is not the order a reader would expect from
    // the numbers.
    QTest::newRow("40X before 4X")
        << QVariant(QString::fromUtf8(R"({"4X":{"magnification":4,"holeindex":2},"40X":{"magnification":4}})"))
        << QStringList{"40X", "4X"} << 4.0;
    // A stored value that is not a JSON object gives an empty list, not the default eight. An
    // empty combo box has invalid current data, and that converts to 0.0.
    QTest::newRow("not an object") << QVariant(QStringLiteral("4X")) << QStringList() << 0.0;
}

void TstAirlinkDialogs::objectiveListFromSettings()
{
    QFETCH(QVariant, value);
    QFETCH(QStringList, items);
    QFETCH(double, firstMagnification);
    QSettings settings;
    if (value.isValid())
        settings.setValue("measure/objective_list_new", value);
    else
        settings.remove("measure/objective_list_new");
    // The dialog reads the settings through its own access, so the value is written out before the
    // dialog is constructed; changing the key afterwards would come too late for the list checked
    // here.
    settings.sync();
    propertyexdlg dialog;
    auto *list = dialog.findChild<QComboBox *>("obj_configtype_comb");
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    QCOMPARE(texts, items);
    QCOMPARE(list->currentData().toDouble(), firstMagnification);
    // Keeps the stored value from reaching later tests. A failed comparison returns before this
    // line, but the next row still starts correctly because it sets or removes the key first.
    settings.remove("measure/objective_list_new");
}

void TstAirlinkDialogs::holesAreListed()
{
    propertyexdlg dialog;
    QJsonArray table;
    dialog.GetObjectiveHole(table); // login id 0: nothing asked
    QVERIFY(table.isEmpty());
    // table.size() is taken before the append, so the holes are numbered 0, 1 and 2.
    for (const double m : {1.25, 4.0, 40.0})
        table.append(QJsonObject{{"hole", table.size()}, {"magnification", m}});
    dialog.setConfig(table);
    auto *holes = dialog.findChild<QComboBox *>("obj_hole_num_comb");
    QCOMPARE(holes->count(), 3);
    // Magnifications are shown without trailing zeros: 1.25 stays "1.25", and 40.0 becomes "40".
    QCOMPARE(holes->itemText(0), QStringLiteral("1.25"));
    QCOMPARE(holes->itemText(2), QStringLiteral("40"));
    // The item data carries the hole number, so a selection can be mapped to a hole without
    // parsing the displayed magnification.
    QCOMPARE(holes->itemData(2).toInt(), 2);
    QCOMPARE(dialog.table(), table);
}

// "save" with a table that was never read tells the user and sends nothing
// (the login id has no session: a request would fail, not show a message).
void TstAirlinkDialogs::unreadTableIsNotWritten()
{
    propertyexdlg dialog;
    // A non-zero id is needed here: with id 0 the dialog might stop for lack of a camera, and the
    // check for an unread table would not be reached.
    dialog.setId(1000);
    TvTest::ScriptedDialogs dialogs;
    // Queued before the click because the message box is modal; verifyAllAnswered then proves that
    // it did appear.
    dialogs.answerButton(QMessageBox::Ok);
    dialog.onClickSetupObjective();
    QString why;
    QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    QVERIFY(dialogs.shown().value(0).text.contains(QStringLiteral("not read")));
    QVERIFY(dialog.table().isEmpty());
}

void TstAirlinkDialogs::propertyButtonsWithoutCamera_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("opened"); // object name of the dialog shown, if any
    // Gives eight rows in total: four slots with id 0, three with the unknown login 1000, and the
    // separate nosepiece row below, which is the one that expects a dialog.
    for (const char *slot : {"onSetWiredIP", "onSetWirelessIP", "onWirelessConfig", "onSetextendConfig"}) {
        QTest::addRow("%s, no camera", slot) << QByteArray(slot) << 0 << QString();
        // A login the link does not know: the query fails, nothing opens.
        if (QByteArray(slot) != "onSetextendConfig")
            QTest::addRow("%s, query fails", slot) << QByteArray(slot) << 1000 << QString();
    }
    // The nosepiece dialog opens (maximized) even when the table cannot be read.
    QTest::newRow("onSetextendConfig, unread table") << QByteArray("onSetextendConfig") << 1000
                                                     << QStringLiteral("propertyexdlg");
}

void TstAirlinkDialogs::propertyButtonsWithoutCamera()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, id);
    QFETCH(QString, opened);
    PropertyDlg dialog;
    dialog.setId(id);
    QSignalSpy close(&dialog, &PropertyDlg::CloseCamera);
    TvTest::ScriptedDialogs dialogs;
    bool maximized = false;
    // An answer is queued only when a dialog is expected. In the other rows the count of shown
    // dialogs must stay 0. The window state is captured inside the callback because the sub-dialog
    // exists only while the slot is running.
    if (!opened.isEmpty())
        dialogs.answerDialogResult(QDialog::Rejected,
                                   [&](QDialog *sub) { maximized = sub->windowState() & Qt::WindowMaximized; });
    // The slot is called by name, so a renamed slot or one that is no longer invokable makes
    // invokeMethod return false and fails here, not at compile time.
    QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData()));
    QString why;
    QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    QCOMPARE(dialogs.shown().size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty()) {
        QCOMPARE(dialogs.shown().at(0).objectName, opened);
        QVERIFY(maximized);
    }
    // A failed query or a rejected sub-dialog must not ask the application to close the camera.
    QCOMPARE(close.count(), 0);
}

// Without a camera (login id 0) a moved slider still shows its value.
void TstAirlinkDialogs::propertySlidersWithoutCamera()
{
    PropertyDlg dialog;
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Gives the slider a known start other than 4095. QSlider emits valueChanged only on a real
    // change, so setting an equal value would not update the edit field.
    dialog.setGainB(100);
    dialog.show();
    auto *gain = dialog.findChild<QSlider *>("gain_b_slider");
    // setValue clamps to the slider's range, so this also proves that the maximum is at least
    // 4095.
    gain->setValue(4095);
    QCOMPARE(dialog.findChild<QLineEdit *>("gain_b_edit")->text(), QStringLiteral("4095"));
    QCOMPARE(dialog.getGainB(), 4095);
    dialog.findChild<QSlider *>("hue_slider")->setValue(7);
    QCOMPARE(dialog.findChild<QLineEdit *>("hueEdit")->text(), QStringLiteral("7"));
}

TV_TEST_MAIN(TstAirlinkDialogs)
#include "tst_airlinkdialogs.moc"
