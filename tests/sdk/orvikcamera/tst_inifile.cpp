/*
 * Writes settings text to a temporary folder, loads it through the INI parser or the settings
 * loader, and compares what comes back. The parser tests look up one key per row. The loader tests
 * check the result code together with the files left on disk: the settings file, its backup and
 * the temporary file. The remaining tests cover number conversion, a failing save and a negative
 * count.
 */
#include "inifile.h"
#include "sdksettings.h"
#include "testkit.h"

#include <QFile>

using Orvikcamera::IniFile;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed QVERIFY returns only from this helper; the calling test runs on, with the failure
    // recorded.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    // A missing file reads the same as an empty one, so tests that care check for existence
    // separately.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compared byte for byte with the rewritten file, so order matters: sections and keys stand in
// byte order, capitals before small letters, which puts [setting] last.
const QByteArray kDefaults = "[AETarget]\nMicroscopeMode=0\nTarget=120\n"
                             "[WhiteBalanceGain]\nblue=1762\ngreen=1024\nred=2063\n"
                             "[setting]\nBrightness=64\nFX3WaitTimes=50\nGamma=1.00000\nimageHue=180\n"
                             "imageSaturation=0\nmaxGain=16\nmaxTime=250\nminGain=1\nminTime=0\n"
                             "save_raw=0\nsdklog_file_size=5\nsdklog_open=0\nstopStreamTime=500\n";

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Spaces go even from inside keys and values: "Max Time" becomes "MaxTime" and "2 50"
        // becomes "250".
        QTest::newRow("spaces-removed") << QByteArray("[setting]\n Max Time = 2 50 \n") << "setting" << "MaxTime" << "250";
        QTest::newRow("tab-kept") << QByteArray("[s]\nk=\t1\n") << "s" << "k" << "\t1";
        QTest::newRow("first-duplicate") << QByteArray("[s]\nk=1\nk=2\n") << "s" << "k" << "1";
        QTest::newRow("blocks-merge") << QByteArray("[s]\na=1\n[t]\nx=9\n[s]\nb=2\na=3\n") << "s" << "b" << "2";
        // The second [s] block adds b but does not replace a, so a stays 1, not 3.
        QTest::newRow("blocks-merge-first") << QByteArray("[s]\na=1\n[t]\nx=9\n[s]\nb=2\na=3\n") << "s" << "a" << "1";
        QTest::newRow("key-before-section") << QByteArray("k=1\n[s]\nj=2\n") << "" << "k" << "";
        QTest::newRow("no-key") << QByteArray("[s]\n=x\nj=2\n") << "s" << "" << "";
        QTest::newRow("no-value") << QByteArray("[s]\nx=\nj=2\n") << "s" << "x" << "";
        QTest::newRow("crlf") << QByteArray("[s]\r\nk=12\r\n") << "s" << "k" << "12";
        QTest::newRow("cr-in-section") << QByteArray("[s]\r\nk=1\r\n") << "s" << "k" << "1";
        QTest::newRow("blank-before-bracket") << QByteArray("   [a b]\nk=v\n") << "a b" << "k" << "v";
        // One line does two jobs: it opens section s and is also stored there as an entry whose
        // key is the whole text before the equals sign.
        QTest::newRow("section-and-key") << QByteArray("[s]k=v\n") << "s" << "[s]k" << "v";
        QTest::newRow("semicolon-key") << QByteArray("[s]\n;c=1\n") << "s" << ";c" << "1";
        // The explicit length is needed because the text contains a NUL, where QByteArray would
        // otherwise end it.
        QTest::newRow("binary") << QByteArray("[s]\n\x01\xff=\x00\x80\n", 11) << "s" << "\x01\xff" << "";
        QTest::newRow("case-sensitive") << QByteArray("[S]\nk=1\n") << "s" << "k" << "";
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        TvTest::TempAppFolder folder;
        write(folder.filePath("Setting.ini"), text);
        IniFile ini;
        ini.load(folder.filePath("Setting.ini").toStdString());
        // An absent key and an empty value both come back as an empty string.
        QCOMPARE(QString::fromStdString(ini.get(section.toStdString(), key.toStdString())), value);
    }

    void toInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "50" << 50;
        QTest::newRow("float") << "1.00000" << 1;
        QTest::newRow("sign") << " -7x" << -7;
        QTest::newRow("word") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        // Out-of-range numbers stop at the int limits instead of wrapping round.
        QTest::newRow("huge") << "99999999999999999999" << 2147483647;
        QTest::newRow("huge-negative") << "-99999999999999999999" << int(-2147483647 - 1);
    }
    void toInt()
    {
        QFETCH(QString, text);
        QTEST(IniFile::toInt(text.toStdString()), "value");
    }

    void loadResults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("backup");
        QTest::newRow("empty") << QByteArray() << 2 << true << false;
        // The entry k=1 precedes any section and does not count, so the defaults replace the file;
        // its old text goes to the backup, which an empty file does not get.
        QTest::newRow("no-entries") << QByteArray("; c\n\nk=1\n") << 2 << true << true;
        // One entry is enough for result 1: the file stays as it is, without the other defaults
        // being added.
        QTest::newRow("entries") << QByteArray("[setting]\nFX3WaitTimes=9\n") << 1 << false << false;
    }
    void loadResults()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, rewritten);
        QFETCH(bool, backup);
        TvTest::TempAppFolder folder;
        const QString path = folder.filePath("Setting.ini");
        write(path, text);
        IniFile ini;
        QTEST(Orvikcamera::loadSettings(ini, path.toStdString()), "result");
        QCOMPARE(read(path), rewritten ? kDefaults : text);
        QCOMPARE(QFile::exists(path + ".bak"), backup);
        if (backup)
            QCOMPARE(read(path + ".bak"), text);
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void missingFileNotCreated()
    {
        TvTest::TempAppFolder folder;
        IniFile ini;
        const QString path = folder.filePath("Setting.ini");
        // Result 0 means no file, distinct from 2, where a file without entries is rewritten.
        QCOMPARE(Orvikcamera::loadSettings(ini, path.toStdString()), 0);
        QVERIFY(!QFile::exists(path));
    }

    void saveFailsCleanly()
    {
        IniFile ini;
        ini.set("s", "k", "v");
        QCOMPARE(ini.save("/nonexistent-folder/Setting.ini"), -1);
    }

    void negativePauseCountsZero()
    {
        IniFile ini;
        ini.set("setting", "stopStreamTime", "-40");
        // The count is held at zero while the plain integer keeps its sign: -40 gives 0 here and
        // -40 below.
        QCOMPARE(Orvikcamera::settingCount(ini, "stopStreamTime"), 0);
        QCOMPARE(Orvikcamera::settingInt(ini, "stopStreamTime"), -40);
    }
};

TV_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
