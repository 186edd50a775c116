#pragma once

// Linking of the doubly linked chains of the list and the ordered map: an
// owner with first, last and count, nodes with previous and next.

namespace qlink {

template <typename Owner, typename Node>
void linkAtEnd(Owner *owner, Node *node)
{
    node->previous = owner->last;
    node->next = nullptr;
    if (owner->last)
        owner->last->next = node;
    else
        owner->first = node;
    owner->last = node;
    ++owner->count;
}

template <typename Owner, typename Node>
void unlink(Owner *owner, Node *node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        owner->first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        owner->last = node->previous;
    --owner->count;
}

} // namespace qlink
