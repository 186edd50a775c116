/*
 * Keeps caller data in arrival order: new nodes go to the end and takes come from the front.
 * Taking and clearing both go through listRemoveNode, so the links and count change together.
 */
#include "list.h"

#include "links.h"

#include <new>

namespace qlink {

bool listAppend(List *list, void *data)
{
    if (!list)
        return false;
    auto *node = new (std::nothrow) ListNode{data, nullptr, nullptr};
    if (!node)
        return false;
    linkAtEnd(list, node);
    return true;
}

void *listTakeFirst(List *list)
{
    if (!list || !list->first)
        return nullptr;
    ListNode *node = list->first;
    // Read before the removal, which deletes the node.
    void *data = node->data;
    listRemoveNode(list, node);
    return data;
}

int listRemoveNode(List *list, ListNode *node)
{
    if (!list || !node || list->count == 0)
        return 1;
    unlink(list, node);
    delete node;
    return list->count == 0 ? 1 : 0;
}

void listClear(List *list)
{
    while (list && list->first)
        listRemoveNode(list, list->first);
}

} // namespace qlink
