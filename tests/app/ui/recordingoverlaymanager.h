/*
 * Keeps the items added to it, returns lengths and points unchanged in both directions, and
 * reports its own destruction through a caller's flag. The items are bare pointers that it does
 * not delete.
 */
#pragma once

#include "ioverlayermanager.h"

#include <QPointer>

// An overlay manager for viewer tests: plain mapping at zoom 1, and a flag
// that tells when the object is destroyed.
class RecordingOverlayManager : public ORVIK::INTERFACES::IOverlayerManager
{
public:
    // The flag belongs to the caller and must outlive this object, because the destructor writes
    // to it; null turns the report off.
    explicit RecordingOverlayManager(bool *destroyed = nullptr) : m_destroyed(destroyed) {}
    ~RecordingOverlayManager() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void AddItem(void *item) override { m_items.append(item); }
    QList<void *> GetItems() const override { return m_items; }
    int ImageToViewLength(int length, bool) const override { return length; }
    QPoint ImageToView(QPoint p, bool) const override { return p; }
    QPoint ViewToImage(QPoint p) const override { return p; }
    int ViewToImageLength(int length) const override { return length; }
    QString ToJson() const override { return QStringLiteral("[]"); }
    void Reset() override {}
    double Zoom() const override { return 1.0; }
    QSize ImageSize() const override { return QSize(); }
    void RecordHistory(ORVIK::MEASURE::BaseShape *, int, int, int, int, int, bool) override {}

private:
    bool *m_destroyed;
    QList<void *> m_items;
};
