/*
 * Builds one tool per table row and keeps them in a map ordered by shape type. Tool classes put
 * their constructors into a separate table during static initialisation; the first instance() call
 * then looks up each row's class there and falls back to a placeholder. After that, callers fetch
 * tools by type, and setAnnotationManager passes the current manager on to all of them. The map
 * holds no empty pointers, which the loop in setAnnotationManager relies on.
 */
#include "annotationtoolmanager.h"

#include "annotationmanger.h"
#include "annotationtool.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// The key is passed to the constructor as the shape type, and the class name finds that
// constructor. Several keys may share a class, as 17 and 12 do. The id text is used only for a
// placeholder.
struct ToolRow {
    int key;
    const char *className;
    const char *idText;
};

// The program's tools in the order they are built.
constexpr ToolRow kToolRows[] = {
    {0, "PanTool", "pan"},
    {17, "PolyAnnotationTool", "polyannotation"},
    {12, "PolyAnnotationTool", "polyannotation"},
    {3, "LineAnnotationTool", "linementannotation"},
    {4, "AutoLineAnnotationTool", "linementannotation"},
    {7, "ParallelAnnotationTool", "linementannotation"},
    {9, "RectangleAnnotationTool", "rectanglementannotation"},
    {26, "RectangleAnnotationTool", "rectanglementannotation"},
    {5, "CircleAnnotationTool", "circletannotation"},
    {16, "CircleAnnotationTool", "circletannotation"},
    {6, "ThreePointCircleAnnotationTool", "threepointannotation"},
    {10, "RegularPolygonAnnotationTool", "regularpolygonannotation"},
    {20, "PenAnnotationTool", "linementannotation"},
    {19, "PenAnnotationTool", "linementannotation"},
    {18, "BrokenLineAnnotationTool", "rectanglementannotation"},
    {11, "AngleAnnotationTool", "rectanglementannotation"},
    {8, "ParallelGroupAnnotationTool", "rectanglementannotation"},
    {15, "PictureAnnotationTool", "rectanglementannotation"},
    {13, "TextAnnotationTool", "textannotation"},
    {14, "FlagAnnotationTool", "flagannotation"},
    {30, "CenterDistanceAnnotationTool", "centerDistancannotation"},
    {32, "ConcentricCircleAnnotationTool", "ConcentricCircleAnnotation"},
    {31, "ThreePointCDAnnotationTool", "ThreePointCenterDistanceAnnotation"},
    {33, "TpConcentricCircleAnnotationTool", "threepointconcentriccircles"},
    {34, "CDAnnotationTool", "cdmentannotation"},
    {35, "CDAnnotationTool", "cdmentannotation"},
    {36, "CDAnnotationTool", "cdmentannotation"},
    {38, "EBRAnnotationTool", "EBRmentannotation"},
    {37, "OffsetAnnotationTool", "Offsetmentannotation"},
    {39, "ArrowCommitTool", "arrowtextannotation"},
    {40, "DeleteAnnotationTool", "deleteannotation"},
};

// Stands for a tool class that is not built yet: the row's key and id text,
// no behaviour.
class PlaceholderTool : public AnnotationTool
{
public:
    // The type goes to the base, so build() files the placeholder under its row's key.
    PlaceholderTool(AnnotationManger *manager, int type, QString name)
        : AnnotationTool(manager, ORVIK::MEASURE::SHAPE_TYPE(type)), m_name(std::move(name))
    {
    }
    QString name() const override { return m_name; }
    // The empty overrides keep the base class from picking, selecting or drawing. Cancelling and
    // manager changes still run the base code.
    void mouseMoveEvent(QMouseEvent *) override {}
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseDoubleClickEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *) override {}

private:
    QString m_name;
};

// Filled during static initialisation, hence a function-local static.
QHash<QString, AnnotationToolManager::Constructor> &constructors()
{
    static QHash<QString, AnnotationToolManager::Constructor> table;
    return table;
}

// Gives releaseTools, a plain function without arguments, access to the registry without calling
// instance().
AnnotationToolManager *s_registry = nullptr;

void releaseTools()
{
    if (s_registry)
        s_registry->clear();
}

} // namespace

AnnotationToolManager::AnnotationToolManager() = default;

AnnotationToolManager &AnnotationToolManager::instance()
{
    static AnnotationToolManager registry;
    // The lambda runs once, on the first call. Nothing reached from build() may call instance(),
    // because re-entering the initialisation of a static local is undefined.
    static const bool built = [] {
        s_registry = &registry;
        registry.build();
        // The routine runs when the application object is destroyed. It is added only if that
        // object exists at the first call, so creating the application later does not add it.
        if (QCoreApplication::instance())
            qAddPostRoutine(releaseTools);
        return true;
    }();
    (void)built;
    return registry;
}

bool AnnotationToolManager::registerToolClass(const QString &className, Constructor make)
{
    // The table is read only in build(), so a registration after the first instance() call does
    // not change the tools already built.
    constructors().insert(className, std::move(make));
    return true;
}

void AnnotationToolManager::build()
{
    for (const ToolRow &row : kToolRows) {
        // An unregistered name gives an empty function, which tests false below. A constructor
        // that returns null also leads to the placeholder.
        const Constructor make = constructors().value(QString::fromLatin1(row.className));
        std::shared_ptr<AnnotationTool> tool = make ? make(nullptr, row.key) : nullptr;
        if (!tool)
            tool = std::make_shared<PlaceholderTool>(nullptr, row.key, QString::fromLatin1(row.idText));
        // Filed under the type the tool reports, not the row's key; a later row reporting the same
        // type would replace this one.
        m_tools[int(tool->type())] = tool;
    }
}

void AnnotationToolManager::addTool(const std::shared_ptr<AnnotationTool> &tool)
{
    // The tool keeps the manager it was built with; the stored one is not handed to it here.
    if (tool)
        m_tools[int(tool->type())] = tool;
}

void AnnotationToolManager::removeTool(int type)
{
    // Drops only the registry's reference, so a tool that is still held elsewhere lives on.
    m_tools.erase(type);
}

void AnnotationToolManager::clear()
{
    m_tools.clear();
}

std::shared_ptr<AnnotationTool> AnnotationToolManager::tool(int type) const
{
    // find() is used because operator[] would insert an empty pointer for an unknown type.
    const auto it = m_tools.find(type);
    return it == m_tools.end() ? std::shared_ptr<AnnotationTool>() : it->second;
}

const AnnotationToolManager::Tools &AnnotationToolManager::tools() const
{
    return m_tools;
}

void AnnotationToolManager::setAnnotationManager(AnnotationManger *manager)
{
    // Held through a QPointer, so annotationManager() returns null once the manager is destroyed.
    m_manager = manager;
    for (auto &entry : m_tools)
        entry.second->setAnnotationManager(manager);
}

AnnotationManger *AnnotationToolManager::annotationManager() const
{
    return m_manager;
}
