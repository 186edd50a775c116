/*
 * Turns an annotation type into its graphics item. Item sources queue a registration function
 * during static initialisation; instance runs the queue, and each function enters its constructor
 * through registerItem. make then looks the type up, builds the item and applies the class's own
 * steps. The fixed traits table decides which types may be registered at all.
 */
#include "annotationitemfactory.h"

#include "qtannotation.h"

#include <algorithm>
#include <iterator>

// Generated from annotation.cmake: references every listed registration flag.
void keepAnnotationItemRegistrations();

namespace {

using Traits = AnnotationItemFactory::TypeTraits;

// type, z, keep tool, line colour first, label off while segmenting, loadable
const Traits kTraits[] = {
    {3, 20, true, false, false, true},   {4, 20, true, false, false, true},
    {5, 20, true, false, false, true},   {6, 20, true, false, false, true},
    {7, 20, true, false, false, true},   {8, 20, true, true, false, true},
    {9, 20, true, false, false, true},   {10, 20, true, false, false, true},
    {11, 20, true, false, false, true},  {12, 20, true, false, false, true},
    {13, 20, true, false, false, true},  {14, 20, true, false, false, true},
    {15, 15, true, false, false, false}, {16, 20, true, false, false, true},
    {17, 20, true, false, true, true},   {18, 20, true, false, false, true},
    {19, 20, true, false, true, true},   {20, 20, true, false, false, true},
    {24, 20, true, false, false, true},  {30, 20, true, false, false, true},
    {31, 20, true, false, false, true},  {32, 20, true, false, false, true},
    {33, 20, true, false, false, true},  {34, 20, false, false, false, true},
    {35, 20, false, false, false, true}, {36, 20, false, false, false, true},
    {37, 20, false, false, false, true}, {38, 20, true, false, false, true},
    {39, 20, true, false, false, true},
};

// The queue is a local static, built on first use, so that sources initialised before this one can
// already add to it.
std::vector<void (*)()> &pendingRegistrations()
{
    static std::vector<void (*)()> pending;
    return pending;
}

} // namespace

AnnotationItemFactory &AnnotationItemFactory::instance()
{
    static AnnotationItemFactory factory;
    static const bool linked = (keepAnnotationItemRegistrations(), true);
    Q_UNUSED(linked)
    // Drained on every call: a first call during static initialisation may
    // come before some registrations are queued. A registration may queue
    // further ones.
    while (!pendingRegistrations().empty()) {
        // The queue is emptied before its functions run, since these call instance again: the
        // nested call then finds nothing to repeat, and an entry added meanwhile cannot disturb
        // the loop.
        std::vector<void (*)()> pending;
        pending.swap(pendingRegistrations());
        for (void (*registration)() : pending)
            registration();
    }
    return factory;
}

const AnnotationItemFactory::TypeTraits *AnnotationItemFactory::traits(int type)
{
    const auto it = std::find_if(std::begin(kTraits), std::end(kTraits),
                                 [type](const Traits &t) { return t.type == type; });
    // The pointer leads into the constant table and stays valid for the whole run.
    return it == std::end(kTraits) ? nullptr : &*it;
}

bool AnnotationItemFactory::registerItem(int type, Constructor make, Steps steps)
{
    if (!traits(type) || !make)
        return false;
    m_entries[type] = Entry{std::move(make), std::move(steps)};
    return true;
}

void AnnotationItemFactory::unregisterItem(int type)
{
    m_entries.erase(type);
}

bool AnnotationItemFactory::isRegistered(int type) const
{
    return m_entries.count(type) != 0;
}

std::vector<int> AnnotationItemFactory::registeredTypes() const
{
    // The map is sorted by type, which gives the ascending order.
    std::vector<int> types;
    for (const auto &entry : m_entries)
        types.push_back(entry.first);
    return types;
}

QtAnnotation *AnnotationItemFactory::make(int type, const std::shared_ptr<Annotation> &annotation,
                                          AnnotationManger *manager) const
{
    const auto it = m_entries.find(type);
    if (it == m_entries.end())
        return nullptr;
    QtAnnotation *item = it->second.make(annotation, manager);
    // The steps run after the constructor has returned, on the complete object. A constructor that
    // yields null skips them, and the null is passed on to the caller.
    if (item && it->second.steps)
        it->second.steps(item);
    return item;
}

// The result exists so that a namespace-scope constant can be initialised with it, which is what
// makes the call happen during static initialisation. The function is only queued here, not run,
// because the factory need not exist yet.
bool AnnotationItemFactory::addPendingRegistration(void (*registration)())
{
    pendingRegistrations().push_back(registration);
    return true;
}
