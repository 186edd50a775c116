-- A video window over a decoder opened before it with another pixel format
-- (RGB888): nothing is drawn. Arguments as glwnd.lua's; the script holds the
-- window open until its standard input closes (the test closes it once the
-- window has logged the pictures it left out). Reports as checks.lua does.
local q = require "q_link"
local dec = require "tv_qlinkdec"
local checks = require "checks"
local check = checks.check

local port, probe = arg[1], arg[2]

check("init", q.init(), 0)
local status, id = q.login('{"ip":"127.0.0.1","port":' .. port
    .. ',"login":{"username":"vesko","passwd":"807391"}}')
check("login", status, 0)
check("decoder of another format", dec.open(102, '{"pix_fmt":"RGB888"}'), 0)
local window = q.open_wnd(102, 320, 240, "rgb")
check("bind", window:bind(id, 0, 0, 0), true)
check("open_stream", q.request(id, '{"cmd":"open_stream","chnn":0,"idx":0}'), 0)
io.read("a")
check("nothing drawn", io.open(probe) == nil, true)
check("still running", window:is_run(), true)
window:close()
q.logout(id)
q.quit()
checks.finish("glwnd_format")
