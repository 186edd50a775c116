local file = require("l_file")
local sys = require("l_sys")

local function expect_error(pattern, fn, ...)
    local ok, message = pcall(fn, ...)
    return (not ok) and message:match(pattern) ~= nil
end

local file_check = '^l_file%.check%(0x%x+%),idx=1%.must "l_file"%.\n$'
local buf_check = '^l_file%.check%(0x%x+%),idx=2%.must "l_buf"%.\n$'

function init(dir)
    local path = dir .. "/data.bin"
    local out = io.open(path, "wb")
    out:write(string.rep("0123456789", 10))
    out:close()

    print("open missing", file.open(dir .. "/missing.bin", "rb"))
    local f = file.open(path, "rb")
    local first, n1 = file.read(f, 40)
    local rest, n2 = file.read(f)
    print("read", type(first), n1, type(rest), n2)
    print("read at end", file.read(f))
    print("seek end", file.seek(f, 0, "SEEK_END"), file.tell(f))
    print("seek unknown", file.seek(f, 10, "bogus"), file.tell(f))
    print("seek cur", file.seek(f, 5, "Seek_Cur"), file.tell(f))
    print("seek default", file.seek(f, 3), file.tell(f))
    print("seek before start", file.seek(f, -1, "seek_set"))

    local g = file.open(dir .. "/out.bin", "wb")
    print("write", file.write(g, first))
    print("write again", expect_error(buf_check, file.write, g, first))
    print("write file", expect_error(buf_check, file.write, g, f))
    file.flush(g)
    file.close(g)
    local written = io.open(dir .. "/out.bin", "rb")
    print("written", written:read("a"))
    written:close()

    sys.free(rest)
    print("free twice", expect_error('^l_sys%.free%(0x%x+%),must "l_obj"%.\n$', sys.free, rest))
    print("free file", pcall(sys.free, f))
    print("closed file", expect_error(file_check, file.tell, f))
    print("number", expect_error(file_check, file.tell, 42))
    print("nothing", expect_error(file_check, file.close))
    print("buffer as file", expect_error(file_check, file.read, first))

    local big = file.open(path, "rb")
    local all, n = file.read(big, 0x7FFFFFFF)
    print("large size", n)
    sys.free(all)
    print("read zero", file.read(big, 0))
    file.close(big)
    return 0
end
