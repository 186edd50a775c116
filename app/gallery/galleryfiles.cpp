/*
 * Checks typed names, copies files from the clipboard and shows the shared message box, all
 * through static functions without state of their own.
 */
#include "galleryfiles.h"

#include "component/exmessagebox.h"
#include "stillfilename.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace ORVIK {
namespace UI {

bool GalleryFiles::isSafeName(const QString &name)
{
    // "." needs its own test because it names the folder itself.
    return !name.isEmpty() && name != QLatin1String(".") && StillFileName::isSafeComponent(name);
}

int GalleryFiles::pasteInto(const QString &folder)
{
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return 0;
    qDebug() << data->formats();
    if (!data->hasUrls())
        return 0;
    int failed = 0;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        // A URL that is not local gives an empty path, which is counted as failed below before any
        // copy is tried. For "/a/x.png" the part appended to folder is "/x.png".
        const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
        // The name part keeps its leading "/".
        const QString target = folder + local.mid(local.lastIndexOf(QLatin1Char('/')));
        qDebug() << "copy file name" << local << "des:" << target;
        if (local.isEmpty() || !QFile::copy(local, target))
            ++failed;
    }
    qDebug() << "yes ,some file in clipboard";
    return failed;
}

int GalleryFiles::message(const QString &title, const QString &text, int icon)
{
    auto &box = GLOBAL::ExMessageBox::instance();
    // Without a box the answer is 0, which is no button, so a caller testing for Yes takes it as a
    // refusal.
    if (!box)
        return 0;
    GLOBAL::ExMessageBox::prepare(box.data(), title, text, icon);
    return GLOBAL::ExMessageBox::run(box.data());
}

} // namespace UI
} // namespace ORVIK
