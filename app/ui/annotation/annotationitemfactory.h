#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Annotation;
class AnnotationManger;
class QtAnnotation;

// The item factory's registration table. The per-type data is fixed here for
// the annotation types that can have an item (3-20, 24, 30-39); each item
// class registers its constructor and its own steps (shape text,
// interpolation, mode) from its own source with
// TV_ANNOTATION_ITEM_REGISTRATION. A type with nothing registered makes
// nothing. GUI thread only.
class AnnotationItemFactory
{
public:
    // Makes the item of an annotation, coordinate scale 1, parent the manager.
    using Constructor =
        std::function<QtAnnotation *(const std::shared_ptr<Annotation> &, AnnotationManger *)>;
    // The class's own set-up of a new item, run after every construction.
    using Steps = std::function<void(QtAnnotation *)>;

    struct TypeTraits
    {
        int type;
        double zValue;                 // 15 for pictures, 20 for the rest
        bool keepToolAfterCommit;      // false for 34-37: back to shape dragging
        bool takesLineColour;          // 8: the line colour before the item is made
        bool labelOffWhileSegmenting;  // 17, 19: no label in segmentation paint
        bool loadable;                 // loaded files get an item (not 15)
    };

    // The one table; pending self-registrations run on the first call.
    static AnnotationItemFactory &instance();

    // Null for a type that never has an item.
    static const TypeTraits *traits(int type);

    // Replaces a registration of the same type. false, and nothing stored,
    // for a type without traits or an empty constructor.
    bool registerItem(int type, Constructor make, Steps steps = Steps());
    void unregisterItem(int type);
    bool isRegistered(int type) const;
    // Ascending.
    std::vector<int> registeredTypes() const;

    // The registered class's item with its steps run; null when the type has
    // nothing registered.
    QtAnnotation *make(int type, const std::shared_ptr<Annotation> &annotation,
                       AnnotationManger *manager) const;

    // Used by TV_ANNOTATION_ITEM_REGISTRATION during static initialisation.
    static bool addPendingRegistration(void (*registration)());

private:
    AnnotationItemFactory() = default;

    struct Entry
    {
        Constructor make;
        Steps steps;
    };
    std::map<int, Entry> m_entries;
};

// Self-registration of an item class from its own source:
//
//     TV_ANNOTATION_ITEM_REGISTRATION(ScaleQtAnnotation)
//     {
//         AnnotationItemFactory::instance().registerItem(24, ...);
//     }
//
// The tag must also be listed in TV_ANNOTATION_ITEM_REGISTRATIONS of
// app/ui/annotation/CMakeLists.txt, whose generated source references the flag
// below so that the object file survives static linking.
#define TV_ANNOTATION_ITEM_REGISTRATION(tag)                                                       \
    static void tvAnnotationItemRegistrationBody_##tag();                                         \
    extern const bool tvAnnotationItemRegistered_##tag;                                            \
    const bool tvAnnotationItemRegistered_##tag =                                                  \
        AnnotationItemFactory::addPendingRegistration(&tvAnnotationItemRegistrationBody_##tag);    \
    static void tvAnnotationItemRegistrationBody_##tag()
