local sys = require("l_sys")
collectgarbage("stop")
setmetatable({}, { __gc = function() print("collected") end })
sys.add_timer(1, 1, function(id, n, interval, tc)
    print("pass", tc)
    return 0
end)
