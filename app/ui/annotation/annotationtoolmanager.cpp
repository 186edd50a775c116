#include "annotationtoolmanager.h"

#include "annotationmanger.h"
#include "annotationtool.h"

AnnotationToolManager &AnnotationToolManager::instance()
{
    static AnnotationToolManager registry;
    return registry;
}

void AnnotationToolManager::addTool(const std::shared_ptr<AnnotationTool> &tool)
{
    if (tool)
        m_tools[int(tool->type())] = tool;
}

void AnnotationToolManager::removeTool(int type)
{
    m_tools.erase(type);
}

void AnnotationToolManager::clear()
{
    m_tools.clear();
}

std::shared_ptr<AnnotationTool> AnnotationToolManager::tool(int type) const
{
    const auto it = m_tools.find(type);
    return it == m_tools.end() ? std::shared_ptr<AnnotationTool>() : it->second;
}

std::map<int, std::shared_ptr<AnnotationTool>> AnnotationToolManager::tools() const
{
    return m_tools;
}

void AnnotationToolManager::setAnnotationManager(AnnotationManger *manager)
{
    m_manager = manager;
    for (auto &entry : m_tools)
        entry.second->setAnnotationManager(manager);
}

AnnotationManger *AnnotationToolManager::annotationManager() const
{
    return m_manager;
}
