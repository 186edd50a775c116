local greeting = require("mods.greeting")
print(greeting.hello, require("mods.greeting") == greeting)
print(#package.searchers, package.loaded["mods.greeting"] == greeting)
local ok, message = pcall(require, "no_such_module")
print("unknown", ok, message:find("no file", 1, true) ~= nil)
local broken_ok, broken = pcall(require, "mods.broken")
print("broken", broken_ok, broken:find("\n\t[string \"mods.broken\"]:2: unexpected symbol near <eof>", 1, true) ~= nil)
local chunk_or_error = dofile("mods.broken")
print("dofile broken", chunk_or_error)
local chunk = dofile("mods.greeting")
print("dofile", type(chunk))
print("dofile unknown", dofile("no_such_module"))
print("loaders", package.loaders)
print("clua_env", type(clua_env))
G = { name = "global table" }
function setup(arg) print("setup", arg) return 0 end
function init(arg) print("init", arg) return 0 end
function quit() print("quit") return 0 end
return { entry = true }
