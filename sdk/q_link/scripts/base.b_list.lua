-- Double-ended list; nodes are {prev, pnext, value}.
local M = {}

function M.create()
    return { size = 0, front = nil, back = nil }
end

function M.push_back(list, value)
    local node = { prev = list.back, pnext = nil, value = value }
    if list.back then list.back.pnext = node else list.front = node end
    list.back = node
    list.size = list.size + 1
    return node
end

function M.push_front(list, value)
    local node = { prev = nil, pnext = list.front, value = value }
    if list.front then list.front.prev = node else list.back = node end
    list.front = node
    list.size = list.size + 1
    return node
end

local function unlink(list, node)
    if node.prev then node.prev.pnext = node.pnext else list.front = node.pnext end
    if node.pnext then node.pnext.prev = node.prev else list.back = node.prev end
    node.prev, node.pnext = nil, nil
    list.size = list.size - 1
    return node.value
end

function M.pop_back(list)
    if not list.back then return nil end
    return unlink(list, list.back)
end

function M.pop_front(list)
    if not list.front then return nil end
    return unlink(list, list.front)
end

function M.size(list) return list.size end
function M.begin(list) return list.front end
function M.iter_add(node) return node and node.pnext end
function M.iter_value(node) return node and node.value end

function M.remove(list, node)
    if node == nil or list.size == 0 then return nil end
    return unlink(list, node)
end

return M
