-- Test output helpers.
local cjson = require("cjson")
local M = {}

local plain = { number = true, string = true, boolean = true, table = true }

function M.printf(...)
    local args = table.pack(...)
    local out = {}
    for i = 1, args.n do
        local v = args[i]
        out[i] = plain[type(v)] and v or tostring(v)
    end
    local ok, text = pcall(cjson.encode, out)
    print(ok and text or tostring(text))
end

return M
