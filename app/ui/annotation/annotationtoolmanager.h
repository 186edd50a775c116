#pragma once

#include <QPointer>

#include <map>
#include <memory>

class AnnotationManger;
class AnnotationTool;

// The one registry of the interactive annotation tools, keyed by the shape
// type each tool reports. It builds no tools yet; they are added with addTool.
// GUI thread.
class AnnotationToolManager
{
public:
    static AnnotationToolManager &instance();

    // Replaces a tool of the same type; an empty pointer is ignored.
    void addTool(const std::shared_ptr<AnnotationTool> &tool);
    void removeTool(int type);
    void clear();
    // Empty when no tool has the type.
    std::shared_ptr<AnnotationTool> tool(int type) const;
    std::map<int, std::shared_ptr<AnnotationTool>> tools() const;
    // Stores the manager of the current viewer tab and hands it to every
    // tool in ascending key order.
    void setAnnotationManager(AnnotationManger *manager);
    AnnotationManger *annotationManager() const;

private:
    AnnotationToolManager() = default;

    std::map<int, std::shared_ptr<AnnotationTool>> m_tools;
    QPointer<AnnotationManger> m_manager; // not owned
};
