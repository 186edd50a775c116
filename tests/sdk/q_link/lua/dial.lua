-- One connect to the address "ADDRESS,PORT" of the argument: its result,
-- whether qlua-run's socket count is unchanged after a refusal, and the
-- first event (waited for up to 50 s after a started dial).
local sys = require("l_sys")
local net, skdr, ncm = require("l_net_x"), require("l_skdr_x"), require("l_ncm_x")

-- Sockets only: while the shell runs, qlua-run may still hold both ends of
-- the command's own pipe. A descriptor closed while ls reads the folder is
-- gone, not an error.
local function descriptors()
    local _, out = sys.sh("ls -l /proc/$PPID/fd 2>/dev/null | grep -c 'socket:'")
    return tonumber(out)
end

function init(arg)
    local address, port = arg:match("^([^,]+),(%d+)$")
    net.init()
    local n = ncm.create("ncm", skdr.create("session"))
    net.start()
    local before = descriptors()
    local ok = ncm.connect(n, 1, 20, 0, address, tonumber(port))
    print("connect", ok, ok or descriptors() == before)
    -- A started dial queues its event when the driver thread gets to it: wait
    -- for it (bounded); a refused one gets none.
    local got, code
    for _ = 1, ok and 1000 or 1 do
        sys.sleep(50)
        got, code = ncm.recv(n)
        if got then break end
    end
    print("event", got, code)
    ncm.close(n, 1)
    net.stop()
    net.quit()
    return 0
end
