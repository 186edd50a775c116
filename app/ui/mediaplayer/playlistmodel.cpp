/*
 * Adapts a QMediaPlaylist to Qt's item views. Row counts and file names are read from the playlist
 * on demand, while values from setData sit in a map that takes precedence. The playlist's "about
 * to" and "done" signals drive the matching begin and end calls that a model owes its views.
 */
#include "playlistmodel.h"

#include <QFileInfo>
#include <QMediaPlaylist>
#include <QUrl>

PlaylistModel::PlaylistModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

PlaylistModel::~PlaylistModel() = default;

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    // Valid parents have no rows, which keeps the list flat.
    return m_playlist && !parent.isValid() ? m_playlist->mediaCount() : 0;
}

int PlaylistModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() ? ColumnCount : 0;
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex &parent) const
{
    return m_playlist && !parent.isValid() && row >= 0 && row < m_playlist->mediaCount() &&
                   column >= 0 && column < ColumnCount
               ? createIndex(row, column)
               : QModelIndex();
}

QModelIndex PlaylistModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    const QVariant value = m_data.value(index);
    // A missing override reads as an invalid QVariant and falls through to the file name; so does
    // an invalid one that was stored.
    if (value.isValid() || index.column() != Title)
        return value;
    if (!m_playlist)
        return QVariant();
    const QUrl location = m_playlist->media(index.row()).request().url();
    // The path is decoded before it is split: "/music/a%20b.mp3" shows as "a b.mp3".
    return QFileInfo(location.path(QUrl::FullyDecoded)).fileName();
}

bool PlaylistModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    m_data[index] = value;
    emit dataChanged(index, index);
    return true;
}

void PlaylistModel::bindPlaylist(QMediaPlaylist *playlist)
{
    // Needed even when the same playlist is bound again: a second set of connections would run
    // beginInsertRows twice for one insertion.
    if (m_playlist)
        disconnect(m_playlist.data(), nullptr, this, nullptr);

    beginResetModel();
    if (playlist != m_playlist.data())
        m_playlist.reset(playlist);

    if (m_playlist) {
        connect(m_playlist.data(), &QMediaPlaylist::mediaAboutToBeInserted, this,
                &PlaylistModel::beginInsertItems);
        connect(m_playlist.data(), &QMediaPlaylist::mediaInserted, this,
                &PlaylistModel::endInsertItems);
        connect(m_playlist.data(), &QMediaPlaylist::mediaAboutToBeRemoved, this,
                &PlaylistModel::beginRemoveItems);
        connect(m_playlist.data(), &QMediaPlaylist::mediaRemoved, this,
                &PlaylistModel::endRemoveItems);
        connect(m_playlist.data(), &QMediaPlaylist::mediaChanged, this,
                &PlaylistModel::changeItems);
    }
    endResetModel();
}

void PlaylistModel::beginInsertItems(int start, int end)
{
    // Overrides are keyed by row position. After an insertion at row 0, one kept for row 2 would
    // appear on the item that used to be in row 1.
    m_data.clear();
    beginInsertRows(QModelIndex(), start, end);
}

void PlaylistModel::endInsertItems()
{
    endInsertRows();
}

void PlaylistModel::beginRemoveItems(int start, int end)
{
    m_data.clear();
    beginRemoveRows(QModelIndex(), start, end);
}

void PlaylistModel::endRemoveItems()
{
    endRemoveRows();
}

void PlaylistModel::changeItems(int start, int end)
{
    m_data.clear();
    // Both ends are inclusive, so a change to one item has start equal to end.
    emit dataChanged(index(start, 0), index(end, ColumnCount - 1));
}
