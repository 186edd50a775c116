local sys = require("l_sys")

local function show(...)
    print(table.concat({ ... }, " "))
end

function init()
    show("add once", tostring(sys.add_timer(1, 100, function(id, n, interval, tc, last)
        show("once", id, n, interval, tc, last)
        return 1
    end)))
    show("add every", tostring(sys.add_timer(2, -100, function(id, n, interval, tc)
        show("every", id, n, interval, tc)
        return 0
    end)))
    sys.add_timer(3, 100, function() error("boom", 0) end)
    sys.add_timer(4, 100, function(id) show("text", id) return "0" end)
    sys.add_timer(5, 0, function(id, n, interval, tc) show("zero", id, tc) return 1 end)
    show("taken", tostring(sys.add_timer(1, 5, function() return 0 end)))
    show("modify unknown", tostring(sys.modify_timer(99, 10)))
    show("remove unknown", tostring(sys.remove_timer(99)))
    -- Removing a later timer from inside a pass: it never fires.
    sys.add_timer(6, 250, function() show("remover") sys.remove_timer(7) return 0 end)
    sys.add_timer(7, 250, function() show("removed one fired") return 0 end)
    return 0
end

function quit()
    show("quit remove every", tostring(sys.remove_timer(2)), tostring(sys.remove_timer(2)))
    return 0
end
