/*
 * Checks which bytes two settings dialogs put on a serial port, with a pseudo-terminal standing in
 * for the hardware. Where a port is opened, the test hands the peer's device path to
 * openSerialDevice, sends a command through SendSeriesInfo and reads it back from the other end.
 * The dialogs are also destroyed and the port read again, because closing can send bytes of its
 * own. The peer is declared before the dialog, so at the end of a test the dialog goes first,
 * while its port still has another end.
 */
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "systemsettingsdialog.h"
#include "systemsettingsdlg.h"

#include <QElapsedTimer>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using ORVIK::UI::SystemSettingsDialog;
using ORVIK::UI::SystemsettingsDlg;

namespace {

// A pseudo-terminal pair: the dialogs' port opens the device side, the test
// reads what reached the other side.
class PtyPeer
{
public:
    PtyPeer()
    {
        char name[256] = {};
        int device = -1;
        if (openpty(&m_peer, &device, name, nullptr, nullptr) != 0)
            return;
        termios raw {};
        tcgetattr(device, &raw);
        cfmakeraw(&raw);
        // Raw mode turns off echo, line buffering and output translation, so bytes cross unchanged
        // and the byte counts in the tests are exact.
        tcsetattr(device, TCSANOW, &raw);
        // The dialog opens its own descriptor on the path.
        m_device = device;
        m_path = QString::fromLocal8Bit(name);
        // The old flags are read first so that only O_NONBLOCK is added. With it a read never
        // hangs when poll reported something other than data.
        fcntl(m_peer, F_SETFL, fcntl(m_peer, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_device >= 0)
            ::close(m_device);
    }

    // False when openpty failed and the constructor returned early, so tests check it before they
    // use the path.
    bool isValid() const { return m_peer >= 0; }
    QString devicePath() const { return m_path; }

    // What arrives within boundMs, stopping early once expected bytes came.
    QByteArray read(int boundMs, int expected)
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        // Polling in slices of 20 ms keeps the overrun past boundMs small. The expected count only
        // ends the loop: one read can take up to 64 bytes, so surplus bytes are returned as well
        // and make the comparison fail.
        while (timer.elapsed() < boundMs && bytes.size() < expected) {
            pollfd fd {m_peer, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            char buffer[64];
            const ssize_t got = ::read(m_peer, buffer, sizeof buffer);
            if (got > 0)
                bytes.append(buffer, int(got));
        }
        return bytes;
    }

private:
    int m_peer = -1;
    // Held open for the peer's whole life. On Linux, reads on the other side fail with EIO once
    // the last descriptor of the device side is closed, and one test reads after the dialog has
    // gone.
    int m_device = -1;
    QString m_path;
};

// A test that expects silence waits this long in full, so it is short. kArrivalMs is just an upper
// bound, cut short as soon as the bytes are there.
const int kQuietMs = 300;
const int kArrivalMs = 5000;

} // namespace

class TestSystemSettingsSerial : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshSettingsState(); }

    void closedPortsSendNothing()
    {
        PtyPeer peer;
        QVERIFY(peer.isValid());
        auto global = std::make_unique<SystemSettingsDialog>();
        auto settings = std::make_unique<SystemsettingsDlg>();
        QVERIFY(!global->isSerialOpen());
        QVERIFY(!settings->isSerialOpen());
        global->SendSeriesInfo(QStringLiteral("QQQQ"));
        settings->SendSeriesInfo(QStringLiteral("QQQQ"));
        // Destroyed before the read, so a farewell sent through a port that was never opened would
        // be caught too.
        global.reset();
        settings.reset();
        QCOMPARE(peer.read(kQuietMs, 1), QByteArray());
    }

    void openedPortDeliversTheCommand_data()
    {
        QTest::addColumn<bool>("global");
        QTest::newRow("global-parameters dialog") << true;
        QTest::newRow("system settings dialog") << false;
    }

    void openedPortDeliversTheCommand()
    {
        QFETCH(bool, global);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        std::unique_ptr<QDialog> dialog;
        if (global) {
            auto *d = new SystemSettingsDialog;
            // The smart pointer takes the dialog before the first QVERIFY, which returns from the
            // function on failure and would otherwise leak it.
            dialog.reset(d);
            QVERIFY(d->openSerialDevice(peer.devicePath()));
            d->SendSeriesInfo(QStringLiteral("QQQQ"));
        } else {
            auto *d = new SystemsettingsDlg;
            dialog.reset(d);
            QVERIFY(d->openSerialDevice(peer.devicePath()));
            d->SendSeriesInfo(QStringLiteral("QQQQ"));
        }
        QCOMPARE(peer.read(kArrivalMs, 4), QByteArray("\x51\x51\x51\x51"));
        dialog.reset();
        // Only the global-parameters dialog says goodbye to an open port.
        if (global)
            QCOMPARE(peer.read(kArrivalMs, 4), QByteArray("CCCC"));
        else
            QCOMPARE(peer.read(kQuietMs, 1), QByteArray());
    }

    void commandIsLatin1()
    {
        PtyPeer peer;
        QVERIFY(peer.isValid());
        SystemSettingsDialog dialog;
        QVERIFY(dialog.openSerialDevice(peer.devicePath()));
        // U+00E9 is the single byte E9 in Latin-1 but the two bytes C3 A9 in UTF-8, so a UTF-8
        // send would give three bytes and not match.
        dialog.SendSeriesInfo(QString::fromUtf8("A\u00e9"));
        QCOMPARE(peer.read(kArrivalMs, 2), QByteArray("A\xe9"));
    }
};

TV_TEST_MAIN(TestSystemSettingsSerial)
#include "tst_systemsettings_serial.moc"
