#pragma once

#include <QObject>

#include <memory>

class AnnotationGroup;
class AnnotationManger;

// A group of the manager's tree: the QObject a group row carries, holding
// its model group. The QObject parent is the manager. GUI thread only.
class QtAnnotationGroup : public QObject
{
    Q_OBJECT

public:
    QtAnnotationGroup(std::shared_ptr<AnnotationGroup> group, AnnotationManger *manager);
    ~QtAnnotationGroup() override;

    std::shared_ptr<AnnotationGroup> getGroup() const;

private:
    std::shared_ptr<AnnotationGroup> m_group;
};
