-- Devices heard by discovery (none in this build).
local cjson = require("cjson")
local M = {}

function M.init() return 0 end
function M.quit() return 0 end
function M.get() return {} end
function M.get_json() return cjson.encode(M.get()) end

return M
