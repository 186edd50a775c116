-- Firmware upgrade: not available in this build; its commands answer 1.
local M = {}

function M.init() return 0 end
function M.quit() return 0 end
function M.connect() return 1 end
function M.status() return 1 end

return M
