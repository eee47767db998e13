-- The people of a small enclosed walk surface (the park, the helipad, a station platform): a tuned
-- number of them wander between the surface's points of interest and random places, and stand
-- there for a while. The controller sets UnitSurface to the surface's name before Init runs.
LoadSurface = true
SaveSurface = true
WidthCells = 100
HeightCells = 100

BlendedAnimationTime = 0.2
-- Replaced by the surface's tuning values at set-up.
StandTimeMin = 10.0
StandTimeMax = 30.0

-- The adult and teen models of the city's people, with their numbers of materials.
local ModelMaterialCounts = {
    {"Unit_teen_m_summer_01_01", 3}, {"Unit_teen_m_summer_01_02", 3}, {"Unit_teen_m_summer_01_03", 3},
    {"Unit_teen_f_summer_01_01", 2}, {"Unit_teen_f_summer_01_02", 2}, {"Unit_teen_f_summer_01_03", 2},
    {"Unit_adult_m_summer_01_01", 3}, {"Unit_adult_m_summer_01_02", 3},
    {"Unit_adult_f_summer_01_01", 3}, {"Unit_adult_f_summer_02_01", 2}, {"Unit_adult_f_summer_02_02", 2},
    {"Unit_young_m_summer_01_01", 3}, {"Unit_young_m_summer_01_02", 3}, {"Unit_young_m_summer_02_01", 3},
    {"Unit_young_m_summer_02_02", 3}, {"Unit_young_m_summer_03_01", 3}, {"Unit_young_m_summer_04_01", 2},
    {"Unit_young_m_summer_04_02", 2},
    {"Unit_young_f_summer_01_01", 3}, {"Unit_young_f_summer_01_02", 3}, {"Unit_young_f_summer_02_01", 6},
    {"Unit_young_f_summer_02_02", 6}, {"Unit_young_f_summer_02_03", 6}, {"Unit_young_f_summer_02_04", 6},
}

PeopleOrigNames = {}
PeopleMaterials = {}
for _, entry in ipairs(ModelMaterialCounts) do
    local model, count = entry[1], entry[2]
    table.insert(PeopleOrigNames, model)
    local materials = {}
    for n = 1, count do
        table.insert(materials, model .. "_" .. string.format("%02d", n))
    end
    PeopleMaterials[model] = materials
end

-- The helipad's one person is always the same pilot-looking model.
local HelipadSurface = "Unit_walk_helipad_01"
local HelipadModel = "Unit_young_m_summer_02_03"
local HelipadMaterial = "Unit_young_m_summer_02_03_02"

local EnclosedAnimations = {
    {"Look1", 0, 36}, {"Look2", 37, 73}, {"Stand", 75, 79}, {"Open", 80, 150}, {"Knock", 151, 201},
    {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 391},
}

-- Points of interest of this surface: {object, position, occupied, by}.
POIs = {}
-- The point most recently left by anyone here; nobody goes straight back to it.
LastLeftPOI = nil
-- The people in the order they were added (oldest first): {unit, name, speed, poi}.
EnclosedPeople = {}
NumPeople = 0
-- Set once a person found no place on this surface: told once, and no more people are tried.
SurfaceHasNoPlace = false

local function CtrlPrefix()
    return "Units.People." .. tostring(UnitSurface) .. "."
end

-- The tuning value, or the fallback when the controller has no tuning tree.
local function TunedValue(name, fallback)
    if Ctrl == nil then
        return fallback
    end
    return Ctrl:Get(name, fallback)
end

local function TowardZero(value)
    if value < 0 then
        return math.ceil(value)
    end
    return math.floor(value)
end

local function FindPerson(unit)
    for index, person in ipairs(EnclosedPeople) do
        if person.unit == unit then
            return person, index
        end
    end
    return nil
end

function lua_Proxy:Init()
    MainScene = self:GetScene()
end

function lua_Proxy:Render() end
function lua_Proxy:CameraChanged() end

function UnitManager:Destroy() end

function UnitManager:InitPOIs()
    POIs = {}
    for n = 1, 99 do
        local name = "Poi_" .. tostring(UnitSurface) .. "_" .. string.format("%02d", n)
        if not MainScene:HasObject(name) then
            break
        end
        local object = MainScene:GetObject(name)
        table.insert(POIs, {object = object, position = object:GetPosition(), occupied = false, by = nil})
    end
end

-- Skinned on the graphics card, lit by the scene's sun only (the ambient term is the surface's own),
-- through the skinning effect.
local function DressPerson(meshName, material)
    local geom = UnitScene:GetGeomObject(meshName)
    if geom ~= nil then
        geom:SetEnableHardwareSkinning(true)
        geom:EnableAmbient(false, false)
    end
    local face = MainScene:GetGeomObject(meshName)
    if face ~= nil then
        face:SetMaterial(material, 0)
    end
    if geom ~= nil then
        for i = 0, geom:GetNumMeshes() - 1 do
            local meshMaterial = geom:GetMesh(i):GetMaterial()
            if meshMaterial ~= nil then
                meshMaterial:SetEffectNameTemplate("DiffuseSkin")
            end
        end
    end
end

function UnitManager:AddEnclosedPerson()
    local model, material
    if UnitSurface == HelipadSurface then
        model, material = HelipadModel, HelipadMaterial
    else
        model = PeopleOrigNames[math.random(#PeopleOrigNames)]
        local materials = PeopleMaterials[model]
        material = materials[math.random(#materials)]
    end
    local unit = self:AddUnit(model .. "_dummy", model, "_" .. model, "EnclosedUnitAI")
    if unit == nil then
        return false
    end
    local place = unit:GetRandomSurfacePosition()
    if place == nil then
        -- No walkable place: a person put anywhere would stand in the air, so none is added.
        self:DeleteUnit(unit:GetName())
        if not SurfaceHasNoPlace then
            _ToLog("EnclosedUnits: no free walkable place on \"" .. tostring(UnitSurface) .. "\"; no people are added there.")
        end
        SurfaceHasNoPlace = true
        return false
    end
    local meshName = unit:GetGeomObjectName()
    local suffix = string.sub(meshName, #model + 1)
    local mainBone = model .. "_armature" .. suffix
    DressPerson(meshName, material)
    for _, animation in ipairs(EnclosedAnimations) do
        unit:AddSkeletalAnimation(animation[1], mainBone, meshName, animation[2], animation[3])
    end
    local speedName = string.sub(model, 1, -4)
    local baseSpeed = Proxy:GetCtrlValue("Units.People.Speeds." .. speedName) or 0
    local speed = baseSpeed * (1 + 0.2 * math.random())
    unit:SetSpeed(speed)
    unit:AddSpeedDependentAnimation("Walk", Proxy:GetCtrlValue("Units.People.OrigSpeeds." .. speedName) or 0)
    unit:SetRadius(unit:GetRadius() * 0.8)
    unit:SetPosition(place[1], place[2], place[3])
    unit:SetVisible(true)
    unit:SetUserAngleZ(180)
    unit:SetVariable("pelvisName", model .. "_armature#Unit_Pelvis" .. suffix)
    table.insert(EnclosedPeople, {unit = unit, name = unit:GetName(), speed = speed, poi = nil})
    return true
end

local function ReleasePOI(poi)
    poi.occupied = false
    poi.by = nil
end

function UnitManager:ChangeNumUnits(value)
    local n = TowardZero(tonumber(value) or 0)
    if n < 0 then
        n = 0
    end
    -- The oldest go first.
    while #EnclosedPeople > n do
        local person = table.remove(EnclosedPeople, 1)
        if person.poi ~= nil then
            ReleasePOI(person.poi)
        end
        self:DeleteUnit(person.name)
    end
    while #EnclosedPeople < n and not SurfaceHasNoPlace do
        if not self:AddEnclosedPerson() then
            break
        end
    end
    NumPeople = n
end

-- Never yields: the controller runs it to its end at set-up.
function UnitManager:Init()
    self:InitPOIs()
    local prefix = CtrlPrefix()
    StandTimeMin = TunedValue(prefix .. "StandTimeMin", StandTimeMin)
    StandTimeMax = TunedValue(prefix .. "StandTimeMax", StandTimeMax)
    if Ctrl == nil then
        return
    end
    local manager = self
    Ctrl:AddParameterLink(prefix .. "StandTimeMin", function(v) StandTimeMin = v end)
    Ctrl:AddParameterLink(prefix .. "StandTimeMax", function(v) StandTimeMax = v end)
    -- The link is called at once with the current value, which adds the first people.
    Ctrl:AddParameterLink(prefix .. "NumPeople", function(v) manager:ChangeNumUnits(v) end)
end

-- Looped (cycles -1), blended, over the whole skeleton.
local function PlayLooped(unit, name)
    unit:StartUnblockedAnimationBlending(name, -1, BlendedAnimationTime, true, false)
end

-- A random free point other than the one left last, or nil.
local function ChooseFreePOI()
    local free = {}
    for _, poi in ipairs(POIs) do
        if not poi.occupied and poi ~= LastLeftPOI then
            table.insert(free, poi)
        end
    end
    if #free == 0 then
        return nil
    end
    return free[math.random(#free)]
end

function Unit:EnclosedStand()
    if StandTimeMin < 0.1 then
        return -- these people never stop
    end
    if math.random(0, 100) < 50 then
        PlayLooped(self, "Look2")
    else
        PlayLooped(self, "Look1")
    end
    -- A maximum below the minimum (a tuning slip) stands the minimum.
    self:Wait(math.random(StandTimeMin, math.max(StandTimeMin, StandTimeMax)))
end

function Unit:EnclosedUnitAI()
    local person = FindPerson(self)
    self:SetRotationSpeed(180)
    self:SetZPosChangeSpeed(1.3)
    if person ~= nil then
        self:SetSpeed(person.speed)
    end
    while true do
        local poi = ChooseFreePOI()
        if poi == nil then
            PlayLooped(self, "Walk")
            local target = self:GetRandomSurfacePosition()
            if target ~= nil then
                self:GoToPath(target)
            end
            self:EnclosedStand()
        else
            poi.occupied = true
            poi.by = self
            if person ~= nil then
                person.poi = poi
            end
            PlayLooped(self, "Walk")
            self:GoToPath(poi.position)
            self:EnclosedStand()
            ReleasePOI(poi)
            if person ~= nil then
                person.poi = nil
            end
            LastLeftPOI = poi
        end
        self:Continue()
    end
end
