/*
 * Checks what CTabWidget accepts when something is dragged onto it and which signal a drop
 * produces. The tests build mime data, either file URLs or a tool button's payload, and send the
 * drag events directly to the widget, so no real mouse drag is needed. A drop of local files must
 * emit openFiles, and a tool button dragged from this program must emit deleteAction with its
 * number. Drop tests go through dropOn, which sends the entry first and the drop after it.
 */
#include "testkit.h"

#include "component/ctabbar.h"
#include "component/ctabwidget.h"
#include "component/toolbarmime.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// QDataStream writes a qint32 as four bytes, high byte first by default, so 7 becomes 00 00 00 07.
// The drop tests cut or extend this to get payloads of a wrong length.
QByteArray toolPayload(qint32 id)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << id;
    return bytes;
}

// A name with "://" is parsed as a URL as it stands; the others become file URLs.
QList<QUrl> toUrls(const QStringList &names)
{
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << (name.contains("://") ? QUrl(name) : QUrl::fromLocalFile(name));
    return urls;
}

// A drop reaches the widget that accepted the drag's entry.
bool dropOn(CTabWidget *tabs, const QMimeData *data)
{
    // sendEvent delivers the event before it returns, so the accepted flag can be read right after
    // it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs, &enter);
    // With a refused entry no drop is sent. The tests wrap the call in QVERIFY, so a refusal fails
    // them instead of passing as "no signal".
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs, &drop);
    return true;
}

} // namespace

class TestCTabWidget : public QObject
{
    Q_OBJECT

private slots:
    void tabBarIsTheCTabBar();
    void dragEnterAcceptsImages_data();
    void dragEnterAcceptsImages();
    void dropOpensLocalFiles_data();
    void dropOpensLocalFiles();
    void dropOfToolButton_data();
    void dropOfToolButton();
};

void TestCTabWidget::tabBarIsTheCTabBar()
{
    CTabWidget tabs;
    QVERIFY(tabs.cTabBar());
    // Finding the same pointer among the children shows that the bar is really part of the widget
    // and not a separate object.
    QCOMPARE(tabs.findChild<CTabBar *>(), tabs.cTabBar());
    QVERIFY(tabs.acceptDrops());
}

// The suffix counts without regard to case. In a mixed list the first name decides: "a.txt, b.png"
// is refused while "b.png, a.txt" is accepted.
void TestCTabWidget::dragEnterAcceptsImages_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("PHOTO.JPG") << QStringList{"/data/PHOTO.JPG"} << true;
    QTest::newRow("scan.jpeg") << QStringList{"/data/scan.jpeg"} << true;
    QTest::newRow("a.Tiff") << QStringList{"/data/a.Tiff"} << true;
    QTest::newRow("icon.ico") << QStringList{"/data/icon.ico"} << true;
    QTest::newRow("b.bmp") << QStringList{"/data/b.bmp"} << true;
    QTest::newRow("c.png") << QStringList{"/data/c.png"} << true;
    QTest::newRow("d.tif") << QStringList{"/data/d.tif"} << true;
    QTest::newRow("notes.txt") << QStringList{"/data/notes.txt"} << false;
    QTest::newRow("a.txt, b.png") << QStringList{"/data/a.txt", "/data/b.png"} << false;
    QTest::newRow("b.png, a.txt") << QStringList{"/data/b.png", "/data/a.txt"} << true;
    QTest::newRow("folder") << QStringList{"/data/pictures/"} << false;
    QTest::newRow("no URLs (tool button)") << QStringList{} << true;
}

void TestCTabWidget::dragEnterAcceptsImages()
{
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);

    CTabWidget tabs;
    QMimeData data;
    data.setUrls(toUrls(names));
    // The row without names stands for a tool button drag, so it carries a payload in place of
    // files.
    if (names.isEmpty())
        data.setData("toolbtn_id", toolPayload(3));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tabs, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

// The files must arrive in the order they were dropped, with the remote URLs left out. In the last
// two rows the entry is still accepted, but nothing remains to open and no signal may follow.
void TestCTabWidget::dropOpensLocalFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("opened"); // empty: no openFiles

    QTest::newRow("two images in order") << QStringList{"/data/b.png", "/data/a.jpg"}
                                         << QStringList{"/data/b.png", "/data/a.jpg"};
    QTest::newRow("non-local skipped")
        << QStringList{"http://example.invalid/x.png", "/data/a.jpg", "ftp://h/y.tif"}
        << QStringList{"/data/a.jpg"};
    QTest::newRow("only non-local") << QStringList{"https://example.invalid/x.png"}
                                    << QStringList{};
    QTest::newRow("no URLs") << QStringList{} << QStringList{};
}

void TestCTabWidget::dropOpensLocalFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, opened);

    CTabWidget tabs;
    QSignalSpy opens(&tabs, &CTabWidget::openFiles);
    QSignalSpy deletes(&tabs, &CTabWidget::deleteAction);
    QMimeData data;
    data.setUrls(toUrls(names));
    QVERIFY(dropOn(&tabs, &data));

    QCOMPARE(deletes.size(), 0);
    if (opened.isEmpty()) {
        QCOMPARE(opens.size(), 0);
    } else {
        // One signal carries the whole list; it is not emitted once per file.
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens.first().at(0).toStringList(), opened);
    }
}

// A deletion needs a payload of exactly four bytes and the mark of this program. Position 0 is a
// valid number, which is why -1 stands for no signal.
void TestCTabWidget::dropOfToolButton_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<bool>("internal"); // started by this program
    QTest::addColumn<int>("deleted"); // -1: nothing emitted
    QTest::addColumn<int>("opened");

    QTest::newRow("position 7") << toolPayload(7) << false << true << 7 << 0;
    QTest::newRow("position 0") << toolPayload(0) << false << true << 0 << 0;
    // With both kinds of data in a marked drag, just the button counts and the file is not opened.
    QTest::newRow("position wins over URLs") << toolPayload(12) << true << true << 12 << 0;
    QTest::newRow("3 bytes") << toolPayload(7).left(3) << false << true << -1 << 0;
    QTest::newRow("5 bytes") << toolPayload(7) + 'x' << false << true << -1 << 0;
    QTest::newRow("empty") << QByteArray() << false << true << -1 << 0;
    QTest::newRow("foreign button drag") << toolPayload(7) << false << false << -1 << 0;
    // Without the mark the payload is passed over, and the drop is handled as an ordinary one of
    // files.
    QTest::newRow("foreign drag with files opens them") << toolPayload(7) << true << false << -1
                                                        << 1;
}

void TestCTabWidget::dropOfToolButton()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, withUrls);
    QFETCH(bool, internal);
    QFETCH(int, deleted);
    QFETCH(int, opened);

    CTabWidget tabs;
    QSignalSpy opens(&tabs, &CTabWidget::openFiles);
    QSignalSpy deletes(&tabs, &CTabWidget::deleteAction);
    QMimeData data;
    data.setData("toolbtn_id", payload);
    if (withUrls)
        data.setUrls({QUrl::fromLocalFile("/data/a.png")});
    // The mark is put on the mime data itself, so it travels with both events that dropOn sends.
    if (internal)
        ORVIK::GLOBAL::ToolbarMime::markInternal(&data);
    QVERIFY(dropOn(&tabs, &data));

    QCOMPARE(opens.size(), opened);
    // Separates the rows that expect no deletion from those where the number in the signal must
    // match the payload, such as 12 for toolPayload(12).
    if (deleted < 0) {
        QCOMPARE(deletes.size(), 0);
    } else {
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().at(0).toInt(), deleted);
    }
}

TV_TEST_MAIN(TestCTabWidget)
#include "tst_ctabwidget.moc"
