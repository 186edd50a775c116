/*
 * Builds the register start tables row by row and plays them to a camera. Small fragment functions
 * append the stretches that several tables share, and each model function strings them together
 * with its own rows, using `set` afterwards to fill in values. The tables without parameters are
 * built once and handed out by reference, while the V2 table and its FPGA list are computed from a
 * timing on each call. PlayCcdTable then walks a finished table in order, sleeping on pause rows
 * and sending the rest in one of the two protocols.
 */
#include "ccdtables.h"

#include "winclock.h"

namespace orvikcam {

namespace {

// Builds a table row by row; placeholder ranges hold value 0.
struct Builder {
    CcdTable rows;
    Builder &row(std::uint32_t r, std::uint32_t v)
    {
        rows.push_back({r, v});
        return *this;
    }
    Builder &wait(std::uint32_t ms) { return row(kCcdPause, ms); }
    Builder &range(std::uint32_t first, std::uint32_t last)
    {
        for (std::uint32_t r = first; r <= last; ++r)
            rows.push_back({r, 0});
        return *this;
    }
    Builder &set(std::uint32_t r, std::uint32_t v)
    {
        // Changes each row that already has this register and adds none, so it must come after the
        // rows it is meant to fill.
        for (CcdRow &row : rows)
            if (row.reg == r)
                row.value = v;
        return *this;
    }
};

// The old tables' timing-generator page (page 1).
void oldTimingPage(Builder &b, bool verticalPattern)
{
    b.range(0x00, 0x0B);
    if (verticalPattern)
        b.range(0x0C, 0x23);
    b.range(0x60, 0x6E).range(0x80, 0x8F);
    // 0x88 to 0x8F come up a second time here; the repeats count towards the 171 rows of the
    // binned old table.
    if (verticalPattern)
        b.range(0x88, 0xA7);
    b.range(0xD0, 0xD7);
}

void oldTail(Builder &b)
{
    b.row(0x20, 1).row(0x11, 1).row(0x13, 1).wait(48).row(0x13, 0).row(0x15, 1);
}

// Head of the new tables: 0x90/0x91 select the readout, then the timing core.
void newHead(Builder &b, std::uint32_t readout, std::uint32_t coreLast, std::uint32_t skipFirst = 1,
             std::uint32_t skipLast = 0)
{
    b.row(0x10, 1).wait(16).row(0x90, readout).row(0x91, readout);
    // The default skip range 1 to 0 is empty, so no register is left out. With 0x476 to 0x47B, the
    // 132 registers up to 0x483 become 126 rows.
    for (std::uint32_t r = 0x400; r <= coreLast; ++r)
        if (r < skipFirst || r > skipLast)
            b.row(r, 0);
}

// The front-end block of the new tables up to the 48 ms wait.
void newFrontEnd(Builder &b, bool exposurePlaceholder, bool gainPlaceholder)
{
    // The two flags differ in effect: 0xFF63 is an extra row, while 0xFF05 takes the place of 0x05
    // and leaves the count alone.
    b.range(0x40, 0x45).range(0x50, 0x64);
    if (exposurePlaceholder)
        b.row(0xFF63, 0);
    b.range(0x65, 0x68);
    b.row(0x880, 0).row(0x00, 0xF004).row(0x01, 8).row(0x04, 1).row(gainPlaceholder ? 0xFF05 : 0x05, 0xF).row(0x06, 0);
    b.range(0x21, 0x22).range(0x30, 0x38);
    b.row(0xEA, 0x60).row(0x16, 1).wait(30).row(0x15, 1).wait(48);
}

CcdTable stromaNew(bool v2, const CcdTiming &t)
{
    Builder b;
    newHead(b, 2, 0x483, 0x476, 0x47B);
    newFrontEnd(b, false, false);
    if (v2) {
        b.row(0x11, 1);
        // Two values share a register, the upper one starting at bit 13. At the defaults 0x22 gets
        // (30 << 13) + 474 = 246234, so `a` must stay below 8192 or it spills into `b`.
        b.set(0x450, (t.l << 13) + 3).set(0x464, (t.l << 13) + 3);
        b.set(0x454, t.l << 13).set(0x468, t.l << 13);
        b.set(0x45A, (t.s << 13) + 0x38).set(0x46E, (t.s << 13) + 0x38);
        b.set(0x47F, t.vd << 13).set(0x480, t.l + 0x3FFE000);
        b.set(0x22, (t.b << 13) + t.a).set(0x38, t.vd);
    } else {
        b.row(0x20, 1).row(0x11, 1).row(0x13, 0).wait(48).row(0x13, 1).row(0x15, 1);
    }
    // A member of a local is not moved by a plain return; without the move the whole vector would
    // be copied.
    return std::move(b.rows);
}

void fetlarNewTail(Builder &b)
{
    b.row(0x20, 1).row(0x11, 1).row(0x13, 1).row(0x14, 1);
}

} // namespace

const CcdTable &StromaOldTable()
{
    static const CcdTable t = [] {
        Builder b;
        b.row(0x7F, 0).row(0x10, 1).wait(48).row(0x00, 4).wait(1).row(0x7F, 1);
        oldTimingPage(b, false);
        b.row(0x7F, 0).row(0x15, 0).range(0x01, 0x0C).range(0x30, 0x37).range(0x40, 0x42).range(0x50, 0x54);
        b.range(0x60, 0x70).range(0x21, 0x22);
        oldTail(b);
        return std::move(b.rows);
    }();
    return t;
}

const CcdTable &StromaNewTable()
{
    static const CcdTable t = stromaNew(false, {});
    return t;
}

CcdTable StromaV2Table(const CcdTiming &timing) { return stromaNew(true, timing); }

std::vector<std::uint16_t> StromaV2FpgaList(const CcdTiming &t, int sampleWidthRow)
{
    // The frame length is split over registers 0 and 1: 70000 goes out as 4464 and 1. Register 5
    // repeats the low half only.
    std::vector<std::uint16_t> l = {0, std::uint16_t(t.vd), 1, std::uint16_t(t.vd >> 16), 2, std::uint16_t(t.a),
                                    3, std::uint16_t(t.l), 4, std::uint16_t(t.b), 5, std::uint16_t(t.vd),
                                    6, std::uint16_t(t.a), 7, std::uint16_t(t.l), 9, 1, 0xFFFF, 10, 9, 0};
    // Zero is a valid row value; only a negative one leaves the row out.
    if (sampleWidthRow >= 0)
        l.insert(l.end(), {12, std::uint16_t(sampleWidthRow)});
    l.insert(l.end(), {8, 1});
    return l;
}

const CcdTable &FetlarFullNewTable()
{
    static const CcdTable t = [] {
        Builder b;
        newHead(b, 3, 0x4B8);
        newFrontEnd(b, true, true);
        fetlarNewTail(b);
        b.set(0x450, (3226u << 13) + 3).set(0x464, (3226u << 13) + 3);
        return std::move(b.rows);
    }();
    return t;
}

const CcdTable &FetlarBinnedNewTable()
{
    static const CcdTable t = [] {
        Builder b;
        newHead(b, 5, 0x531);
        newFrontEnd(b, false, false);
        fetlarNewTail(b);
        b.set(0x450, (3226u << 13) + 3).set(0x464, (3226u << 13) + 3);
        return std::move(b.rows);
    }();
    return t;
}

const CcdTable &FetlarFullOldTable()
{
    static const CcdTable t = [] {
        Builder b;
        b.row(0x7F, 0).row(0x10, 1).wait(48).row(0x00, 4).row(0x7F, 1);
        oldTimingPage(b, false);
        // 0xFF01 stands where 0x01 would. If no substitute takes it, the old protocol's mask turns
        // it back into register 0x01 with value 0x9F.
        b.row(0x7F, 0).row(0x15, 0).row(0xFF01, 0x9F).range(0x02, 0x09).range(0x30, 0x37).range(0x40, 0x42);
        b.range(0x50, 0x54).range(0x60, 0x63).row(0xFF62, 2).range(0x64, 0x6F).range(0x21, 0x22);
        oldTail(b);
        return std::move(b.rows);
    }();
    return t;
}

const CcdTable &FetlarBinnedOldTable()
{
    static const CcdTable t = [] {
        Builder b;
        b.row(0x7F, 0).row(0x10, 1).wait(48).row(0x00, 4).row(0x7F, 1);
        oldTimingPage(b, true);
        b.row(0x7F, 0).row(0x15, 0).range(0x01, 0x10).range(0x30, 0x37).range(0x40, 0x42).range(0x50, 0x54);
        b.range(0x60, 0x70).range(0x21, 0x22);
        oldTail(b);
        return std::move(b.rows);
    }();
    return t;
}

HRESULT PlayCcdTable(CCcd &device, const CcdTable &table, bool newProtocol, const CcdSubstitute &substitute)
{
    for (const CcdRow &row : table) {
        // Pauses are handled first, so a substitute never sees them.
        if (row.reg == kCcdPause) {
            Win::Sleep(row.value);
            continue;
        }
        // The substitute edits this copy, which keeps the shared static tables unchanged.
        std::uint32_t value = row.value;
        bool done = false;
        HRESULT hr = substitute ? substitute(row.reg, value, done) : S_OK;
        // A substitute that sets `done` suppresses the write, but a negative result still ends the
        // table. Rows sent before a failure are not undone.
        if (hr >= 0 && !done)
            hr = newProtocol ? device.WriteCcdRegNew(std::uint16_t(row.reg), value)
                             : device.WriteCcdRegOld(std::uint16_t(row.reg & 0xFF), value);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

} // namespace orvikcam
