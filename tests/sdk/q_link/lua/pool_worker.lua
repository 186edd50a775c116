-- Entry module of the q_pool test's workers. setup and init keep the
-- argument text; on_cmd acts on text 1:
--   "block"  holds the thread until the cache's "release" is true
--   "echo"   posts (who, text 2, text 3, pointer) to the queue "results"
--   "keep"   opens the file text 2 and keeps it in the cache under text 3
--   "peek"   posts the cache's type of text 2 to "results"
--   "idle"   adds a timer of interval 0 that records the idle passes' ticks
local l_mcache = require "l_mcache"
local l_tmsg = require "l_tmsg"
local l_sys = require "l_sys"
local l_file = require "l_file"

local M = {}
local who = "?"

function setup(arg)
    who = arg
    return 0
end

function init(arg)
    who = who .. "/" .. arg
    return 0
end

local passes = {}

function on_cmd(t1, t2, t3, pointer)
    if t1 == "block" then
        l_mcache.set(who .. " blocked", true)
        while l_mcache.get("release") ~= true do
            l_sys.sleep(1)
        end
    elseif t1 == "echo" then
        l_tmsg.post("results", who, t2, t3, pointer)
    elseif t1 == "keep" then
        l_mcache.set(t3, l_file.open(t2, "wb"))
    elseif t1 == "peek" then
        local value, kind = l_mcache.get(t2)
        l_tmsg.post("results", who, kind, tostring(type(value)))
    elseif t1 == "idle" then
        local wanted = tonumber(t2)
        l_sys.add_timer(1, 0, function(id, count, interval, now, last)
            passes[#passes + 1] = now
            if #passes < wanted then
                return 0
            end
            local least, most = math.huge, 0
            for i = 2, #passes do
                local gap = passes[i] - passes[i - 1]
                least = math.min(least, gap)
                most = math.max(most, gap)
            end
            l_mcache.set("idle least", least)
            l_mcache.set("idle most", most)
            return 1
        end)
    end
    return 0
end

function quit()
    l_mcache.set(who .. " quit", true)
    return 0
end

return M
