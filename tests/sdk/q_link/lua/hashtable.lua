-- One line "dx rs js ap" per hex-encoded line of the file named by the argument.
local h = require("l_hash")

function init(path)
    for line in io.lines(path) do
        local text = line:gsub("%x%x", function(pair) return string.char(tonumber(pair, 16)) end)
        io.write(h.dx(text), " ", h.rs(text), " ", h.js(text), " ", h.ap(text), "\n")
    end
    return 0
end
