/*
 * Supplies the centre weights of the metering grid and the route that splits each exposure into a
 * time and a gain. aecBuildRoute first fills an exposure table in steps of 3 %, then walks the
 * knots, letting raiseTime and raiseGain take turns from the entry the previous one reached. The
 * index e is thus handed from call to call and never moves back. AecNearestIndex finds the entry
 * closest to a value in an ascending table.
 */
#include "aecctx.h"

/* One quarter of a symmetric weight map: index 0 is the outer edge, index 16 the centre, with
   weights rising from 16 to 243. */
const uint8_t kAeCenterWeightQuarter[17][17] = {
    { 16, 18, 22, 25, 29, 32, 36, 40, 44, 48, 51, 54, 57, 59, 61, 62, 62 },
    { 18, 22, 25, 29, 34, 38, 43, 47, 52, 56, 60, 64, 67, 70, 72, 73, 73 },
    { 22, 25, 30, 34, 39, 45, 50, 55, 61, 66, 70, 75, 78, 81, 84, 85, 85 },
    { 25, 29, 34, 40, 46, 52, 58, 64, 70, 76, 81, 86, 90, 94, 96, 98, 99 },
    { 29, 34, 39, 46, 52, 59, 66, 73, 80, 87, 93, 99, 103, 107, 110, 112, 113 },
    { 32, 38, 45, 52, 59, 67, 75, 83, 90, 98, 105, 111, 117, 121, 125, 127, 127 },
    { 36, 43, 50, 58, 66, 75, 84, 92, 101, 110, 118, 125, 131, 136, 139, 142, 142 },
    { 40, 47, 55, 64, 73, 83, 92, 102, 112, 121, 130, 138, 145, 150, 154, 157, 158 },
    { 44, 52, 61, 70, 80, 90, 101, 112, 123, 133, 142, 151, 158, 164, 169, 172, 173 },
    { 48, 56, 66, 76, 87, 98, 110, 121, 133, 144, 154, 164, 172, 178, 183, 186, 187 },
    { 51, 60, 70, 81, 93, 105, 118, 130, 142, 154, 165, 175, 184, 191, 196, 199, 200 },
    { 54, 64, 75, 86, 99, 111, 125, 138, 151, 164, 175, 186, 195, 203, 208, 211, 212 },
    { 57, 67, 78, 90, 103, 117, 131, 145, 158, 172, 184, 195, 205, 212, 218, 222, 223 },
    { 59, 70, 81, 94, 107, 121, 136, 150, 164, 178, 191, 203, 212, 221, 226, 230, 231 },
    { 61, 72, 84, 96, 110, 125, 139, 154, 169, 183, 196, 208, 218, 226, 233, 236, 238 },
    { 62, 73, 85, 98, 112, 127, 142, 157, 172, 186, 199, 211, 222, 230, 236, 240, 241 },
    { 62, 73, 85, 99, 113, 127, 142, 158, 173, 187, 200, 212, 223, 231, 238, 241, 243 },
};

static int mirrorIndex(int x)
{
    /* Folds the far half back onto the table: index 17 reads the same entry as kAecGridSide - 17. */
    return x <= 16 ? x : kAecGridSide - x;
}

int32_t aecCenterWeight(int cell)
{
    const int r = (cell / kAecGridSide) % kAecGridSide;
    const int c = cell % kAecGridSide;
    return kAeCenterWeightQuarter[mirrorIndex(r)][mirrorIndex(c)];
}

void aecExpandCenterWeights(int32_t *weights)
{
    for (int i = 0; i < kAecGridCells; ++i)
        weights[i] = aecCenterWeight(i);
}

/* A corner of the route; timeFirst decides whether time or gain climbs first on the way to it. */
typedef struct RouteKnot {
    float time;
    float gain;
    int timeFirst;
} RouteKnot;

static const RouteKnot kRouteKnots[] = {
    { 5.0f, 3.0f, 1 },    { 20.0f, 5.0f, 0 },   { 30.0f, 9.0f, 1 },   { 40.0f, 12.0f, 0 },
    { 50.0f, 15.0f, 1 },  { 100.0f, 18.0f, 0 }, { 150.0f, 21.0f, 1 }, { 200.0f, 25.0f, 0 },
    { 250.0f, 30.0f, 1 }, { 300.0f, 35.0f, 0 },
};

/* Raises the time along the route to target, holding the gain. */
static int raiseTime(const float *exposure, float *time, float *gain, int length, int e, float target)
{
    while (target > time[e] && e + 1 < length) {
        ++e;
        time[e] = exposure[e] / gain[e - 1];
        gain[e] = gain[e - 1];
    }
    /* Pins the entry to the exact target, so time * gain may differ from exposure[e] here. With
       gain 1 and target 5, an exposure of 5.047 ends the loop and its time becomes 5. */
    time[e] = target;
    return e;
}

/* Counterpart of raiseTime: the time is held and the gain absorbs the growth in exposure. */
static int raiseGain(const float *exposure, float *time, float *gain, int length, int e, float target)
{
    while (target > gain[e] && e + 1 < length) {
        ++e;
        gain[e] = exposure[e] / time[e - 1];
        time[e] = time[e - 1];
    }
    gain[e] = target;
    return e;
}

/* Returns the number of entries, or 0 if capacity is too small. minTime and minGain must be
   non-zero, since they serve as divisors. */
int aecBuildRoute(float *exposure, float *time, float *gain, int capacity, float minExposure,
                  float maxExposure, float minTime, float minGain)
{
    if (capacity < 2)
        return 0;
    exposure[0] = minExposure;
    int last = 0;
    do {
        if (last + 1 >= capacity)
            return 0;
        exposure[last + 1] = (float)((double)exposure[last] * 1.03);
        ++last;
    } while (maxExposure > exposure[last]);
    /* The last step may be shorter than 3 %: from 1 to 1.05 the table is 1, 1.03, 1.05. */
    exposure[last] = maxExposure;
    const int length = last + 1;

    time[0] = minTime;
    gain[0] = minGain;
    int e = 0;
    for (size_t k = 0; k < sizeof kRouteKnots / sizeof kRouteKnots[0]; ++k) {
        const RouteKnot *knot = &kRouteKnots[k];
        if (knot->timeFirst) {
            e = raiseTime(exposure, time, gain, length, e, knot->time);
            e = raiseGain(exposure, time, gain, length, e, knot->gain);
        } else {
            e = raiseGain(exposure, time, gain, length, e, knot->gain);
            e = raiseTime(exposure, time, gain, length, e, knot->time);
        }
    }
    /* Entries past the last knot (none with the default limits) hold the gain. */
    for (++e; e < length; ++e) {
        time[e] = exposure[e] / gain[e - 1];
        gain[e] = gain[e - 1];
    }
    return length;
}

int AecNearestIndex(const float *table, int length, float value)
{
    if (length <= 0 || value <= table[0])
        return 0;
    if (value >= table[length - 1])
        return length - 1;
    int lo = 0;
    int hi = length - 1;
    /* Keeps table[lo] <= value < table[hi]. In { 10, 20, 30 }, 24 narrows to 20 and 30 and returns
       index 1; a tie such as 25 also takes the lower index. */
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (value >= table[mid])
            lo = mid;
        else
            hi = mid;
    }
    return (value - table[lo] <= table[hi] - value) ? lo : hi;
}
