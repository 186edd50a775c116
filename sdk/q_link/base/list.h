#pragma once

// Doubly linked list; it owns its nodes, never the data. No locking: owners lock.

#include <cstdint>

namespace qlink {

struct ListNode {
    void *data;
    ListNode *previous;
    ListNode *next;
};

struct List {
    std::int32_t count = 0;
    ListNode *last = nullptr;
    ListNode *first = nullptr;
};

// Appends a node for data at the end; false when no node could be allocated.
bool listAppend(List *list, void *data);
// The first node's data (its node freed), null when empty.
void *listTakeFirst(List *list);
// Unlinks and frees a node found while walking; 1 when the list is then
// empty (or was already), else 0.
int listRemoveNode(List *list, ListNode *node);
// Frees every node; the data stays with the caller.
void listClear(List *list);

} // namespace qlink
