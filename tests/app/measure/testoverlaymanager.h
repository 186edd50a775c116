/*
 * Gives shapes the overlay manager they need without a real view. Coordinates are converted with
 * the zoom and offset given at construction, while added items and history calls are stored in the
 * order they arrive.
 */
#pragma once

#include "ioverlayermanager.h"

#include <QVector>

// An overlay manager for tests: a fixed zoom and offset through the shared
// mapping rule, and a record of the history calls.
class TestOverlayManager : public ORVIK::INTERFACES::IOverlayerManager
{
public:
    struct HistoryEntry
    {
        // Not owned; the pointer is good only while the recorded shape lives.
        ORVIK::MEASURE::BaseShape *shape;
        int operation, part, index, dx, dy;
        bool newStep;
    };

    explicit TestOverlayManager(double zoom = 1.0, QPoint offset = QPoint())
        : m_zoom(zoom)
        , m_offset(offset)
    {
    }

    void AddItem(void *item) override { m_items.append(item); }
    QList<void *> GetItems() const override { return m_items; }
    int ImageToViewLength(int length, bool apply) const override
    {
        // With apply false the length comes back unchanged, so a caller can work in image units
        // through the same call.
        return apply ? ORVIK::INTERFACES::mapImageToViewLength(length, m_zoom) : length;
    }
    QPoint ImageToView(QPoint p, bool apply) const override
    {
        return apply ? ORVIK::INTERFACES::mapImageToView(p, m_zoom, m_offset) : p;
    }
    QPoint ViewToImage(QPoint p) const override { return ORVIK::INTERFACES::mapViewToImage(p, m_zoom, m_offset); }
    int ViewToImageLength(int length) const override
    {
        return ORVIK::INTERFACES::mapViewToImageLength(length, m_zoom);
    }
    QString ToJson() const override { return QStringLiteral("[]"); }
    // Does nothing, so items and history survive it; a test that needs an empty record clears
    // history or makes a new manager.
    void Reset() override {}
    double Zoom() const override { return m_zoom; }
    QSize ImageSize() const override { return QSize(640, 480); }
    void RecordHistory(ORVIK::MEASURE::BaseShape *shape, int operation, int part, int index, int dx, int dy,
                       bool newStep) override
    {
        // Each call adds one entry, even when newStep is false; steps are not merged.
        history.append({shape, operation, part, index, dx, dy, newStep});
    }

    QVector<HistoryEntry> history;

private:
    double m_zoom;
    QPoint m_offset;
    QList<void *> m_items;
};
