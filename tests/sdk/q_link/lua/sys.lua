local sys = require("l_sys")

local function all(count, check)
    for _ = 1, count do
        if not check() then return false end
    end
    return true
end

print("fields", sys.version, sys.platform, sys.chip)
print("rand(1)", all(200, function() return sys.rand(1) == 1 end))
print("rand(0)", all(200, function() local r = sys.rand(0) return r >= 1 and r <= 2147483647 end))
print("rand(10)", all(200, function() local r = sys.rand(10) return r >= 1 and r <= 10 end))
print("rand_num(1)", all(200, function() return sys.rand_num(1):match("^[1-9]$") ~= nil end))
print("rand_num(300)", all(50, function() return sys.rand_num(300):match("^[1-9]%d%d%d%d%d%d%d$") ~= nil end))
print("rand_char(300)", all(50, function() return sys.rand_char(300):match("^%w%w%w%w%w%w%w%w$") ~= nil end))
print("rand_char(0)", #sys.rand_char(0), #sys.rand_char(256), #sys.rand_char(257), #sys.rand_char(1))
sys.srand(7)
local first = sys.rand_char(16)
sys.srand(7)
print("srand repeats", sys.rand_char(16) == first)
print("type_size", sys.type_size("uint8"), sys.type_size("int16"), sys.type_size("VOID*"),
      sys.type_size("Int32"), sys.type_size("bool_t"), sys.type_size("BOOL16"), sys.type_size("int8"))
local status, output = sys.sh("echo hi")
print("sh", status, output == "hi\n")
status, output = sys.sh("ls /nonexistent-q-link-folder")
print("sh stderr", status, output:find("nonexistent-q-link-folder", 1, true) ~= nil)
print("sh empty", sys.sh(""))
sys.sleep(0)
local f = function() return first end
local ok, message = pcall(sys.free, debug.upvalueid(f, 1))
print("free foreign", ok, message:match('^l_sys%.free%(0x%x+%),must "l_obj"%.\n$') ~= nil)
ok, message = pcall(sys.free, 42)
print("free number", ok, message:find("userdata expected, got number", 1, true) ~= nil)
ok, message = pcall(sys.rand_char, "x")
print("rand_char text", ok, message:find("number expected", 1, true) ~= nil)
