#include "testkit.h"

#include "winmodule.h"

#include <QFileInfo>
#include <QtTest>

namespace {
int anchorInProgram()
{
    return 1;
}
} // namespace

class TestWinModule : public QObject
{
    Q_OBJECT

private slots:
    // The module that holds an address: the library, the program, or none.
    void moduleOfAnAddress()
    {
        const std::string library = Win::moduleFileName(reinterpret_cast<const void *>(&Win::moduleFileName));
        QCOMPARE(QFileInfo(QString::fromStdString(library)).fileName(), QString("libplatform_win_sync.so"));
        const std::string program = Win::moduleFileName(reinterpret_cast<const void *>(&anchorInProgram));
        QCOMPARE(QFileInfo(QString::fromStdString(program)).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(Win::moduleFileName(nullptr), std::string());
        int onTheStack = 0;
        QCOMPARE(Win::moduleFileName(&onTheStack), std::string());
    }
};

TV_TEST_MAIN(TestWinModule)
#include "tst_winmodule.moc"
