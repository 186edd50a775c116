-- The checks of the Lua test scripts on the stock interpreter: one line per
-- failed check, "<name>: N checks, F failed" at the end, exit status 1 when
-- one failed. Needs tv_testclock (LUA_CPATH with <build>/tests/bin).
local clock = require "tv_testclock"

local M = {count = 0, failed = 0}

function M.check(label, got, want)
    M.count = M.count + 1
    if got ~= want then
        M.failed = M.failed + 1
        print(string.format("FAIL %s: got %s, want %s", label, tostring(got), tostring(want)))
    end
end

-- Polls cond() every stepMs real milliseconds, at most 60 s; its first true
-- value, or nil (a failed check) after the bound.
function M.waitFor(label, cond, stepMs)
    stepMs = stepMs or 1
    for _ = 1, 60000 // stepMs do
        local result = cond()
        if result then
            return result
        end
        clock.sleep_real(stepMs)
    end
    M.check(label .. " (waited 60 s)", false, true)
end

function M.finish(name)
    print(string.format("%s: %d checks, %d failed", name, M.count, M.failed))
    os.exit(M.failed == 0 and 0 or 1, true)
end

return M
