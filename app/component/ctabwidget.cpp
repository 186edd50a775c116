/*
 * Sorts drops on the tab widget into two kinds and answers each with its own signal. Drag enter is
 * a first filter; dropEvent decides again from the MIME data, sending local paths out through
 * openFiles and a button's position through deleteAction. A drop that yields neither emits
 * nothing.
 */
#include "ctabwidget.h"

#include "ctabbar.h"
#include "toolbarmime.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace ToolbarMime = ORVIK::GLOBAL::ToolbarMime;

CTabWidget::CTabWidget(QWidget *parent)
    : QTabWidget(parent)
    , tab_bar(new CTabBar(nullptr))
{
    setTabBar(tab_bar);
    setAcceptDrops(true);
}

CTabWidget::~CTabWidget() = default;

bool CTabWidget::isImageName(const QString &name)
{
    static const QStringList kThree = {QStringLiteral("bmp"), QStringLiteral("png"),
                                       QStringLiteral("jpg"), QStringLiteral("tif"),
                                       QStringLiteral("ico")};
    static const QStringList kFour = {QStringLiteral("jpeg"), QStringLiteral("tiff")};
    // "photo.TIFF" gives "IFF" for the first list and matches only through the second.
    return kThree.contains(name.right(3), Qt::CaseInsensitive)
           || kFour.contains(name.right(4), Qt::CaseInsensitive);
}

void CTabWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The empty test comes first because first() needs a non-empty list.
    if (urls.isEmpty() || isImageName(urls.first().fileName()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CTabWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A button drag from another program counts as a file drop.
    if (!data->hasFormat(ToolbarMime::kToolButton) || !ToolbarMime::isInternalDrop(event)) {
        QStringList paths;
        // A URL that is not local costs only itself; the others still open.
        for (const QUrl &url : data->urls()) {
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            if (path.isEmpty())
                qWarning() << "CTabWidget: dropped URL is not a local file, skipped:" << url;
            else
                paths << path;
        }
        if (!paths.isEmpty()) {
            event->acceptProposedAction();
            emit openFiles(paths);
        }
        return;
    }

    const QByteArray payload = data->data(ToolbarMime::kToolButton);
    int position = 0;
    // Decoded before the drop is accepted, so a broken payload removes no button.
    if (!ToolbarMime::decodePosition(payload, &position)) {
        qWarning() << "CTabWidget: \"toolbtn_id\" drop of" << payload.size()
                   << "bytes holds no button position, ignored";
        return;
    }
    event->acceptProposedAction();
    emit deleteAction(position);
}
