/*
 * Packs tool bar drag data into bytes, unpacks it and tells this program's drags from foreign
 * ones. Each decoder reads the fields in the order its encoder writes them, so a change to one
 * needs the same change in the other. Results reach the caller only after the whole input has been
 * checked.
 */
#include "toolbarmime.h"

#include <QByteArray>
#include <QDataStream>
#include <QDropEvent>
#include <QIODevice>
#include <QMimeData>

namespace ORVIK {
namespace GLOBAL {
namespace ToolbarMime {

const QString kItemData = QStringLiteral("item_data");
const QString kToolButton = QStringLiteral("toolbtn_id");

namespace {

// A dynamic property: never present on data that came from another program.
constexpr char kInternalProperty[] = "tvInternalDrag";

} // namespace

QByteArray encodeCommand(const Command &command)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << command.icon << command.text << qint32(command.id) << command.checkable;
    return bytes;
}

QByteArray encodePosition(int position)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(position);
    return bytes;
}

bool decodeCommand(const QByteArray &bytes, Command *out)
{
    QDataStream stream(bytes);
    Command command;
    qint32 id = 0;
    stream >> command.icon >> command.text >> id >> command.checkable;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return false;
    command.id = id;
    // A null out is allowed and makes this a pure format check.
    if (out)
        *out = command;
    return true;
}

bool decodePosition(const QByteArray &bytes, int *position)
{
    QDataStream stream(bytes);
    qint32 value = 0;
    stream >> value;
    // A position is exactly 4 bytes: 3 bytes fail the status test, 5 bytes fail atEnd().
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return false;
    if (position)
        *position = value;
    return true;
}

bool isInternalDrop(const QDropEvent *event)
{
    if (!event)
        return false;
    if (event->source())
        return true;
    const QMimeData *data = event->mimeData();
    // An unset property reads as an invalid QVariant, which converts to false.
    return data && data->property(kInternalProperty).toBool();
}

void markInternal(QMimeData *data)
{
    if (data)
        data->setProperty(kInternalProperty, true);
}

} // namespace ToolbarMime
} // namespace GLOBAL
} // namespace ORVIK
