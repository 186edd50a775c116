-- q_pool, l_mcache and l_tmsg on the stock interpreter. Needs LUA_CPATH
-- with the build's bin/ (libq_pool.so) and tests/bin/ (libtv_testclock.so),
-- LUA_PATH with this folder (the workers' entry module), and the argument
-- of a writable temporary folder. Reports as checks.lua does.
local q_pool = require "q_pool"
local l_mcache = require "l_mcache"
local l_tmsg = require "l_tmsg"
local checks = require "checks"
local check, waitFor = checks.check, checks.waitFor

local temp = assert(arg[1], "usage: qpool.lua TEMPDIR")

-- Before init: nothing is made and nothing raises.
check("create before init", q_pool.create("early", 1, "pool_worker", ""), false)
check("register before init", l_tmsg.register("early"), false)
check("set before init", l_mcache.set("k", 1), false)
check("find_idle before init", q_pool.find_idle({"early"}), "")

q_pool.init()
check("register results", l_tmsg.register("results"), true)
check("register results again", l_tmsg.register("results"), false)

-- Registry.
check("create", q_pool.create("a", 1, "pool_worker", "a"), true)
check("create again", q_pool.create("a", 1, "pool_worker", "a"), false)
check("create b", q_pool.create("b", 1, "pool_worker", "b"), true)
check("create c", q_pool.create("c", 1, "pool_worker", "c"), true)
check("post unknown", q_pool.post("nobody", "echo", "", ""), false)
check("post wrong type", (pcall(q_pool.post, "a", {}, "", "")), false)
check("find_idle of a number", q_pool.find_idle(5), "")

-- Jobs wait behind a blocked one: a 3, b 0, c 1.
for _, name in ipairs({"a", "b", "c"}) do
    q_pool.post(name, "block", "", "")
end
waitFor("blocked", function()
    return l_mcache.get("a/a blocked") and l_mcache.get("b/b blocked") and l_mcache.get("c/c blocked")
end)
for _ = 1, 3 do
    q_pool.post("a", "echo", "queued", "")
end
q_pool.post("c", "echo", "queued", "")
check("find_idle", q_pool.find_idle({"a", "b", "c"}), "b")
check("find_idle without b", q_pool.find_idle({"a", "c", 7}), "c")
check("find_idle unregistered", q_pool.find_idle({"x", "y"}), "")
l_mcache.set("release", true)

check("destroy", q_pool.destroy("b"), true)
check("destroy again", q_pool.destroy("b"), false)
check("quit ran", l_mcache.get("b/b quit"), true)

-- Jobs run in posting order on their own thread, texts and pointer kept.
local order = {a = {}, c = {}}
for i = 1, 5 do
    q_pool.post("a", "echo", tostring(i), "third")
    q_pool.post("c", "echo", tostring(i), "third")
end
local got = 0
waitFor("echoes", function()
    local ok, who, t2, t3, pointer = l_tmsg.get("results")
    if ok then
        if t2 ~= "queued" then
            local list = order[who:sub(1, 1)]
            list[#list + 1] = t2
            check("third text", t3, "third")
            check("pointer", type(pointer), "userdata")
            got = got + 1
        end
    end
    return got == 10
end)
check("order a", table.concat(order.a, ","), "1,2,3,4,5")
check("order c", table.concat(order.c, ","), "1,2,3,4,5")

-- Queues: registration closed by the first post.
check("register after post", l_tmsg.register("late"), false)
check("tmsg post unknown", l_tmsg.post("late", "1", "2", "3"), false)
check("tmsg post", l_tmsg.post("results", "1", "2", "3"), true)
check("tmsg clear", l_tmsg.clear("results"), true)
check("tmsg clear unknown", l_tmsg.clear("late"), false)
local ok, t1, t2, t3, pointer = l_tmsg.get("results")
check("tmsg get empty", ok, false)
check("tmsg get empty texts", t1 .. t2 .. t3, "")
check("tmsg get empty pointer", type(pointer), "userdata")

-- Cache.
local function cached(key)
    local value, kind = l_mcache.get(key)
    return tostring(value) .. " " .. kind
end
check("set table", l_mcache.set("k", {}), false)
check("get after table", cached("k"), "nil nil")
check("set text", l_mcache.set("k", "x"), true)
check("get text", cached("k"), "x string")
local raised, message = pcall(l_mcache.set, "k", 3.5)
check("set 3.5 raises", raised, false)
check("set 3.5 message", tostring(message):find("number has no integer representation", 1, true) ~= nil, true)
check("set 7.0", l_mcache.set("k", 7.0), true)
check("get number", cached("k"), "7 number")
check("set boolean", l_mcache.set("k", false), true)
check("get boolean", cached("k"), "false boolean")
check("set function", l_mcache.set("k", print), false)
check("get after function", cached("k"), "nil nil")
check("set text again", l_mcache.set("k", "y"), true)
check("set nil", l_mcache.set("k"), true)
check("get after nil", cached("k"), "nil nil")
check("set foreign pointer", l_mcache.set("k", pointer), false)
check("set wrong key", (pcall(l_mcache.set, {}, 1)), false)

-- A host object kept by one worker is the cache's and read by another.
l_mcache.set("a/a blocked", nil)
q_pool.post("a", "keep", temp .. "/kept.bin", "file")
waitFor("kept", function()
    return select(2, l_mcache.get("file")) == "l_obj"
end)
q_pool.post("c", "peek", "file", "")
waitFor("peek", function()
    local ok, who, kind, luaType = l_tmsg.get("results")
    if ok then
        check("peek by", who, "c/c")
        check("peek kind", kind, "l_obj")
        check("peek type", luaType, "userdata")
    end
    return ok
end)
l_mcache.clear()
check("cleared", cached("file"), "nil nil")

-- Thread objects.
local t = q_pool.open_thread("obj", 5, "pool_worker", "obj")
check("status", t:status(), "run")
check("name", t:name(), "obj")
check("tostring", tostring(t), "q_pool_thread:obj-run-5")
local open, size = t:job_size()
check("job_size open", open, true)
check("job_size count", size, 0)
check("post to object", t:post("echo", "x", "y"), true)
check("method on a non-object", (pcall(t.status, 5)), false)
check("method error text", select(2, pcall(t.status, 5)):find("bad argument #1", 1, true) ~= nil, true)
t:close()
check("status closed", t:status(), "close")
check("post closed", t:post("echo", "x", "y"), false)
open, size = t:job_size()
check("job_size closed", tostring(open) .. " " .. size, "false 0")
check("tostring closed", tostring(t), "q_pool_thread:obj-close-0")
t:close()
local unnamed = q_pool.open_thread("", 0, "pool_worker", "")
check("empty name", unnamed:name(), "q_pool")
check("idle below 2", tostring(unnamed), "q_pool_thread:q_pool-run-1")

-- Idle interval 0: the idle passes come every 1 ms of the platform clock.
unnamed:post("idle", "200", "")
waitFor("idle passes", function()
    return l_mcache.get("idle most") ~= nil
end)
local least = l_mcache.get("idle least")
check("idle passes at least 1 ms apart", least >= 1, true)
-- Sleeps of 5 ms (the busy retry) or more would never give less.
check("idle passes about 1 ms apart", least < 5, true)
unnamed = nil
collectgarbage()

q_pool.quit()
check("create after quit", q_pool.create("z", 1, "pool_worker", ""), false)
checks.finish("qpool")
