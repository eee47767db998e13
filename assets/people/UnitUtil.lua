-- The people scripts' library, run before every walk surface's script: vectors (also the
-- metatable of the vectors the engine hands out), actions and events, and the waiting forms of
-- moving, turning and animating. A behaviour waits by calling Unit:Continue, which gives the frame
-- back and then looks at the person's events.

local function ScriptError(text)
    _ToLog(text)
end

-- ---- Vectors: {x, y, z} arrays -----------------------------------------------------------------

Vector = {}

local vectorFields = {x = 1, y = 2, z = 3}

Vector.__index = function(v, key)
    local i = vectorFields[key]
    if i then
        return rawget(v, i)
    end
    return Vector[key]
end

function new_vector(x, y, z)
    return setmetatable({x or 0, y or 0, z or 0}, Vector)
end

setmetatable(Vector, {__call = function(_, x, y, z) return new_vector(x, y, z) end})

function Vector.__add(a, b) return new_vector(a[1] + b[1], a[2] + b[2], a[3] + b[3]) end
function Vector.__sub(a, b) return new_vector(a[1] - b[1], a[2] - b[2], a[3] - b[3]) end

function Vector.__mul(a, b)
    if type(a) == "number" then
        a, b = b, a
    end
    return new_vector(a[1] * b, a[2] * b, a[3] * b)
end

function Vector.__unm(a) return new_vector(-a[1], -a[2], -a[3]) end

function Vector.__tostring(v) return string.format("(%g, %g, %g)", v[1], v[2], v[3]) end

function Vector:length() return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3]) end

-- A new vector of length 1 in the same direction; the zero vector stays zero.
function Vector:norm()
    local l = self:length()
    if l == 0 then
        return new_vector(0, 0, 0)
    end
    return new_vector(self[1] / l, self[2] / l, self[3] / l)
end

function Vector:negative() return new_vector(-self[1], -self[2], -self[3]) end

function Vector:ToLog(label)
    _ToLog((label or "Vector") .. ": " .. tostring(self))
end

function VectorDot(a, b) return a[1] * b[1] + a[2] * b[2] + a[3] * b[3] end

function VectorCross(a, b)
    return new_vector(a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1])
end

-- Rounding can put the cosine of parallel vectors a little beyond 1.
local function AngleOfCosine(c)
    if c > 1 or c < -1 then
        return 0
    end
    return math.acos(c)
end

function AngleBetweenNormVectors(a, b) return AngleOfCosine(VectorDot(a, b)) end

function AngleBetweenVectors(a, b)
    local la, lb = Vector.length(a), Vector.length(b)
    if la == 0 or lb == 0 then
        return 0
    end
    return AngleOfCosine(VectorDot(a, b) / (la * lb))
end

-- The position of a scene object, a unit or a vector, as a vector.
local function PositionOf(target)
    if type(target) == "table" then
        return new_vector(target[1], target[2], target[3])
    end
    local p = target:GetPosition()
    return new_vector(p[1], p[2], p[3])
end

-- ---- Actions: functions per (unit, target) pair ------------------------------------------------

function UnitManager:InitActions()
    self.Actions = {}
end

function UnitManager:InitActionsFor(unit)
    self.Actions = self.Actions or {}
    self.Actions[unit] = {}
end

function UnitManager:AddAction(unit, target, action)
    self.Actions = self.Actions or {}
    self.Actions[unit] = self.Actions[unit] or {}
    self.Actions[unit][target] = action
end

-- Runs the action of the pair when there is one; true when it ran.
function UnitManager:CheckAction(unit, target)
    local forUnit = self.Actions and self.Actions[unit]
    local action = forUnit and forUnit[target]
    if action then
        action(unit, target)
        return true
    end
    return false
end

-- ---- Events: (predicate, action) pairs per object ----------------------------------------------

local events = setmetatable({}, {__mode = "k"})

function AddEvent(object, predicate, action)
    if not object or type(predicate) ~= "function" or type(action) ~= "function" then
        ScriptError("ScriptError: Failed to add event. object, predicate or action is missing. ")
        return
    end
    events[object] = events[object] or {}
    table.insert(events[object], {predicate = predicate, action = action})
end

function CheckEvents(object)
    local list = events[object]
    if not list then
        return
    end
    for _, event in ipairs(list) do
        if event.predicate(object) then
            event.action(object)
        end
    end
end

-- ---- Strings -------------------------------------------------------------------------------------

function CompleteWithLeft(text, length, char)
    text = tostring(text)
    if #text >= length then
        return text
    end
    return string.rep(char or "0", length - #text) .. text
end

function CompleteWithRight(text, length, char)
    text = tostring(text)
    if #text >= length then
        return text
    end
    return text .. string.rep(char or " ", length - #text)
end

-- ---- Random choices ------------------------------------------------------------------------------

function SelectRandomAction(list)
    if type(list) ~= "table" or #list == 0 then
        ScriptError("ScriptError: Failed to select random action. list is empty. ")
        return
    end
    return list[math.random(#list)]()
end

-- list: {{weight, function}, ...}; the weights need not add up to 100.
function SelectActionWithProbability(list)
    if type(list) ~= "table" or #list == 0 then
        ScriptError("ScriptError: Failed to select action with probability. list is empty. ")
        return
    end
    local sum = 0
    for _, entry in ipairs(list) do
        sum = sum + entry[1]
    end
    if sum < 1 then
        ScriptError("ScriptError: Failed to select action with probability. weights sum to less than 1. ")
        return
    end
    local pick = math.random(1, sum)
    local upTo = 0
    for _, entry in ipairs(list) do
        upTo = upTo + entry[1]
        if pick <= upTo then
            return entry[2]()
        end
    end
    return list[#list][2]()
end

-- Fisher-Yates from the last element down, in place.
function Shuffle(list)
    for i = #list, 2, -1 do
        local j = math.random(i)
        list[i], list[j] = list[j], list[i]
    end
    return list
end

-- A shuffled copy; the list itself keeps its order.
function ShuffledCopy(list)
    local copy = {}
    for i, value in ipairs(list) do
        copy[i] = value
    end
    return Shuffle(copy)
end

-- ---- Animation lists -----------------------------------------------------------------------------

-- ranges: {{name, first, last}, ...}
function AddSkeletalAnimationsForUnit(unit, rootName, meshName, ranges)
    for _, r in ipairs(ranges) do
        unit:AddSkeletalAnimation(r[1], rootName, meshName, r[2], r[3])
    end
end

function AddAnimationsForObject(object, ranges)
    for _, r in ipairs(ranges) do
        object:AddAnimation(r[1], r[2], r[3])
    end
end

-- animations: {{object, name, cycles}, ...}; every one starts, then the caller's coroutine yields
-- until none of them plays.
function StartAnimationsParallel(animations)
    for _, a in ipairs(animations) do
        a[1]:StartAnimation(a[2], a[3] or 1, false, false)
    end
    repeat
        coroutine.yield()
        local playing = false
        for _, a in ipairs(animations) do
            playing = playing or a[1]:IsAnimationStarted(a[2])
        end
    until not playing
end

-- ---- Waiting behaviours of a person --------------------------------------------------------------

function Unit:CheckEvents()
    CheckEvents(self)
end

function Unit:Continue()
    coroutine.yield()
    self:CheckEvents()
end

function Unit:DoNothing()
    while true do
        self:Continue()
    end
end

function Unit:Wait(time)
    if type(time) ~= "number" then
        ScriptError("Script error: In function Unit:Wait time to wait is not specified. ")
        return
    end
    local untilTime = Proxy:GetTime() + time
    while Proxy:GetTime() < untilTime do
        self:Continue()
    end
end

-- Over the walk surface to the target (object or vector), the last stretch straight.
function Unit:GoToPath(target)
    local p = PositionOf(target)
    repeat
        self:FollowPath(p[1], p[2], p[3])
        self:Continue()
    until self:OnPosition()
    self:GoTo(p)
end

-- Straight to the target (object or vector), no path search.
function Unit:GoTo(target)
    local p = PositionOf(target)
    repeat
        self:MoveTo(p[1], p[2], p[3])
        self:Continue()
    until self:OnPosition()
end

function Unit:GoToRoundPath(centre, target)
    repeat
        self:FollowRoundPath(centre, target)
        self:Continue()
    until self:OnPosition()
end

function Unit:GoToRoundPathPos(centre, target)
    local c, t = PositionOf(centre), PositionOf(target)
    repeat
        self:FollowRoundPathPos(c[1], c[2], c[3], t[1], t[2], t[3])
        self:Continue()
    until self:OnPosition()
end

function Unit:Go()
    self:Move()
    self:Continue()
end

function Unit:GoToUnit(other)
    local near = 1.2 * (self:GetRadius() + other:GetRadius())
    while self:GetDistanceToUnit(other) > near do
        local p = other:GetPosition()
        self:MoveTo(p[1], p[2], p[3])
        self:Continue()
    end
end

-- One step's target straight away from the other unit.
local function AwayFrom(self, other, distance)
    local me, them = self:GetPosition(), other:GetPosition()
    local away = (me - them):norm()
    if away:length() == 0 then
        away = self:GetDirection()
    end
    return me + away * distance
end

function Unit:GoAwayFromUnit(other, distance)
    distance = distance or 2 * (self:GetRadius() + other:GetRadius())
    while self:GetDistanceToUnit(other) < distance do
        local p = AwayFrom(self, other, distance)
        self:MoveTo(p[1], p[2], p[3])
        self:Continue()
    end
end

function Unit:GoAwayFromUnitTime(other, time)
    if type(time) ~= "number" then
        ScriptError("Script error: In function Unit:GoAwayFromUnitTime time is not specified. ")
        return
    end
    local untilTime = Proxy:GetTime() + time
    local step = 2 * (self:GetRadius() + other:GetRadius())
    while Proxy:GetTime() < untilTime do
        local p = AwayFrom(self, other, step)
        self:MoveTo(p[1], p[2], p[3])
        self:Continue()
    end
end

-- A plain scene object through TurnToObject. The engine's TurnToObject refuses any other kind with
-- a script error, so markers (GeomObjects, such as the crosswalks' dummies) and vectors are turned
-- to by their position, which is the same turn.
function Unit:TurnTo(object)
    if getmetatable(object) ~= lua_Object then
        self:TurnToPos(object)
        return
    end
    while not self:TurnToObject(object) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToUnit(other)
    while not self:c_TurnToUnit(other) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToPos(target)
    local p = PositionOf(target)
    while not self:TurnToPosition(p[1], p[2], p[3]) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToPathDir(target)
    local p = PositionOf(target)
    while not self:TurnToPathDirection(p[1], p[2], p[3]) do
        self:Continue()
    end
    self:Continue()
end

-- Plays the animation and waits while it runs. The child animations start unless told not to: a
-- skeletal animation moves the armature's bones only with them.
function Unit:StartAnimation(name, cycles, startChildren, resetOnEnd)
    self:StartUnblockedAnimation(name, cycles or 1, startChildren ~= false, resetOnEnd or false)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end

function Unit:StartAnimationBlending(name, cycles, blendTime, startChildren, resetOnEnd)
    self:StartUnblockedAnimationBlending(name, cycles or 1, blendTime or 0, startChildren ~= false,
        resetOnEnd or false)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end
