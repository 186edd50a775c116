local sys = require("l_sys")
print("init tc", sys.tc())
sys.add_timer(1, 1, function(id, n, interval, tc, last)
    print("pass", tc, sys.tc(), last)
    return 0
end)
