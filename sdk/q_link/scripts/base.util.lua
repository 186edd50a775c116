-- Small helpers shared by the scripts.
local M = {}

local socket_id = 1000

function M.next_socket_id()
    socket_id = socket_id + 1
    if socket_id >= 0x7FFF0000 then socket_id = 1000 end
    return socket_id
end

function M.trim(s) return (string.gsub(s, "^%s*(.-)%s*$", "%1")) end
function M.trim_c(s) return (string.gsub(s, "^%c*(.-)%c*$", "%1")) end
function M.trim_cs(s) return M.trim(M.trim_c(s)) end

function M.t_is_array(t)
    if type(t) ~= "table" then return false end
    local n = #t
    for k in pairs(t) do
        if type(k) ~= "number" or k > n then return false end
    end
    return true
end

function M.t_is_empty(t) return type(t) ~= "table" or next(t) == nil end
function M.t_is_not_empty(t) return type(t) == "table" and next(t) ~= nil end

function M.t_item(t, ...)
    for _, key in ipairs({ ... }) do
        if type(t) ~= "table" then return nil end
        t = t[key]
    end
    return t
end

local scalar = { number = true, string = true, boolean = true }

function M.t_copy(t)
    if t == nil then return nil end
    if type(t) ~= "table" then return scalar[type(t)] and t or nil end
    local out = {}
    for k, v in pairs(t) do
        if scalar[type(v)] then out[k] = v elseif type(v) == "table" then out[k] = M.t_copy(v) end
    end
    return out
end

function M.t_union(a, b)
    if a == nil then return M.t_copy(b) end
    if type(b) ~= "table" then return a end
    for k, v in pairs(b) do
        if scalar[type(v)] then
            a[k] = v
        elseif type(v) == "table" then
            if type(a[k]) == "table" then M.t_union(a[k], v) else a[k] = M.t_copy(v) end
        end
    end
    return a
end

function M.t_cp_by(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then return a end
    for k, v in pairs(a) do
        local w = b[k]
        if type(w) == type(v) then
            if type(v) == "table" then M.t_cp_by(v, w) elseif scalar[type(v)] then a[k] = w end
        end
    end
    return a
end

function M.pt_in_xywh(x, y, r)
    return x >= r[1] and y >= r[2] and x < r[1] + r[3] and y < r[2] + r[4]
end

function M.t_is_equal() return false end

return M
