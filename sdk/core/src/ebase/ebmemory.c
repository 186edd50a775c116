/*
 * Hands out zeroed, aligned blocks that ebFree releases.
 */
#include "ebase.h"

#include <stdlib.h>
#include <string.h>

enum { kEbAlignment = 16 };

void *ebAllocZeroed(size_t size)
{
    /* Near SIZE_MAX the rounding below would wrap; normally 20 becomes 32. */
    if (size == 0 || size > SIZE_MAX - kEbAlignment)
        return NULL;
    /* aligned_alloc wants a multiple of the alignment. */
    size_t rounded = (size + kEbAlignment - 1) & ~(size_t)(kEbAlignment - 1);
    void *block = aligned_alloc(kEbAlignment, rounded);
    if (block)
        memset(block, 0, rounded);
    return block;
}

void ebFree(void *block)
{
    free(block);
}
