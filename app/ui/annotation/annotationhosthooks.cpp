/*
 * Holds one process-wide set of host callbacks, which install replaces as a whole and current
 * hands out.
 */
#include "annotationhosthooks.h"

namespace {

AnnotationHostHooks &installed()
{
    static AnnotationHostHooks hooks;
    return hooks;
}

} // namespace

const AnnotationHostHooks &AnnotationHostHooks::current()
{
    return installed();
}

void AnnotationHostHooks::install(AnnotationHostHooks hooks)
{
    installed() = std::move(hooks);
}
