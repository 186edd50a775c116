/*
 * Checks that the pictures named by the toolbar, page and application style sheets, and those
 * compiled in under the high-DPI folder, can be decoded. Most tests take a sheet, pull the picture
 * paths out of it and render each path at three sizes. The remaining tests look at the buttons: a
 * look whose picture cannot be read must give way to text, and a button with a look must show no
 * text. Resources are registered once, before any test data is built.
 */
#include "testkit.h"

#include "captureandrecord.h"
#include "component/extoolbutton.h"
#include "component/toolbaractiontable.h"
#include "startup.h"
#include "component/toolpage.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

using ORVIK::GLOBAL::ExToolButton;

namespace {

// Returns the paths in sheet order with duplicates kept, so the count equals the number of url()
// entries. For example, "border-image: url( :/a.png );" gives ":/a.png". Quotes inside the
// brackets would stay part of the path.
QStringList picturesOf(const QString &sheet)
{
    QStringList pictures;
    static const QRegularExpression url(QStringLiteral("url\\(\\s*([^)\\s]+)\\s*\\)"));
    auto it = url.globalMatch(sheet);
    while (it.hasNext())
        pictures << it.next().captured(1);
    return pictures;
}

// An unreadable resource gives an empty text, which names no pictures and so fails in
// verifyPictures instead of passing unnoticed.
QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Null names the first size at which path gives no picture.
QString failingSize(const QString &path)
{
    const QIcon icon(path);
    if (icon.isNull())
        return QStringLiteral("null icon");
    // A QIcon made from a file name does not prove that the file decodes, so pixmaps are asked for
    // at real sizes.
    for (int size : {16, 24, 32}) {
        const QPixmap pixmap = icon.pixmap(size, size);
        if (pixmap.isNull() || pixmap.toImage().convertToFormat(QImage::Format_ARGB32).isNull())
            return QString::number(size);
    }
    // An empty result means success; any text is the failure.
    return QString();
}

// QVERIFY returns from this helper alone, not from the calling test, so the callers use it as
// their last step.
void verifyPictures(const QStringList &pictures)
{
    // An empty list would pass the loop without checking anything.
    QVERIFY(!pictures.isEmpty());
    for (const QString &picture : pictures) {
        const QString failure = failingSize(picture);
        QVERIFY2(failure.isEmpty(), qPrintable(picture + QStringLiteral(": ") + failure));
    }
}

} // namespace

class TestIconResources : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the data functions, which already read sheets from the resources.
    void initTestCase()
    {
        ExToolButton::initIconResources();
        ORVIK::GLOBAL::Startup::initResources();
    }

    void toolbarLooks_data()
    {
        // Style 0 is the day look and 1 the night look, so each id with an icon gives two rows.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("style");
        for (int id = 2; id < ORVIK::GLOBAL::kToolbarCommandCount; ++id) {
            if (ORVIK::GLOBAL::toolbarIconPath(id).isEmpty())
                continue; // a text button
            QTest::addRow("day %d", id) << id << 0;
            QTest::addRow("night %d", id) << id << 1;
        }
    }

    void toolbarLooks()
    {
        QFETCH(int, id);
        QFETCH(int, style);
        const QStringList pictures = picturesOf(ExToolButton::styleSheetFor(id, style));
        // Checked before decoding, so a sheet that loses one of its url() entries fails even if
        // the others are fine.
        QCOMPARE(pictures.size(), 4);
        verifyPictures(pictures);
    }

    void commandTableIcons_data()
    {
        QTest::addColumn<int>("id");
        for (int id = 2; id < ORVIK::GLOBAL::kToolbarCommandCount; ++id)
            if (!ORVIK::GLOBAL::toolbarIconPath(id).isEmpty())
                QTest::addRow("%d", id) << id;
    }

    void commandTableIcons()
    {
        QFETCH(int, id);
        verifyPictures({ORVIK::GLOBAL::toolbarIconPath(id)});
    }

    void pageLooks_data()
    {
        QTest::addColumn<QString>("sheet");
        for (int style : {0, 1}) {
            const char *theme = style ? "night" : "day";
            QTest::addRow("%s record", theme) << CaptureAndRecord::recordStyleSheet(style);
            QTest::addRow("%s capture", theme) << CaptureAndRecord::captureStyleSheet(style);
            QTest::addRow("%s blink 0", theme) << CaptureAndRecord::recordBlinkStyleSheet(style, 0);
            QTest::addRow("%s blink 1", theme) << CaptureAndRecord::recordBlinkStyleSheet(style, 1);
            // The arrows are plain paths, so they are wrapped in url() to pass through the same
            // extraction as the real sheets.
            QTest::addRow("%s fold arrows", theme)
                << QStringLiteral("url(%1) url(%2)")
                       .arg(ToolPage::arrowImage(style, true), ToolPage::arrowImage(style, false));
        }
        // The application sheets style the play bar by object name.
        QTest::newRow("night application sheet") << resourceText(QStringLiteral(":/qss/psblack_a.css"));
        QTest::newRow("day application sheet") << resourceText(QStringLiteral(":/qss/flatwhite_a.css"));
    }

    void pageLooks()
    {
        QFETCH(QString, sheet);
        verifyPictures(picturesOf(sheet));
    }

    void applicationSheetsStyleThePlayBar()
    {
        for (const char *sheet : {":/qss/psblack_a.css", ":/qss/flatwhite_a.css"}) {
            const QString text = resourceText(QLatin1String(sheet));
            // The match is on exact text, for example "#kxd_play_btn {" with one space before the
            // brace, so reformatting the sheets or renaming the objects breaks it.
            for (const char *button : {"kxd_play_btn", "kxd_previous_btn", "kxd_next_btn"})
                QVERIFY2(text.contains(QStringLiteral("#%1 {").arg(QLatin1String(button))),
                         button);
        }
    }

    // Every picture compiled in decodes, including those no sheet names yet.
    void everyCompiledPictureDecodes()
    {
        int count = 0;
        QDirIterator it(QStringLiteral(":/new/icon_files/resource/hi_dpi"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString failure = failingSize(path);
            QVERIFY2(failure.isEmpty(), qPrintable(path + QStringLiteral(": ") + failure));
            ++count;
        }
        // Guards against a wrong or unregistered folder, where the loop would find nothing and
        // pass.
        QVERIFY(count > 150);
    }

    // "corrupt" and "truncated" are markers that the test turns into files of its own; the other
    // values are used as they stand.
    void brokenPictureLeavesTheText_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("shown");
        QTest::newRow("readable") << QStringLiteral(
            ":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/grid_normal.png") << true;
        QTest::newRow("missing") << QStringLiteral(
            ":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/none_normal.png") << false;
        QTest::newRow("corrupt") << QStringLiteral("corrupt") << false;
        QTest::newRow("truncated") << QStringLiteral("truncated") << false;
        QTest::newRow("no picture named") << QString() << false;
    }

    void brokenPictureLeavesTheText()
    {
        QFETCH(QString, picture);
        QFETCH(bool, shown);
        // Must live until the look has been applied, since the generated picture is read from it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (picture == QLatin1String("corrupt") || picture == QLatin1String("truncated")) {
            const QString path = folder.filePath(picture + QStringLiteral(".png"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (picture == QLatin1String("corrupt")) {
                file.write("not a picture at all");
            } else {
                // A good PNG header and the start of its data only.
                QImage image(64, 64, QImage::Format_RGB32);
                image.fill(Qt::red);
                QByteArray png;
                QBuffer buffer(&png);
                QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
                // Half the bytes keep the header intact, so a check that looks at the header alone
                // would wrongly accept this file.
                file.write(png.left(png.size() / 2));
            }
            // Closing flushes the buffered bytes to disk before the button's code reads the file.
            file.close();
            picture = path;
        }
        // The empty case still gives a valid sheet, but one with no url(), and is expected to be
        // turned down as well.
        const QString sheet = picture.isEmpty()
                                  ? QStringLiteral("QToolButton{width:32px;}")
                                  : QStringLiteral("QToolButton{border-image: url(%1);}").arg(picture);
        QToolButton button;
        // A starting text that is neither expected result shows that applyLook changes it both
        // ways: cleared when the picture is shown, replaced by "Grid" when not.
        button.setText(QStringLiteral("old"));
        QCOMPARE(ExToolButton::applyLook(&button, sheet, QStringLiteral("Grid")), shown);
        QCOMPARE(button.text(), shown ? QString() : QStringLiteral("Grid"));
        // A refused look must leave no sheet behind, not even the part that needs no picture.
        QCOMPARE(button.styleSheet(), shown ? sheet : QString());
    }

    void toolbarButtonShowsItsPictureNotItsText_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("grid") << 6 << QStringLiteral("Grid");
        QTest::newRow("record") << 2 << QStringLiteral("Record");
        QTest::newRow("no look") << 1 << QString();
        QTest::newRow("broadcast, text only") << 20 << QStringLiteral("Broadcast");
    }

    void toolbarButtonShowsItsPictureNotItsText()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        ExToolButton button;
        // One button goes through both styles, so the night pass also shows that nothing of the
        // day look is left over.
        for (int style : {0, 1}) {
            button.setCommandId(id);
            button.SetWindowsStyle(style);
            // Ids with a look show it; the others keep their command text.
            QCOMPARE(button.styleSheet(), ExToolButton::styleSheetFor(id, style));
            // The text column counts only for ids without a sheet: id 20 must show "Broadcast", id
            // 1 nothing, while id 6 with a look must show no text.
            QCOMPARE(button.text(), button.styleSheet().isEmpty() ? text : QString());
        }
    }
};

TV_TEST_MAIN(TestIconResources)
#include "tst_iconresources.moc"
