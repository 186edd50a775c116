-- The network modules against a peer on 127.0.0.1 whose port is the argument.
local sys = require("l_sys")
local net, skdr, ncm = require("l_net_x"), require("l_skdr_x"), require("l_ncm_x")
local file = require("l_file")

local function wait_event(n)
    for _ = 1, 2000 do
        local ok, code, text, id, main, sub = ncm.recv(n)
        if ok then return code, text, id, main, sub end
        sys.sleep(5)
    end
    return -1
end

local function matches(pattern, fn, ...)
    local ok, message = pcall(fn, ...)
    return (not ok) and message:match(pattern) ~= nil
end

function init(port)
    print("before init", skdr.create("early"), skdr.get("early"), net.start())
    print("init", net.init())
    local driver = skdr.create("session")
    print("create twice", type(driver), skdr.create("session"), skdr.get("session") == driver)
    print("bad driver", matches('^l_net_x%.check%(0x%x+%),idx=2%.must "l_skdr_x"%.\n$', ncm.create, "n", 42))
    local n = ncm.create("ncm", driver)
    print("ncm", type(n), ncm.get("ncm") == n, ncm.create("ncm", driver), skdr.get("ncm"))
    print("bad ncm", matches('^l_net_x%.check%(0x%x+%),idx=1%.must "l_ncm_x"%.\n$', ncm.recv, driver))
    print("recv empty", ncm.recv(n))
    print("recv_md empty", ncm.recv_md(n))
    print("start", net.start())
    print("connect", ncm.connect(n, 1, 20, 0, "127.0.0.1", tonumber(port)))
    print("connect again", ncm.connect(n, 1, 20, 0, "127.0.0.1", tonumber(port)))
    print("connect key 20 + (2 << 16)", ncm.connect(n, 2, 20, 2, "127.0.0.1", tonumber(port)))
    print("event", wait_event(n))
    print("send empty", ncm.send(n, 1, ""))
    print("send unknown id", ncm.send(n, 9, "{}"))
    print("send", ncm.send(n, 1, '{"hello":1}'))
    print("send_md not a buffer", matches('^l_ncm_x%.check%(0x%x+%),idx=3%.must "l_buf"%.\n$', ncm.send_md, n, 1, n))
    local zero = file.open("/dev/zero", "rb")
    local buffer = file.read(zero, 10)
    file.close(zero)
    print("send_md unknown id", ncm.send_md(n, 9, buffer))
    print("send_md", ncm.send_md(n, 1, buffer))
    print("buffer consumed", (not pcall(sys.free, buffer)))
    for _ = 1, 2000 do
        local media, id, main, sub = ncm.recv_md(n)
        if media then
            print("recv_md", type(media), id, main, sub)
            sys.free(media)
            break
        end
        sys.sleep(5)
    end
    sys.free(n)
    print("freed", ncm.get("ncm"), matches('^l_net_x%.check', ncm.recv, n))
    print("close freed", matches('^l_net_x%.check%(0x%x+%),idx=1%.must "l_ncm_x"%.\n$', ncm.close, n, 1))
    net.stop()
    net.quit()
    print("after quit", skdr.get("session"))
    return 0
end
