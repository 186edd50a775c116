local snapshot = require("l_snapshot").snapshot

local function address(object)
    return string.format("%016X", tonumber(tostring(object):match("0x(%x+)"), 16))
end

do
    local shared = {}
    holder_a = { a = shared }
    holder_b = { b = shared }
end

local co = coroutine.create(function(x)
    local inner_local = { x }
    coroutine.yield()
    return inner_local
end)
coroutine.resume(co, 1)
threads = { co }

local result = snapshot()
local matches, lines, referrers, cfunctions, prints, thread_locals, registry = 0, 0, true, 0, 0, 0, 0
for _, text in pairs(result) do
    if text:find(" : a\n", 1, true) and text:find(" : b\n", 1, true) then
        matches = matches + 1
        local _, count = text:gsub("\n", "")
        lines = count
        referrers = text:find(address(holder_a) .. " : a\n", 1, true) ~= nil
            and text:find(address(holder_b) .. " : b\n", 1, true) ~= nil
            and text:sub(1, 6) == "table\n"
    end
    if text:sub(1, 10) == "cfunction\n" then cfunctions = cfunctions + 1 end
    if text:find(" : print\n", 1, true) then prints = prints + 1 end
    if text:find("inner_local : ", 1, true) then thread_locals = thread_locals + 1 end
    if text:find("0000000000000000 : [registry]\n", 1, true) then registry = registry + 1 end
end
print("shared", matches, lines, referrers)
print("cfunctions with upvalues", cfunctions > 0, "print", prints)
print("thread local", thread_locals, "registry", registry)

local deep = {}
local node = deep
for _ = 1, 100000 do
    local next_node = {}
    node.next = next_node
    node = next_node
end
chain = deep
local count = 0
for _ in pairs(snapshot()) do count = count + 1 end
print("deep", count > 100000)
