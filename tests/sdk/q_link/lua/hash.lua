local h = require("l_hash")
io.write(h.js(""), " ", h.rs(""), " ", h.ap(""), "\n")
