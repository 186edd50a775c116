/*
 * Maps an operation id to its table row, which holds the function to run and whether it takes a
 * null record. The lookup is a binary search, so it relies on the id order that is checked at
 * compile time.
 */
#include "operationtable.h"

#include "orvikalgorithm.h"

#include <algorithm>
#include <iterator>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// Every id the library serves, sorted by id. Adding an operation is one row
// here and its op_<kind>.cpp.
constexpr OperationEntry kOperations[] = {
    {ORVIK_ALG_TONE_CURVE, toneCurve, false},
    {ORVIK_ALG_SHARPEN, sharpen, false},
    {ORVIK_ALG_DEPTH_FUSION, depthFusion, false},
    {ORVIK_ALG_MIRROR_FLIP, mirrorFlip, false},
    {ORVIK_ALG_READ_IMAGE, readImageFile, false},
    {ORVIK_ALG_RGB48_TO_RGB24, rgb48ToRgb24, false},
    {ORVIK_ALG_STITCH_OFFSET, stitchOffset, false},
    {ORVIK_ALG_EDGE_LINE, snapLineToEdges, false},
    {ORVIK_ALG_SIMILARITY, similarity, false},
    {ORVIK_ALG_SHARPNESS, sharpness, false},
    {ORVIK_ALG_STITCH_FILES, stitchFiles, false},
    {ORVIK_ALG_BLEND_TILE, blendTile, false},
    {ORVIK_ALG_AUTO_LEVEL, autoLevelRange, false},
    {ORVIK_ALG_FLUO_FUSION, fluorescenceFusion, false},
    {ORVIK_ALG_END_FUSION, endFusion, true},
    {ORVIK_ALG_STABILISE_REFERENCE, stabiliseReference, false},
    {ORVIK_ALG_STABILISE, stabilise, false},
};

constexpr bool isSortedById()
{
    for (size_t i = 1; i < std::size(kOperations); ++i) {
        // Using >= also rejects two rows with the same id, of which the search could reach only
        // the first.
        if (kOperations[i - 1].id >= kOperations[i].id)
            return false;
    }
    return true;
}
static_assert(isSortedById(), "operation table must be sorted by id, without duplicates");

} // namespace

const OperationEntry *findOperation(int32_t id)
{
    const auto end = std::end(kOperations);
    const auto it = std::lower_bound(std::begin(kOperations), end, id,
                                     [](const OperationEntry &e, int32_t v) { return e.id < v; });
    // The search stops at the first id not below the wanted one, so equality still has to be
    // tested: with rows 8 and 10, looking for 9 lands on 10 and gives null.
    return it != end && it->id == id ? it : nullptr;
}

} // namespace ALGORITHM
} // namespace ORVIK
