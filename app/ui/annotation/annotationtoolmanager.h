#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class AnnotationManger;
class AnnotationTool;

// The one registry of the interactive annotation tools, keyed by the shape
// type each tool reports back. The first instance() builds the program's 31
// tools in a fixed order, each with a null manager. A tool class registers
// its constructor under its class name from its own source (before the
// registry is first used); a row whose class registered none gets an inert
// placeholder with the row's key and id text.
//
// The tools are released when the application object goes (before the
// widgets' library state), or at exit when there is none. GUI thread.
class AnnotationToolManager
{
public:
    using Tools = std::map<int, std::shared_ptr<AnnotationTool>>;
    using Constructor = std::function<std::shared_ptr<AnnotationTool>(AnnotationManger *manager, int type)>;

    static AnnotationToolManager &instance();

    // Registers the constructor of a tool class named as in the table
    // ("LineAnnotationTool", ...). Returns true, so it can initialise a
    // static flag; a later registration of the same name replaces it.
    static bool registerToolClass(const QString &className, Constructor make);

    // Replaces a tool of the same type; an empty pointer is ignored.
    void addTool(const std::shared_ptr<AnnotationTool> &tool);
    void removeTool(int type);
    void clear();
    // Empty when no tool has the type.
    std::shared_ptr<AnnotationTool> tool(int type) const;
    const Tools &tools() const;
    // Stores the manager of the current viewer tab and hands it to every
    // tool in ascending key order. Null keeps each tool's view.
    void setAnnotationManager(AnnotationManger *manager);
    AnnotationManger *annotationManager() const;

private:
    AnnotationToolManager();
    void build();

    Tools m_tools;
    QPointer<AnnotationManger> m_manager; // not owned
};

// Self-registration of a tool class from its own source, at namespace scope:
//
//     TV_ANNOTATION_TOOL_REGISTRATION(LineAnnotationTool)
//
// The class is built with (AnnotationManger *, ORVIK::MEASURE::SHAPE_TYPE).
// Its name must also be listed in TV_ANNOTATION_ITEM_REGISTRATIONS of
// app/ui/annotation/CMakeLists.txt, whose generated source references the flag
// below so that the object file survives static linking.
#define TV_ANNOTATION_TOOL_REGISTRATION(ToolClass)                                                      \
    extern const bool tvAnnotationItemRegistered_##ToolClass;                                           \
    const bool tvAnnotationItemRegistered_##ToolClass = AnnotationToolManager::registerToolClass(       \
        QStringLiteral(#ToolClass), [](AnnotationManger *manager, int type) -> std::shared_ptr<AnnotationTool> { \
            return std::make_shared<ToolClass>(manager, ORVIK::MEASURE::SHAPE_TYPE(type));               \
        })
