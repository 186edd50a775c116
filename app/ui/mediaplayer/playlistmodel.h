#pragma once

#include <QAbstractItemModel>
#include <QMap>
#include <QScopedPointer>

class QMediaPlaylist;

// A QMediaPlaylist as a flat one-column list: each row shows the file name
// of its item's URL path. Owns the playlist it is bound to. Values written
// with setData override the file name until the playlist's next insert,
// remove or change. GUI thread.
class PlaylistModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { Title = 0, ColumnCount };

    explicit PlaylistModel(QObject *parent = nullptr);
    ~PlaylistModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Any role; always true.
    bool setData(const QModelIndex &index, const QVariant &value,
                 int role = Qt::DisplayRole) override;

    QMediaPlaylist *playlist() const { return m_playlist.data(); }
    // Takes ownership; the playlist held before is deleted unless it is the
    // same one.
    void bindPlaylist(QMediaPlaylist *playlist);

private slots:
    void beginInsertItems(int start, int end);
    void endInsertItems();
    void beginRemoveItems(int start, int end);
    void endRemoveItems();
    void changeItems(int start, int end);

private:
    QScopedPointer<QMediaPlaylist> m_playlist;
    QMap<QModelIndex, QVariant> m_data;
};
