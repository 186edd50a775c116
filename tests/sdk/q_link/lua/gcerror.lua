local sys = require("l_sys")
collectgarbage("stop")
setmetatable({}, { __gc = function() error("finalizer boom", 0) end })
sys.add_timer(1, 1, function(id, n, interval, tc)
    print("pass", tc)
    return 0
end)
function quit()
    print("quit")
    return 0
end
