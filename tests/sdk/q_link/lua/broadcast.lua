-- The discovery service's two sides in one process, on port 57975 inside
-- the test namespace (broadcasts over lo): one "name value..." line a check.
local sys = require("l_sys")
local service = require("l_discover")
local cli = require("l_broadcast_cli")
local ser = require("l_broadcast_ser")

local ADDRESS, PORT = "255.255.255.255", 57975

-- Everything that arrived within ms (taken at the end, so that equal
-- messages meet in the list).
local function drain(side, ms)
    sys.sleep(ms)
    local got = {}
    while true do
        local ok, status, body, protocol, id, ip, port = side.recv()
        if not ok then break end
        got[#got + 1] = { status = status, body = body, protocol = protocol, id = id, ip = ip, port = port }
    end
    return got
end

function init()
    print("init", service.init(), service.start())
    print("discover-unopened", cli.discover(900))
    print("recv-empty", cli.recv())
    print("open", cli.open(900, 1, ADDRESS, PORT))
    print("open-same-key", cli.open(900, 1, ADDRESS, PORT))
    print("open-bad-address", cli.open(900, 2, "not an address", PORT))
    -- Two server records answer every probe with the same text.
    print("server-open", ser.open(7, 1, ADDRESS, PORT), ser.open(7, 2, ADDRESS, PORT))
    print("respond-empty", ser.set_respond(0, ""))
    print("respond-1341", ser.set_respond(0, string.rep("a", 1341)))
    print("respond", ser.set_respond(0, '{"sn":"S1","discover":{"m":"x"}}'))
    print("send-empty", cli.send(900, ""))
    print("send-1341", cli.send(900, string.rep("b", 1341)))
    print("send-other-id", cli.send(901, "x"))
    print("discover", cli.discover(900))
    local answers = drain(cli, 1500)
    print("answers", #answers)
    for _, a in ipairs(answers) do print("answer", a.status, a.body, a.protocol, a.id, a.ip, a.port) end
    print("send-1340", cli.send(900, string.rep("c", 1340)))
    local data = drain(ser, 1500)
    print("data", #data)
    for _, d in ipairs(data) do print("datum", #d.body, d.protocol, d.id, d.port) end
    -- A closed key stays taken until the next close-request pass.
    print("close", cli.close(900, 1))
    print("reopen-at-once", cli.open(900, 1, ADDRESS, PORT))
    sys.sleep(3000)
    print("reopen-later", cli.open(900, 1, ADDRESS, PORT))
    print("close-all", cli.close_all(900), ser.close_all(7))
    sys.sleep(3000)
    print("discover-after-close-all", cli.discover(900))
    service.stop()
    service.quit()
    return 0
end

function quit() return 0 end
