/*
 * Keeps a linear undo list: single operations are appended at once, while a drag is summed in an
 * open record until another operation or a zero offset closes it. Undo and redo only move the
 * current index and hand back copies for the caller to apply. Undone records stay in the list
 * until the next append cuts them off.
 */
#include "overlayhistory.h"

#include <QtGlobal>

#include <climits>

namespace ORVIK {
namespace MEASURE {

namespace {

constexpr int kMoved = 4;
constexpr int kAdjusted = 5;

// Adding in 64 bits before clamping keeps the sum from overflowing: INT_MAX + 1 stays INT_MAX.
int sum(int a, int b)
{
    return int(qBound<qint64>(INT_MIN, qint64(a) + b, INT_MAX));
}

} // namespace

// newStep ends a step rather than starting one: calls with false, false, true from 0 all return 0,
// and the next call returns 1.
int OverlayHistory::NextStep(bool newStep)
{
    const int step = m_nextStep;
    if (newStep)
        ++m_nextStep;
    return step;
}

void OverlayHistory::Append(const OverlayRecord &record)
{
    while (m_records.size() > m_current + 1)
        m_records.removeLast();
    m_records.append(record);
    m_current = m_records.size() - 1;
}

void OverlayHistory::CloseOpenRecord()
{
    if (m_open) {
        const OverlayRecord open = *m_open;
        m_open.reset();
        Append(open);
    }
}

void OverlayHistory::Record(BaseShape *shape, int kind, int part, int index, int dx, int dy, bool newStep)
{
    if (kind != kMoved && kind != kAdjusted) {
        CloseOpenRecord();
        Append(OverlayRecord{shape, kind, part, index, dx, dy, NextStep(newStep)});
        return;
    }
    if (dx == 0 && dy == 0) {
        CloseOpenRecord();
        return;
    }
    // Offsets (3, 0) and (2, 1) on the same part and index become one record of (5, 1). It keeps
    // the step drawn when it opened, so newStep has no effect here.
    if (m_open && m_open->shape == shape && m_open->kind == kind && m_open->part == part && m_open->index == index) {
        m_open->dx = sum(m_open->dx, dx);
        m_open->dy = sum(m_open->dy, dy);
        return;
    }
    CloseOpenRecord();
    m_open = OverlayRecord{shape, kind, part, index, dx, dy, NextStep(newStep)};
}

QList<OverlayRecord> OverlayHistory::TakeUndo()
{
    m_open.reset();
    QList<OverlayRecord> taken;
    if (m_current < 0)
        return taken;
    const int step = m_records.at(m_current).step;
    while (m_current >= 0 && m_records.at(m_current).step == step)
        taken.append(m_records.at(m_current--));
    return taken;
}

QList<OverlayRecord> OverlayHistory::TakeRedo()
{
    m_open.reset();
    QList<OverlayRecord> taken;
    if (m_current < 0) {
        if (!m_records.isEmpty())
            taken.append(m_records.at(m_current = 0));
        return taken;
    }
    if (m_current + 1 >= m_records.size())
        return taken;
    taken.append(m_records.at(++m_current));
    const int step = taken.first().step;
    while (m_current + 1 < m_records.size() && m_records.at(m_current + 1).step == step)
        taken.append(m_records.at(++m_current));
    return taken;
}

void OverlayHistory::Clear()
{
    m_records.clear();
    m_current = -1;
    m_open.reset();
    m_nextStep = 0;
}

} // namespace MEASURE
} // namespace ORVIK
