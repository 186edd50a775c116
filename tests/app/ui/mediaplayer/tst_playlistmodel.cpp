/*
 * Exercises PlaylistModel as a one-column list over a QMediaPlaylist. A helper builds a playlist,
 * bindPlaylist attaches it, and later changes are made on the playlist itself to see whether the
 * model follows. The checks cover index bounds, the text shown for a URL, how long an edited title
 * lasts, the row signals views depend on, and what happens to the old playlist on rebinding.
 */
#include "playlistmodel.h"
#include "testkit.h"

#include <QMediaPlaylist>
#include <QSignalSpy>
#include <QUrl>

class TestPlaylistModel : public QObject
{
    Q_OBJECT

private slots:
    void unboundHasNoRows();
    void indexBounds_data();
    void indexBounds();
    void showsFileNameOfPath_data();
    void showsFileNameOfPath();
    void cachedValueLastsUntilPlaylistChanges_data();
    void cachedValueLastsUntilPlaylistChanges();
    void removalIsProperRowRemoval();
    void rebindingKeepsOrReplacesPlaylist();
};

namespace {

QMediaPlaylist *playlistOf(const QStringList &urls)
{
    // Created without a parent and never deleted by the tests, which hand it to bindPlaylist. The
    // rebinding test shows that a playlist is destroyed when another replaces it.
    auto *playlist = new QMediaPlaylist;
    for (const QString &url : urls)
        playlist->addMedia(QUrl(url));
    return playlist;
}

} // namespace

void TestPlaylistModel::unboundHasNoRows()
{
    PlaylistModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.index(0, 0).isValid());
    // The index passed here is itself invalid, so data() must accept that and return an invalid
    // QVariant.
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

void TestPlaylistModel::indexBounds_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("valid");
    QTest::newRow("first") << 0 << 0 << true;
    QTest::newRow("last") << 1 << 0 << true;
    // With two entries the valid rows are 0 and 1, so 2 is the first row past the end.
    QTest::newRow("row = count") << 2 << 0 << false;
    QTest::newRow("negative row") << -1 << 0 << false;
    QTest::newRow("column 1") << 0 << 1 << false;
}

void TestPlaylistModel::indexBounds()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, valid);
    PlaylistModel model;
    model.bindPlaylist(playlistOf({"file:///m/a.mp4", "file:///m/b.mp4"}));
    QCOMPARE(model.index(row, column).isValid(), valid);
    QVERIFY(!model.parent(model.index(0, 0)).isValid());
    // The list is flat: a valid item has neither rows nor columns beneath it, although the root
    // reports one column.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
}

void TestPlaylistModel::showsFileNameOfPath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("suffix kept") << "file:///m/a.b.mkv"
                                 << "a.b.mkv";
    // The name comes from the path alone, so the query is dropped. Percent escapes are decoded in
    // the next row, and a path that ends in a slash has no file name and shows as empty text.
    QTest::newRow("remote") << "http://example.invalid/v/clip.mp4?x=1"
                            << "clip.mp4";
    QTest::newRow("encoded") << "file:///m/my%20clip.mp4"
                             << "my clip.mp4";
    QTest::newRow("ends in slash") << "file:///m/dir/"
                                   << "";
}

void TestPlaylistModel::showsFileNameOfPath()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    PlaylistModel model;
    model.bindPlaylist(playlistOf({url}));
    QCOMPARE(model.data(model.index(0, 0)).toString(), shown);
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

void TestPlaylistModel::cachedValueLastsUntilPlaylistChanges_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("insert") << 0;
    QTest::newRow("remove") << 1;
    QTest::newRow("change") << 2;
}

void TestPlaylistModel::cachedValueLastsUntilPlaylistChanges()
{
    QFETCH(int, change);
    PlaylistModel model;
    QMediaPlaylist *playlist = playlistOf({"file:///m/a.mp4", "file:///m/b.mp4"});
    model.bindPlaylist(playlist);
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    // The edited title is held by the model and announced once. It hides the file name until the
    // playlist changes.
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("My title"), Qt::EditRole));
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("My title"));
    switch (change) {
    case 0:
        playlist->addMedia(QUrl(QStringLiteral("file:///m/c.mp4")));
        break;
    case 1:
        // Row 1 goes and row 0 stays where it was, yet the title on row 0 must be forgotten too.
        // The same holds for an entry added at the end.
        playlist->removeMedia(1);
        break;
    case 2:
        // Moving emits mediaChanged over the rows it touches.
        playlist->moveMedia(1, 0);
        break;
    }
    const QString first = model.data(model.index(0, 0)).toString();
    // After the move b.mp4 stands in row 0. In the other two cases a.mp4 is still there, under its
    // file name again.
    QCOMPARE(first, change == 2 ? QStringLiteral("b.mp4") : QStringLiteral("a.mp4"));
}

void TestPlaylistModel::removalIsProperRowRemoval()
{
    PlaylistModel model;
    QMediaPlaylist *playlist = playlistOf({"file:///m/a.mp4", "file:///m/b.mp4", "file:///m/c.mp4"});
    model.bindPlaylist(playlist);
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The range is inclusive, so two entries leave in one step. That must give a single pair of
    // signals with first row 0 and last row 1, and c.mp4 moves up to row 0.
    playlist->removeMedia(0, 1);
    QCOMPARE(aboutToRemove.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("c.mp4"));
}

void TestPlaylistModel::rebindingKeepsOrReplacesPlaylist()
{
    PlaylistModel model;
    // The QPointer turns null when the playlist is destroyed, which lets the test observe its
    // lifetime.
    QPointer<QMediaPlaylist> first = playlistOf({"file:///m/a.mp4"});
    model.bindPlaylist(first);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Binding the same playlist again resets the model but must not delete the playlist it is
    // about to use.
    model.bindPlaylist(first);
    QVERIFY(first);
    QCOMPARE(reset.count(), 1);
    // Bound once only: one insert notification per change.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    first->addMedia(QUrl(QStringLiteral("file:///m/b.mp4")));
    QCOMPARE(inserted.count(), 1);
    // No event loop runs before the check, so the old playlist has to be gone by the time this
    // call returns.
    model.bindPlaylist(playlistOf({}));
    QVERIFY(!first);
    QCOMPARE(model.rowCount(), 0);
}

TV_TEST_MAIN(TestPlaylistModel)
#include "tst_playlistmodel.moc"
