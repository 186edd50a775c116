-- One connect to the address "ADDRESS,PORT" of the argument: its result,
-- whether qlua-run's descriptor count is unchanged after a refusal, and the
-- first event.
local sys = require("l_sys")
local net, skdr, ncm = require("l_net_x"), require("l_skdr_x"), require("l_ncm_x")

local function descriptors()
    local _, out = sys.sh("ls /proc/$PPID/fd | wc -l")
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
    sys.sleep(50)
    local got, code = ncm.recv(n)
    print("event", got, code)
    ncm.close(n, 1)
    net.stop()
    net.quit()
    return 0
end
