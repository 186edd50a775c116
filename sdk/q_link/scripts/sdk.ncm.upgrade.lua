-- Firmware upgrade: one upload at a time over its own connection on the
-- upgrade net instance (WLPP upgrade sub-protocol): the "upgrade" handshake,
-- the file in media frames of 32768 bytes, the count check, "upgrade_ok".
-- The login comes from the SDK's settings and is never printed.
local cjson = require("cjson")
local sys = require("l_sys")
local file = require("l_file")
local ncm = require("l_ncm")
local ncm_x = require("l_ncm_x")
local config = require("sdk.config")
local util = require("base.util")
local M = {}

local TIMER_PUMP = 400
local TIMER_COUNT = 401
local BLOCK = 32768
local MIN_FILE = 512
local MAX_FILE = 33554432
local EVENT_TEXT = 0
local EVENT_CONNECT = 3584
local PROTOCOL_WLPP = 20
local SUB_UPGRADE = 1
-- A camera whose counts never match is given this long in state 3.
local COUNT_CHECK_MS = 60000

local object = nil
local up = { id = 0, seq = 0, state = 0, blk_count = 0, pf_send = 0, pf = nil, pf_file_len = 0 }
local percentage = 0

local function reset()
    up = { id = 0, seq = 0, state = 0, blk_count = 0, pf_send = 0, pf = nil, pf_file_len = 0 }
end

local function answer(seq, code, text)
    ncm.response_sdk(seq, 0, code, code == 0 and text or "")
end

local function session_message(cmd, body)
    local value = config.session
    return cjson.encode({ cmd = cmd, llssid = value, llauth = value, [cmd] = body })
end

local function send(cmd, body)
    return ncm_x.send(object, up.id, session_message(cmd, body))
end

function M.close()
    -- An upload ending before the camera answered its start: the caller is told at once.
    if up.id ~= 0 and up.state == 0 and not up.answered then answer(up.seq, 1) end
    if up.id ~= 0 and object then ncm_x.close(object, up.id) end
    if up.pf then file.close(up.pf) end
    reset()
end

local function is_number(v) return type(v) == "number" end

local function on_message(text)
    local ok, message = pcall(cjson.decode, text)
    if not ok or type(message) ~= "table" or type(message.cmd) ~= "string" then
        M.close()
        return
    end
    local cmd = string.lower(message.cmd)
    local member = message[cmd]
    if cmd == "upgrade" then
        if up.answered then return end
        up.answered = true
        if type(member) == "table" and member.code == 0 then
            up.state = 1
            answer(up.seq, 0, text)
        else
            answer(up.seq, 1)
            M.close()
        end
    elseif cmd == "upgrade_packs" then
        if type(member) == "table" and member.code == 0 and is_number(member.packs) and is_number(member.bits)
            and up.state == 3 and not up.ok_sent and member.packs == up.blk_count and member.bits == up.pf_send then
            send("upgrade_ok", { all_packs = up.blk_count, all_bits = up.pf_send })
            -- The counts agree: no further count checks, so the progress stays.
            up.ok_sent = true
            percentage = 100
        end
    elseif cmd == "upgrade_ok" then
        percentage = 100
        M.close()
    end
end

local function read_events()
    while true do
        local got, code, text, id = ncm_x.recv(object)
        if not got then return end
        if code == EVENT_TEXT then
            if id == up.id and up.id ~= 0 then on_message(text) else ncm_x.close(object, id) end
        elseif code ~= EVENT_CONNECT then
            if id == up.id and up.id ~= 0 then M.close() else ncm_x.close(object, id) end
        end
    end
end

local function pump()
    if not object then return 0 end
    read_events()
    while true do
        local media = ncm_x.recv_md(object)
        if not media then break end
        sys.free(media)
    end
    if up.id ~= 0 and up.state == 1 then
        local block, n = file.read(up.pf, BLOCK)
        if block then
            if ncm_x.send_md(object, up.id, block) then
                up.blk_count = up.blk_count + 1
                up.pf_send = up.pf_send + n
                percentage = math.min(90, up.pf_send * 90 // up.pf_file_len)
            else
                sys.free(block)
                M.close()
            end
        else
            up.state = 3
            up.packs_since = sys.tc()
        end
    end
    return 0
end

local function count_check()
    if up.id ~= 0 and up.state == 3 then
        if sys.tc() - up.packs_since >= COUNT_CHECK_MS then
            M.close()
        elseif not up.ok_sent then
            send("upgrade_packs", { packs = up.blk_count, bits = up.pf_send })
            percentage = 90
        end
    end
    return 0
end

function M.init()
    object = ncm.get_ncm("upgrade")
    reset()
    percentage = 0
    sys.add_timer(TIMER_PUMP, 10, pump)
    sys.add_timer(TIMER_COUNT, 100, count_check)
    return 0
end

function M.quit()
    M.close()
    sys.remove_timer(TIMER_COUNT)
    sys.remove_timer(TIMER_PUMP)
    object = nil
    return 0
end

local function fail(seq, pf)
    if pf then file.close(pf) end
    answer(seq, 1)
    return 1
end

function M.connect(seq, id, request)
    if up.id ~= 0 or not object then return fail(seq) end
    if type(request) ~= "table" or type(request.path) ~= "string" then return fail(seq) end
    local pf = file.open(request.path, "rb")
    if not pf then return fail(seq) end
    file.seek(pf, 0, "seek_end")
    local length = file.tell(pf)
    if length < MIN_FILE or length > MAX_FILE then return fail(seq, pf) end
    file.seek(pf, 0, "seek_set")
    local ip = type(request.ip) == "string" and request.ip or "127.0.0.1"
    local port = type(request.port) == "number" and math.tointeger(request.port) or 80
    local cid = util.next_socket_id()
    if not ncm_x.connect(object, cid, PROTOCOL_WLPP, SUB_UPGRADE, ip, port) then return fail(seq, pf) end
    up.id, up.seq, up.state, up.pf, up.pf_file_len = cid, seq, 0, pf, length
    up.blk_count, up.pf_send = 0, 0
    percentage = 0
    local user = config.upgrade_user
    local passwd = config.upgrade_passwd
    send("upgrade", { username = user, passwd = passwd })
    return 0
end

function M.status(seq)
    local text = cjson.encode({
        cmd = "status_upgrade",
        status_upgrade = { code = 0, percentage = percentage, status = up.id ~= 0 and "doing" or "done" },
    })
    answer(seq, 0, text)
    return 0
end

return M
