-- Sessions: login, logout, requests and the camera's answers. Answers carry
-- no sequence number: each text frame answers the oldest command pending on
-- its connection.
local cjson = require("cjson")
local ncm = require("l_ncm")
local config = require("sdk.config")
local conn = require("sdk.ncm.conn")
local upgrade = require("sdk.ncm.upgrade")
local discover = require("sdk.ncm.discover_cli")
local np_id = require("base.np_id")

local M = {}

local function session_value()
    return config.session
end

local function send(seq, id, message)
    local text = message
    if type(message) == "table" then text = cjson.encode(message) end
    local sent = ncm.send(id, text)
    if sent then conn.push_seq(id, seq) end
    return sent
end

local function on_login(seq, id, text)
    local ok, p = pcall(cjson.decode, text)
    -- cjson gives every number as a float: the port must have an integer value.
    local port = ok and type(p) == "table" and type(p.port) == "number" and math.tointeger(p.port)
    if not port or type(p.ip) ~= "string" or type(p.login) ~= "table" or type(p.login.username) ~= "string"
        or type(p.login.passwd) ~= "string" then
        return 1
    end
    local value = session_value()
    local command = {
        cmd = "login",
        llssid = value,
        llauth = value,
        login = { username = p.login.username, passwd = p.login.passwd },
    }
    if not ncm.connect(p.ip, port, id) then return 1 end
    if conn.push(id, value, value) and send(seq, id, command) then return 0 end
    ncm.close(id)
    conn.set_status(id, conn.CONN_DISCONNECT)
    return 1
end

-- Only a session still open is told; a refused or lost one is just forgotten.
local function on_logout(seq, id)
    local entry = conn.get(id)
    if entry and (entry.status == conn.CONN_LOGIN or entry.status == conn.CONN_AUTH) then
        local value = session_value()
        send(seq, id, { cmd = "logout", llssid = value, llauth = value })
    end
    conn.set_status(id, conn.CONN_LOGOUT)
    return 0
end

local function on_request(seq, id, text)
    local ok, r = pcall(cjson.decode, text)
    if ok and type(r) == "table" and type(r.cmd) == "string" then
        local cmd = string.lower(r.cmd)
        if cmd == "upgrade" then return upgrade.connect(seq, id, r) end
        if cmd == "status_upgrade" then return upgrade.status(seq, r) end
        if cmd == "status_connect" then return conn.status(seq, r) end
    end
    send(seq, id, text)
    return 0
end

-- The answer to a login authorises the session only when it holds "login"
-- with the texts "llssid" and "llauth"; otherwise the login fails with the
-- answer's code (or 1) and the connection closes.
local function authorises(answer)
    local login = type(answer) == "table" and answer.login
    return type(login) == "table" and type(login.llssid) == "string" and type(login.llauth) == "string"
end

local function refusal_code(answer)
    local code = type(answer) == "table" and type(answer.code) == "number" and math.tointeger(answer.code)
    if code and code ~= 0 and code >= -0x80000000 and code <= 0x7FFFFFFF then
        return code
    end
    return 1
end

local function on_recv(id, protocol, body)
    if protocol ~= np_id.WLPP then return 1 end
    local answer = cjson.decode(body)
    local kind = type(answer)
    assert(kind == "table" or kind == "string", "answer is not an object or a text")
    local text = kind == "string" and answer or cjson.encode(answer)
    local entry = conn.get(id)
    if not entry then return 0 end
    local logging_in = entry.status == conn.CONN_LOGIN
    local _, seq = conn.pop_seq(id)
    if seq == nil then return 0 end
    if logging_in then
        if authorises(answer) then
            conn.auth(id)
            ncm.response_sdk(seq, id, 0, text)
        else
            ncm.response_sdk(seq, id, refusal_code(answer), text)
            conn.set_status(id, conn.CONN_DISCONNECT)
            ncm.close(id)
        end
        return 0
    end
    ncm.response_sdk(seq, id, 0, text)
    return 0
end

local function on_disconnect(id, reason)
    conn.set_status(id, conn.CONN_DISCONNECT)
    return 0
end

function M.init()
    conn.init()
    ncm.set_sdk(on_login, on_logout, on_request)
    ncm.set_recv(on_recv)
    ncm.set_disconnect(on_disconnect)
    upgrade.init()
    discover.init()
    return 0
end

function M.quit()
    discover.quit()
    upgrade.quit()
    conn.quit()
    return 0
end

return M
