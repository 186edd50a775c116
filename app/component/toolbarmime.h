#pragma once

#include <QString>

class QByteArray;
class QDropEvent;
class QMimeData;

namespace ORVIK {
namespace GLOBAL {

// The two drag formats of the customisable tool bar. Both are QDataStream
// bytes with Qt's default version and byte order (big-endian).
//
// "item_data", a command dragged from the customisation panel:
// QString icon path, QString display text, qint32 command id, bool checkable.
// "toolbtn_id", a button dragged along or off the bar: one qint32, the
// position number of the button's command (unique, unlike command ids).
namespace ToolbarMime {

extern const QString kItemData;
extern const QString kToolButton;

struct Command
{
    QString icon;
    QString text;
    int id = 0;
    bool checkable = false;
};

QByteArray encodeCommand(const Command &command);
QByteArray encodePosition(int position);

// False (out unchanged) for data that is truncated, of another version or
// carries bytes after its fields.
bool decodeCommand(const QByteArray &bytes, Command *out);
bool decodePosition(const QByteArray &bytes, int *position);

// Tool-bar drags are taken only from drags this program started: a drag
// from another program has no source widget. Tests mark their synthetic
// events' data with markInternal.
bool isInternalDrop(const QDropEvent *event);
void markInternal(QMimeData *data);

} // namespace ToolbarMime

} // namespace GLOBAL
} // namespace ORVIK
