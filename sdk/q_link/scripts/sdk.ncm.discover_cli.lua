-- Discovery client: probes 255.255.255.255:57975 once a second while the
-- run switch is on and keeps the cameras' answers in the device store.
local cjson = require("cjson")
local sys = require("l_sys")
local ncm = require("l_ncm")
local cli = require("l_broadcast_cli")
local storage = require("sdk.ncm.dev_storage")
local M = {}

local ADDRESS = "255.255.255.255"
local PORT = 57975
local BROADCAST_ID = 900
local UNSUPPORT = 4097
local TIMER_RECV = 200
local TIMER_PROBE = 201

local index = 1
local opened = false
local running = false

local function next_index()
    index = index + 1
    if index > 99999 then index = 1 end
    return index
end

local function on_open(seq, text)
    if not opened then
        opened = cli.open(BROADCAST_ID, next_index(), ADDRESS, PORT) and true or false
    end
    ncm.response_sdk(seq, 0, 0, "")
    return 0
end

local function on_close(seq)
    cli.close_all(BROADCAST_ID)
    opened = false
    ncm.response_sdk(seq, 0, 0, "")
    return 0
end

local function on_run(seq, text)
    if type(text) == "string" and text ~= "" then
        local ok, r = pcall(cjson.decode, text)
        if ok and type(r) == "table" then running = r.run == true end
    end
    ncm.response_sdk(seq, 0, 0, "")
    return 0
end

local function on_devices(seq)
    ncm.response_sdk(seq, 0, 0, storage.get_json())
    return 0
end

local function on_request(seq, text)
    ncm.response_sdk(seq, 0, UNSUPPORT, "")
    return 0
end

local function probe()
    if opened and running then cli.discover(BROADCAST_ID) end
    return 0
end

local function drain()
    while true do
        local got, status, body, protocol, id, ip, port = cli.recv()
        if not got then break end
        local ok, answer = pcall(cjson.decode, body)
        if ok and type(answer) == "table" and type(answer.sn) == "string" and type(answer.discover) == "table"
            and next(answer.discover) ~= nil then
            storage.push(ip, answer.sn, answer.discover)
        end
    end
    return 0
end

function M.init()
    storage.init()
    ncm.set_sdk_discover(on_open, on_close, on_run, on_devices, on_request)
    sys.add_timer(TIMER_RECV, 10, drain)
    sys.add_timer(TIMER_PROBE, 1000, probe)
    return 0
end

function M.quit()
    sys.remove_timer(TIMER_PROBE)
    sys.remove_timer(TIMER_RECV)
    cli.close_all(BROADCAST_ID)
    opened, running = false, false
    storage.quit()
    return 0
end

return M
