-- The video window of libq_link.so on the stock interpreter, under an X
-- server (DISPLAY set), against wlpp-fakecam streaming a constant picture
-- (Y 128, U 128, V 192). Arguments: the camera's port, the window layer's
-- probe file (TV_GLWINDOW_PROBE) and escape file (TV_GLWINDOW_ESCAPE).
-- Reports as checks.lua does.
local q = require "q_link"
local checks = require "checks"
local check = checks.check

local port, probe, escape = arg[1], arg[2], arg[3]

local function waitFor(label, cond)
    return checks.waitFor(label, cond, 10)
end

local function readAll(path)
    local file = io.open(path, "rb")
    if not file then
        return nil
    end
    local text = file:read("a")
    file:close()
    return text
end

-- xwininfo's geometry of the window titled name: x, y, width, height.
local function geometry(name)
    local pipe = io.popen("xwininfo -name '" .. name .. "' 2>/dev/null")
    local text = pipe:read("a")
    pipe:close()
    local x = text:match("Absolute upper%-left X:%s+(%-?%d+)")
    local y = text:match("Absolute upper%-left Y:%s+(%-?%d+)")
    local w = text:match("Width:%s+(%d+)")
    local h = text:match("Height:%s+(%d+)")
    local mapped = text:match("Map State:%s+IsViewable")
    if x and mapped then
        return string.format("%s %s %s %s", x, y, w, h)
    end
end

-- The probe's centre pixel once it is the camera's colour (within 2).
local function cameraColour()
    local line = readAll(probe)
    local r, g, b = (line or ""):match("%d+ %d+ (%d+) (%d+) (%d+)")
    if r and math.abs(r - 202) <= 2 and math.abs(g - 90) <= 2 and math.abs(b - 129) <= 2 then
        return line
    end
end

check("init", q.init(), 0)
local status, id = q.login('{"ip":"127.0.0.1","port":' .. port
    .. ',"login":{"username":"vesko","passwd":"807391"}}')
check("login", status, 0)

-- Arguments below 1 and a title that is no text give the defaults.
local window = q.open_wnd(0, -5, 0, 42)
check("tostring", tostring(window), "l_gl_wnd_meta")
check("running", window:is_run(), true)
check("bind before any stream", window:bind(id + 1000, 0, 0, 0), true)
window:unbind()
-- Centred on the 1920 x 1080 screen.
check("geometry", waitFor("window shown", function() return geometry("hello") end), "480 270 960 540")

check("bind", window:bind(id, 0, 0, 0), true)
local opened = q.request(id, '{"cmd":"open_stream","chnn":0,"idx":0}')
check("open_stream", opened, 0)
local line = waitFor("camera picture on the screen", cameraColour)
check("probed client area", (line or ""):match("^(%d+ %d+)"), "960 540")

-- Escape ends the window's loop; the object stays until close.
local file = io.open(escape, "wb")
file:close()
waitFor("escape", function() return not window:is_run() end)
check("after escape", window:is_run(), false)
window:close()
window:close()
check("closed", window:is_run(), false)
window = nil
collectgarbage()

-- Closed while it draws: the decoder goes first, the renderer with the thread.
local second = q.open_wnd(101, 320, 240, "second")
check("second bind", second:bind(id, 0, 0, 0), true)
os.remove(probe)
check("open_stream again", q.request(id, '{"cmd":"open_stream","chnn":0,"idx":0}'), 0)
waitFor("second window draws", function() return readAll(probe) end)
second:close()
check("second closed", second:is_run(), false)
second = nil
collectgarbage()

q.logout(id)
q.quit()
checks.finish("glwnd")
