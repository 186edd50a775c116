-- Devices heard by discovery in the last 30 to 40 s, keyed "sn:ip".
local cjson = require("cjson")
local sys = require("l_sys")
local M = {}

local TIMER = 300
local KEEP_MS = 30000
local devices = {}

local function sweep()
    local now = sys.tc()
    for key, entry in pairs(devices) do
        if not (now < KEEP_MS + entry.tc) then devices[key] = nil end
    end
    return 0
end

function M.init()
    devices = {}
    sys.add_timer(TIMER, 10000, sweep)
    return 0
end

function M.quit()
    sys.remove_timer(TIMER)
    devices = {}
    return 0
end

function M.push(ip, sn, discover)
    devices[string.format("%s:%s", sn, ip)] = { tc = sys.tc(), dev = { ip = ip, sn = sn, discover = discover } }
end

function M.get()
    local list = {}
    for _, entry in pairs(devices) do list[#list + 1] = entry.dev end
    return list
end

function M.get_json() return cjson.encode(M.get()) end

return M
