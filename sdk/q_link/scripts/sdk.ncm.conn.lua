-- Session connections by id: state, session values and the seqs of the
-- commands still waiting for an answer, oldest first.
local cjson = require("cjson")
local sys = require("l_sys")
local ncm = require("l_ncm")
local blist = require("base.b_list")

local M = {
    CONN_NIL = 0,
    CONN_LOGIN = 1,
    CONN_AUTH = 2,
    CONN_DISCONNECT = 3,
    CONN_LOGOUT = 4,
}

local TIMER = 100
local list = {}

function M.get(id) return list[tostring(id)] end

function M.push(id, llssid, llauth)
    local key = tostring(id)
    if list[key] then return false end
    list[key] = { id = id, status = M.CONN_LOGIN, llssid = llssid, llauth = llauth, seq_list = blist.create() }
    return true
end

function M.push_seq(id, seq)
    local entry = list[tostring(id)]
    if entry then blist.push_back(entry.seq_list, seq) end
end

function M.pop_seq(id)
    local entry = list[tostring(id)]
    if not entry then return false, 0 end
    return true, blist.pop_front(entry.seq_list)
end

function M.auth(id)
    local entry = list[tostring(id)]
    if entry then entry.status = M.CONN_AUTH end
end

function M.set_status(id, status)
    local entry = list[tostring(id)]
    if entry and entry.status ~= M.CONN_LOGOUT then entry.status = status end
end

function M.status(seq, request)
    local answer = { code = 0 }
    local wanted = type(request) == "table" and request.status_connect
    if type(wanted) == "table" then
        for _, v in pairs(wanted) do
            if type(v) == "string" then
                local entry = list[v]
                local s = entry and entry.status
                answer[v] = (s == M.CONN_LOGIN or s == M.CONN_AUTH) and "doing" or "none"
            end
        end
    end
    ncm.response_sdk(seq, 0, 0, cjson.encode({ cmd = "status_connect", status_connect = answer }))
    return 0
end

local function sweep()
    for key, entry in pairs(list) do
        if entry.status ~= M.CONN_LOGIN and entry.status ~= M.CONN_AUTH then
            ncm.close(entry.id)
            list[key] = nil
        end
    end
    return 0
end

function M.init()
    sys.add_timer(TIMER, 10000, sweep)
    return 0
end

function M.quit()
    sys.remove_timer(TIMER)
    return 0
end

return M
