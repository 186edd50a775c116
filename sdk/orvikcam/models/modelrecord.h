/*
 * Gives the camera structures their names inside the library, defines the bits tested in a
 * record's 64-bit flags, and pins the structures to fixed offsets at compile time. A record starts
 * with the fields its creator knows and then passes through FinishModelRecord, which derives
 * further bits and fills the table pointer, the sizes and the compact copy at the end. A checked
 * field that moves stops the build here. The asserted sizes count on 8-byte pointers, so they hold
 * on 64-bit targets.
 */
#pragma once

// One camera model's record and its capability bits. The layout is the one
// the exports hand out (orvikcam.h); ModelRecord adds no member to it.

#include "orvikcam.h"

#include <cstddef>
#include <cstdint>

namespace orvikcam {

using ResolutionEntry = OrvikcamResolution;
using ModelRecordV1 = OrvikcamModelV1;
using DeviceEntry = OrvikcamDevice;

// Deriving without new members keeps the size at the 504 bytes of OrvikcamModel, so a record can
// be handed out through a pointer to its base. A member or virtual function added here would break
// the size checks below.
struct ModelRecord : OrvikcamModel {
};

// Capability bits of ModelRecord::flags.
constexpr std::uint64_t MF_CMOS = 0x1;
constexpr std::uint64_t MF_CCD1 = 0x2;
constexpr std::uint64_t MF_CCD2 = 0x4;
constexpr std::uint64_t MF_SENSOR_CROP = 0x8;
constexpr std::uint64_t MF_MONO = 0x10;
constexpr std::uint64_t MF_BIN_OR_SKIP = 0x20;
constexpr std::uint64_t MF_SUPERSPEED = 0x40;
constexpr std::uint64_t MF_TEC = 0x80;
// Stands in place of MF_SUPERSPEED in the row of a model's USB 2 twin: 0x81002041 becomes
// 0x81002101, with 0x40 taken out and 0x100 put in.
constexpr std::uint64_t MF_USB2_LINK = 0x100;
constexpr std::uint64_t MF_ST4 = 0x200;
constexpr std::uint64_t MF_TEMPERATURE = 0x400;
constexpr std::uint64_t MF_HIGH_FULLWELL = 0x800;
constexpr std::uint64_t MF_RAW10 = 0x1000;
constexpr std::uint64_t MF_RAW12 = 0x2000;
constexpr std::uint64_t MF_RAW14 = 0x4000;
constexpr std::uint64_t MF_RAW16 = 0x8000;
constexpr std::uint64_t MF_FAN = 0x10000;
constexpr std::uint64_t MF_TEC_ONOFF = 0x20000;
constexpr std::uint64_t MF_ISP = 0x40000;
constexpr std::uint64_t MF_TRIGGER_SOFTWARE = 0x80000;
constexpr std::uint64_t MF_TRIGGER_EXTERNAL = 0x100000;
constexpr std::uint64_t MF_TRIGGER_SINGLE = 0x200000;
constexpr std::uint64_t MF_BLACKLEVEL = 0x400000;
constexpr std::uint64_t MF_AUTOFOCUS = 0x800000;
constexpr std::uint64_t MF_BUFFER = 0x1000000;
constexpr std::uint64_t MF_DDR = 0x2000000;
constexpr std::uint64_t MF_CG = 0x4000000;
constexpr std::uint64_t MF_FORMAT5 = 0x8000000;
constexpr std::uint64_t MF_FORMAT6 = 0x10000000;
constexpr std::uint64_t MF_FORMAT7 = 0x20000000;
constexpr std::uint64_t MF_FORMAT8 = 0x40000000;
// The highest bit that survives in the compact copy, whose flags are cut to 32 bits. Bits from
// MF_COMPLEMENTARY8 upwards exist only in the full record.
constexpr std::uint64_t MF_RAW8 = 0x80000000;
constexpr std::uint64_t MF_COMPLEMENTARY8 = 0x100000000;
constexpr std::uint64_t MF_COMPLEMENTARY12 = 0x200000000;
constexpr std::uint64_t MF_FORMAT11 = 0x400000000;
constexpr std::uint64_t MF_CG_HDR = 0x800000000;
// Rows of CCD models don't carry this bit themselves; completion adds it, so it is missing from
// flags read before FinishModelRecord.
constexpr std::uint64_t MF_BIT36 = 0x1000000000;
constexpr std::uint64_t MF_FOCUS_MOTOR = 0x2000000000;
constexpr std::uint64_t MF_PRECISE_FRAMERATE = 0x4000000000;
constexpr std::uint64_t MF_HEAT = 0x8000000000;
constexpr std::uint64_t MF_LOW_NOISE = 0x10000000000;
constexpr std::uint64_t MF_LEVELRANGE_HW = 0x20000000000;
constexpr std::uint64_t MF_EVENT_HW = 0x40000000000;
constexpr std::uint64_t MF_LIGHTSOURCE = 0x80000000000;
constexpr std::uint64_t MF_FILTERWHEEL = 0x100000000000;
// Covers bits 45 to 48, between MF_FILTERWHEEL at bit 44 and MF_AAF at bit 49. Compare the masked
// value with zero, since a test for one bit would miss other values of the field.
constexpr std::uint64_t MF_NETWORK = 0x1E00000000000; // four-bit field, non-zero for GigE cameras
constexpr std::uint64_t MF_AAF = 0x2000000000000;
// Holds two bits, so a non-zero result of the mask means either accessory, not both.
constexpr std::uint64_t MF_ACCESSORY = MF_FILTERWHEEL | MF_AAF;

constexpr std::uint16_t kModelVendorId = 0x0547;
constexpr int kMaxResolutions = 16;

static_assert(sizeof(ResolutionEntry) == 20);
static_assert(offsetof(ResolutionEntry, frameRate) == 8);
static_assert(offsetof(ResolutionEntry, ratioDenominator) == 16);

// The 32-bit flags at offset 8 make speedMax start at 12 here, against 0x010 in the full record.
// The two layouts therefore can't be copied onto each other as one block; the compact copy is
// filled field by field.
static_assert(sizeof(ModelRecordV1) == 152);
static_assert(offsetof(ModelRecordV1, flags) == 8);
static_assert(offsetof(ModelRecordV1, speedMax) == 12);
static_assert(offsetof(ModelRecordV1, videoResCount) == 16);
static_assert(offsetof(ModelRecordV1, stillResCount) == 20);
static_assert(offsetof(ModelRecordV1, sizes) == 24);

static_assert(sizeof(ModelRecord) == 504);
static_assert(sizeof(OrvikcamModel) == 504);
// The name has to stay at offset 0: fillSlot copies everything behind the first pointer and stores
// the name separately as the last step.
static_assert(offsetof(ModelRecord, displayName) == 0x000);
static_assert(offsetof(ModelRecord, flags) == 0x008);
static_assert(offsetof(ModelRecord, speedMax) == 0x010);
static_assert(offsetof(ModelRecord, videoResCount) == 0x014);
static_assert(offsetof(ModelRecord, stillResCount) == 0x018);
static_assert(offsetof(ModelRecord, fanSpeedMax) == 0x01C);
static_assert(offsetof(ModelRecord, ioLineCount) == 0x020);
static_assert(offsetof(ModelRecord, pixelWidthUm) == 0x024);
static_assert(offsetof(ModelRecord, pixelHeightUm) == 0x028);
// Room for kMaxResolutions pairs of 8 bytes: 0x02C + 16 * 8 = 0x0AC, the next offset. Raising the
// limit would shift all that follows.
static_assert(offsetof(ModelRecord, sizes) == 0x02C);
static_assert(offsetof(ModelRecord, unused0) == 0x0AC);
static_assert(offsetof(ModelRecord, productIds) == 0x0B0);
static_assert(offsetof(ModelRecord, unused1) == 0x0B6);
static_assert(offsetof(ModelRecord, classCode) == 0x0B8);
static_assert(offsetof(ModelRecord, resTable) == 0x0C0);
static_assert(offsetof(ModelRecord, finalResTable) == 0x0C8);
static_assert(offsetof(ModelRecord, sensorWidth) == 0x0D0);
static_assert(offsetof(ModelRecord, sensorHeight) == 0x0D4);
static_assert(offsetof(ModelRecord, defaultResolution) == 0x0D8);
static_assert(offsetof(ModelRecord, aePeriod) == 0x0DC);
static_assert(offsetof(ModelRecord, hasCurve) == 0x0E0);
static_assert(offsetof(ModelRecord, preferHighDepth) == 0x0E1);
static_assert(offsetof(ModelRecord, defaultLowNoise) == 0x0E2);
static_assert(offsetof(ModelRecord, defaultHighFullwell) == 0x0E3);
static_assert(offsetof(ModelRecord, defaultTec) == 0x0E4);
static_assert(offsetof(ModelRecord, defaultSkip) == 0x0E5);
static_assert(offsetof(ModelRecord, bitDepth) == 0x0E6);
static_assert(offsetof(ModelRecord, defaultDenoise) == 0x0E7);
static_assert(offsetof(ModelRecord, defaultCg) == 0x0E8);
static_assert(offsetof(ModelRecord, defaultSpeed) == 0x0E9);
static_assert(offsetof(ModelRecord, defaultUsmStrength) == 0x0EA);
static_assert(offsetof(ModelRecord, defaultFanSpeed) == 0x0EC);
static_assert(offsetof(ModelRecord, defaultHdrK) == 0x0EE);
static_assert(offsetof(ModelRecord, defaultHdrB) == 0x0F0);
static_assert(offsetof(ModelRecord, defaultHdrThreshold) == 0x0F2);
static_assert(offsetof(ModelRecord, defaultTecTarget) == 0x0F4);
static_assert(offsetof(ModelRecord, colorMatrix) == 0x0F8);
static_assert(offsetof(ModelRecord, wbGain) == 0x140);
static_assert(offsetof(ModelRecord, gainMin) == 0x14C);
static_assert(offsetof(ModelRecord, gainMax) == 0x14E);
static_assert(offsetof(ModelRecord, gainDefault) == 0x150);
static_assert(offsetof(ModelRecord, unused2) == 0x152);
static_assert(offsetof(ModelRecord, maxHeat) == 0x154);
static_assert(offsetof(ModelRecord, maxLightSource) == 0x158);
static_assert(offsetof(ModelRecord, unused3) == 0x15A);
// The compact copy closes the record: 0x160 is 352, and 352 + 152 = 504.
static_assert(offsetof(ModelRecord, compact) == 0x160);

static_assert(sizeof(DeviceEntry) == 264);
// Each text takes 64 UTF-16 units, which is 128 bytes, so the model pointer lands at 256.
static_assert(offsetof(DeviceEntry, id) == 128);
static_assert(offsetof(DeviceEntry, model) == 256);

// Completes a record with its resolution table, in this order: bitDepth from
// the raw-format bits, the derived bits (MF_DDR gives MF_BUFFER, MF_CG_HDR
// MF_CG, a CCD bit MF_BIT36), resTable and the sizes of the first
// videoResCount entries (at most 16), then the compact copy. A null table
// leaves resTable and sizes as they are.
void FinishModelRecord(ModelRecord &record, const ResolutionEntry *table);

} // namespace orvikcam
