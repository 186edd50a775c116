#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

const int kProcessBoundMs = 120000;
const int kDumps = 40;       // scene dumps after the file arrives ...
const int kDumpEveryMs = 250; // ... one every this long

// The program in a fresh folder whose gallery shows a folder of its own (a
// path without spaces, as the driver's steps need), the tour off.
class GalleryProgram
{
public:
    bool prepare(QString *why)
    {
        if (!m_dir.isValid() || !m_gallery.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        QImage picture(64, 48, QImage::Format_RGB888);
        picture.fill(QColor(200, 120, 40));
        if (!picture.save(m_gallery.filePath(QStringLiteral("source.bin")), "PNG")) {
            *why = QStringLiteral("cannot write the picture");
            return false;
        }
        TvTest::clearSettings();
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false},
                                      {QStringLiteral("ganeral/gallery_path"), galleryFolder()},
                                      {QStringLiteral("ganeral/gallery_sub_path"), QString()}});
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString galleryFolder() const { return m_gallery.path(); }
    QString dump(int i) const { return m_gallery.filePath(QStringLiteral("scene%1.txt").arg(i)); }

    QByteArray run(const QStringList &steps, int *exitCode)
    {
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("gallery_program"),
                                       kProcessBoundMs, exitCode);
    }

    // Thumbnails (pixmap items) in dump i.
    int thumbnails(int i) const
    {
        return TvTest::linesStartingWith(dump(i), QStringLiteral("item - type=7 visible=1")).size();
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_gallery{QDir::tempPath() + QStringLiteral("/tvgallery-XXXXXX")};
};

} // namespace

class TestGalleryProgram : public QObject
{
    Q_OBJECT

private slots:
    // A picture that another program writes into the shown folder appears
    // without a manual refresh; a file of another kind is not listed.
    void newFilesAppearWithoutRefresh()
    {
        GalleryProgram program;
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        const QString gallery = program.galleryFolder();
        const QString source = gallery + QStringLiteral("/source.bin");
        QStringList steps = {QStringLiteral("enabled @ORVIK::UI::PictureView"),
                             QStringLiteral("wait 500"),
                             QStringLiteral("scene @ORVIK::UI::PictureView ") + program.dump(0),
                             QStringLiteral("copy %1 %2/new1.png").arg(source, gallery),
                             QStringLiteral("copy %1 %2/clip.mp4").arg(source, gallery)};
        for (int i = 1; i <= kDumps; ++i)
            steps << QStringLiteral("wait %1").arg(kDumpEveryMs)
                  << QStringLiteral("scene @ORVIK::UI::PictureView ") + program.dump(i);
        steps << QStringLiteral("quit 0");
        int code = 0;
        const QByteArray output = program.run(steps, &code);
        QVERIFY2(code == 0, qPrintable(QString::fromUtf8(output.right(3000))));
        QCOMPARE(program.thumbnails(0), 0);
        QCOMPARE(program.thumbnails(kDumps), 1);
    }
};

TV_TEST_MAIN(TestGalleryProgram)
#include "tst_gallery_program.moc"
