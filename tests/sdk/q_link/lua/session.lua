-- One session with a camera on 127.0.0.1. The argument is
-- "PORT,SUB,MODE": SUB 0 (media) or 1 (upgrade); MODE "hello" sends
-- {"cmd":"hello"} after the connect event and prints events until one fails
-- the connection; "wait" does the same without sending; "idle:MS" sends
-- nothing and closes after MS milliseconds.
local sys = require("l_sys")
local net, skdr, ncm = require("l_net_x"), require("l_skdr_x"), require("l_ncm_x")

local function shown(text)
    if #text <= 64 then return text end
    return "(" .. #text .. " bytes)"
end

function init(arg)
    local port, sub, mode = arg:match("^(%d+),(%d+),(.+)$")
    port, sub = tonumber(port), tonumber(sub)
    net.init()
    local n = ncm.create("ncm", skdr.create("session"))
    net.start()
    print("connect", ncm.connect(n, 1, 20, sub, "127.0.0.1", port))
    print("connect again", ncm.connect(n, 1, 20, sub, "127.0.0.1", port))
    print("connect key 20 + (2 << 16)", ncm.connect(n, 2, 20, 2, "127.0.0.1", port))
    local idle = tonumber(mode:match("^idle:(%d+)$"))
    local media, failed = 0, false
    for _ = 1, 12000 do
        local ok, code, text, id, main, s = ncm.recv(n)
        if ok then
            print("event", code, shown(text), id, main, s)
            if code == 3584 then
                if idle then
                    sys.sleep(idle)
                    break
                end
                if mode == "hello" then print("send", ncm.send(n, 1, '{"cmd":"hello"}')) end
            elseif code ~= 0 then
                failed = true
            end
        end
        local record = ncm.recv_md(n)
        if record then
            media = media + 1
            sys.free(record)
        elseif failed and not ok then
            break
        end
        if not ok and not record then sys.sleep(5) end
    end
    print("media", media)
    ncm.close(n, 1)
    net.stop()
    net.quit()
    return 0
end
