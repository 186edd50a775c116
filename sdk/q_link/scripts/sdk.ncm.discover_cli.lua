-- Discovery client: no handlers in this build, so discovery commands answer 1.
local storage = require("sdk.ncm.dev_storage")
local M = {}

function M.init() return storage.init() end
function M.quit() return storage.quit() end

return M
