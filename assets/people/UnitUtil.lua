-- The people's script library, run before every walk surface's script: vectors (also the
-- metatable of vector results) and the frame wait of a person's coroutine.

Vector = {}
Vector.__index = Vector

function Vector.new(x, y, z)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector)
end

function Vector.__add(a, b) return Vector.new(a.x + b.x, a.y + b.y, a.z + b.z) end
function Vector.__sub(a, b) return Vector.new(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector.__mul(a, s) return Vector.new(a.x * s, a.y * s, a.z * s) end
function Vector:Length() return math.sqrt(self.x * self.x + self.y * self.y + self.z * self.z) end

-- Events a person reacts to between two frames; nothing is pending yet.
function Unit:CheckEvents() end

-- Gives the frame back, then looks at what happened meanwhile.
function Unit:Continue()
    coroutine.yield()
    self:CheckEvents()
end
