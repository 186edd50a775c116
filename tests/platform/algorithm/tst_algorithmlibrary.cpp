/*
 * Loads the algorithm library from a folder and checks what happens when it is present, missing,
 * damaged or unwilling. Each test points AlgorithmLibrary at a folder with setFolder, then asks
 * create for an object; the folder is shared by the whole process, so cleanup puts the normal one
 * back. Failures show up as a null object plus warnings, which WarningLog gathers, while successes
 * are proved by converting a pixel.
 */
#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

// Files are copied into the temporary folders under this name; with another name the damaged ones
// would only be reported as not found.
const char kLibraryFile[] = "libOrvikAlgorithmDllLite.so";

// Collects the warnings logged while it lives.
class WarningLog
{
public:
    // Only one log may live at a time: the destructor clears s_current, so an outer log would stop
    // collecting once an inner one ended.
    WarningLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList lines() const { return m_lines; }

private:
    // Static because Qt takes a plain function pointer, hence the object is reached through
    // s_current. Messages are not passed on to the previous handler, so QTest::ignoreMessage has
    // no effect while a log lives.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && s_current)
            s_current->m_lines << message;
    }

    static WarningLog *s_current;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
WarningLog *WarningLog::s_current = nullptr;

// RGB48 -> RGB24, high byte, of one pixel: proves an object works.
int convertOnePixel(COrvikAlgorithmDllLite &algorithm, unsigned char out[3])
{
    const uint16_t in[3] = {0x1200, 0x3400, 0x5600};
    OrvikSignal record;
    record.inputs = {reinterpret_cast<unsigned char *>(const_cast<uint16_t *>(in))};
    record.outputs = {out};
    record.height = 1;
    record.width = 1;
    record.inChannels = 3;
    // Method 0 keeps the high byte of each sample, so 0x1200 becomes 0x12.
    record.intParams = {0, 0};
    return algorithm.OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_RGB48_TO_RGB24);
}

} // namespace

class TestAlgorithmLibrary : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every test function, failed ones included, so none starts with the
    // deleted temporary folder of another.
    void cleanup() { AlgorithmLibrary::setFolder(TvTest::binDir()); }

    void loadsLibraryOfFolder()
    {
        AlgorithmLibrary::setFolder(TvTest::binDir());
        QVERIFY(AlgorithmLibrary::isAvailable());
        auto first = AlgorithmLibrary::create();
        auto second = AlgorithmLibrary::create();
        QVERIFY(first);
        QVERIFY(second);
        QVERIFY(first.get() != second.get());
        unsigned char out[3] = {};
        QCOMPARE(convertOnePixel(*first, out), 1);
        QCOMPARE(out[0], uchar(0x12));
        QCOMPARE(out[1], uchar(0x34));
        QCOMPARE(out[2], uchar(0x56));
    }

    void createsFromManyThreads()
    {
        AlgorithmLibrary::setFolder(TvTest::binDir());
        std::atomic<int> working{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            // A QVERIFY in here would only leave the lambda, so each thread counts its success and
            // the main thread compares the total after the joins.
            threads.emplace_back([&working]() {
                auto algorithm = AlgorithmLibrary::create();
                unsigned char out[3] = {};
                if (algorithm && convertOnePixel(*algorithm, out) == 1 && out[2] == 0x56)
                    ++working;
            });
        }
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(working.load(), 8);
    }

    void unusableLibrary_data()
    {
        QTest::addColumn<QString>("source"); // file copied in as the library; empty: none
        QTest::addColumn<QByteArray>("content"); // written when source is empty
        QTest::addColumn<QString>("warning");

        QTest::newRow("missing") << QString() << QByteArray() << "algorithm library not found";
        // The literal is split after \x7f because a hex escape takes every hex digit that follows,
        // and the E would become part of it.
        QTest::newRow("not a library")
            << QString() << QByteArray("\x7f" "ELF but not really") << "algorithm library not loaded";
        QTest::newRow("no entry") << QString::fromUtf8(TV_ALG_NOENTRY_LIBRARY) << QByteArray()
                                  << "load address fail";
    }
    void unusableLibrary()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(kLibraryFile);
        // With both source and content empty nothing is written, which gives the "missing" case.
        if (!source.isEmpty()) {
            QVERIFY(QFile::copy(source, target));
        } else if (!content.isEmpty()) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        WarningLog log;
        AlgorithmLibrary::setFolder(folder.path());
        QVERIFY(!AlgorithmLibrary::create());
        QVERIFY(!AlgorithmLibrary::create());
        QVERIFY(!AlgorithmLibrary::isAvailable());
        // Three calls have failed by now, yet one warning is expected: a failed load is reported
        // once for the folder, not once a call.
        QVERIFY2(log.count(warning) == 1, qPrintable(log.lines().join('\n')));
        QCOMPARE(log.lines().size(), 1);
    }

    // This library loads and has its entry, but the entry returns 7 and a null object. The refusal
    // belongs to the single call, so two calls give two warnings.
    void refusingEntryLogsEachTime()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QFile::copy(QString::fromUtf8(TV_ALG_REFUSING_LIBRARY), folder.filePath(kLibraryFile)));
        WarningLog log;
        AlgorithmLibrary::setFolder(folder.path());
        QVERIFY(!AlgorithmLibrary::create());
        QVERIFY(!AlgorithmLibrary::create());
        QCOMPARE(log.count("get dll address fail"), 2);
        QCOMPARE(log.lines().size(), 2);
    }

    void defaultFolderIsApplicationFolder()
    {
        // The test program's folder holds no library; a search by bare name
        // or in other folders would find the built one.
        WarningLog log;
        AlgorithmLibrary::setFolder(QString());
        QVERIFY(!AlgorithmLibrary::create());
        // The warning must carry the full path that was tried, which shows where the search went.
        const QString expected = QCoreApplication::applicationDirPath() + '/' + kLibraryFile;
        QVERIFY2(log.count(expected) == 1, qPrintable(log.lines().join('\n')));
    }

    void folderChangeTakesEffect()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        AlgorithmLibrary::setFolder(TvTest::binDir());
        auto made = AlgorithmLibrary::create();
        QVERIFY(made);

        // Must come before the call that logs; QtTest also fails the test if the announced warning
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("algorithm library not found"));
        AlgorithmLibrary::setFolder(empty.path());
        QVERIFY(!AlgorithmLibrary::create());

        // The object made before stays usable: its library stays loaded.
        unsigned char out[3] = {};
        QCOMPARE(convertOnePixel(*made, out), 1);

        AlgorithmLibrary::setFolder(TvTest::binDir());
        QVERIFY(AlgorithmLibrary::create());
    }

    void entryRefusesNullPointer()
    {
        // Calls the exported function directly, without AlgorithmLibrary, to check its own
        // contract: non-zero for a null pointer, 0 and an object otherwise. The QLibrary
        // destructor does not unload the library.
        QLibrary library(TvTest::binDir() + '/' + kLibraryFile);
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        using Entry = int (*)(void **);
        const auto entry = reinterpret_cast<Entry>(library.resolve("OrvikLiteExport"));
        QVERIFY(entry);
        QVERIFY(entry(nullptr) != 0);
        void *object = nullptr;
        QCOMPARE(entry(&object), 0);
        QVERIFY(object);
        delete static_cast<COrvikAlgorithmDllLite *>(object);
    }
};

TV_TEST_MAIN(TestAlgorithmLibrary)
#include "tst_algorithmlibrary.moc"
