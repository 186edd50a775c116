#pragma once

#include <QList>

#include <optional>

namespace ORVIK {
namespace MEASURE {
class BaseShape;

// One recorded shape operation. kind: 0 created, 1 anchor appended, 2 control
// point appended, 3 selection changed, 4 moved, 5 handle adjusted, 6 removed.
// part (kind 5): 1 centre, 2 anchor, 3 control point, 4 label; index: the
// anchor or control point. dx, dy: the offset (kinds 4, 5), the point
// (kinds 1, 2), dx 1 when the change selected the shape (kind 3). Records of
// one step are undone and redone together.
struct OverlayRecord
{
    BaseShape *shape = nullptr; // not owned
    int kind = 0;
    int part = 0;
    int index = 0;
    int dx = 0;
    int dy = 0;
    int step = 0;
};

// The undo and redo list of an overlay manager: the records in order, the
// current one (the last applied; none before the first), and an open move or
// adjustment whose offsets are still being summed. Holds shape pointers
// only: whoever deletes shapes clears the history first.
class OverlayHistory
{
public:
    void Record(BaseShape *shape, int kind, int part, int index, int dx, int dy, bool newStep);
    // The records to undo, in the order to undo them; the open record is
    // dropped. Empty when there is nothing to undo.
    QList<OverlayRecord> TakeUndo();
    // The records to redo, in order; the open record is dropped.
    QList<OverlayRecord> TakeRedo();
    void Clear();

    int Size() const { return m_records.size(); }
    // Index of the current record, -1 when none.
    int Current() const { return m_current; }
    bool HasOpenRecord() const { return m_open.has_value(); }

private:
    // Drops every record after the current one, appends, makes it current.
    void Append(const OverlayRecord &record);
    void CloseOpenRecord();
    int NextStep(bool newStep);

    QList<OverlayRecord> m_records;
    int m_current = -1;
    std::optional<OverlayRecord> m_open;
    int m_nextStep = 0;
};

} // namespace MEASURE
} // namespace ORVIK
