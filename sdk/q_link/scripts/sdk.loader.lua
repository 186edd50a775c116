-- Entry script of the link: setup, init and quit of the command thread.
require("sdk.G")

function setup()
    return 0
end

function init()
    G.discover = require("l_discover")
    G.discover.init()
    G.discover.start()
    G.ncm = require("sdk.ncm.ncm")
    G.ncm.init()
    return 0
end

function quit()
    if G.ncm then G.ncm.quit() end
    if G.discover then
        G.discover.stop()
        G.discover.quit()
    end
    G.ncm, G.discover = nil, nil
    return 0
end
