-- The city's walk surface: walkers who leave houses through doors, walk to other doors, to points
-- of interest and over crosswalks into the next zone, and stop to talk when they meet; then the
-- static people, re-placed on every camera switch (the end of this file).

LoadSurface = true
SaveSurface = true
UnitSurface = "Unit_walk_01"
WidthCells = 500
HeightCells = 500

BlendedAnimationTime = 0.2
DoorUseInterval = 3

US_INACTIVE = 0
US_MOVING_TO_DESTINATION = 1
US_WAITING = 2
US_GOING_THROUGH_PORTAL = 3

POITimeMin = 5.0
POITimeMax = 10.0

PeopleSpeedCtrlPrefix = "Units.People.Speeds."
PeopleOriginalSpeedCtrlPrefix = "Units.People.OrigSpeeds."

PeopleTalkTimeMin = 5
PeopleTalkTimeMax = 10
PeopleTalkAnimationLengthMin = 2
PeopleTalkAnimationLengthMax = 3
PeopleSeekNewTalkTime = 30
PeopleTalkDistance = 1

-- ---- Zones -----------------------------------------------------------------------------------------

local function Door(index, flags)
    flags = flags or {}
    return {Index = index, Automatic = flags.Automatic, Public = flags.Public, NeedsOpening = flags.NeedsOpening}
end

local function Crosswalk(inName, target)
    return {Crosswalk = true, In = inName, Out = (inName:gsub("_in$", "_out")), Target = target}
end

local PUBLIC = {Public = true}
local PUBLIC_SHUT = {Public = true, NeedsOpening = false}

Zones = {
    {
        Name = "North",
        Max = 10,
        Doors = {
            Door(20), Door(21), Door(22), Door(23), Door(27), Door(28, {Automatic = true}), Door(4),
            Door(6, PUBLIC), Door(8, PUBLIC), Door(9, PUBLIC), Door(37), Door(38), Door(41, PUBLIC),
            Door(42, PUBLIC),
        },
        Portals = {
            Crosswalk("Crosswalk_01_03_in", "Center"), Crosswalk("Crosswalk_01_04_in", "Center"),
            Crosswalk("Crosswalk_02_03_in", "Center"), Crosswalk("Crosswalk_02_04_in", "Center"),
            Crosswalk("Crosswalk_03_03_in", "Center"), Crosswalk("Crosswalk_03_04_in", "Center"),
        },
    },
    {
        Name = "Center",
        Max = 40,
        Doors = {
            Door(1, PUBLIC), Door(2, PUBLIC), Door(3), Door(5, PUBLIC), Door(7), Door(10), Door(11), Door(12),
            Door(13, PUBLIC), Door(14), Door(15), Door(16, PUBLIC), Door(17, PUBLIC), Door(18, PUBLIC),
            Door(19, PUBLIC), Door(24, PUBLIC), Door(29), Door(30), Door(31), Door(32), Door(35, PUBLIC), Door(36),
            Door(39, PUBLIC_SHUT), Door(40, PUBLIC_SHUT),
        },
        Portals = {
            Crosswalk("Crosswalk_01_01_in", "North"), Crosswalk("Crosswalk_01_02_in", "North"),
            Crosswalk("Crosswalk_02_01_in", "North"), Crosswalk("Crosswalk_02_02_in", "North"),
            Crosswalk("Crosswalk_03_01_in", "North"), Crosswalk("Crosswalk_03_02_in", "North"),
            Crosswalk("Crosswalk_04_01_in", "South"), Crosswalk("Crosswalk_04_02_in", "South"),
        },
    },
    {
        Name = "South",
        Max = 1,
        Doors = {Door(25, PUBLIC), Door(26, PUBLIC_SHUT)},
        Portals = {Crosswalk("Crosswalk_04_03_in", "Center"), Crosswalk("Crosswalk_04_04_in", "Center")},
    },
}

-- ---- People groups ---------------------------------------------------------------------------------

-- Models: {name, number of materials}; Walking and Static: how many people of the group do each.
PeopleGroups = {
    {
        Models = {{"Unit_teen_m_summer_01_01", 3}, {"Unit_teen_m_summer_01_02", 3}, {"Unit_teen_m_summer_01_03", 3}},
        Walking = 9, Static = 5,
    },
    {
        Models = {{"Unit_teen_f_summer_01_01", 2}, {"Unit_teen_f_summer_01_02", 2}, {"Unit_teen_f_summer_01_03", 2}},
        Walking = 6, Static = 5,
    },
    {
        Models = {{"Unit_adult_m_summer_01_01", 3}, {"Unit_adult_m_summer_01_02", 3}},
        Walking = 6, Static = 5,
    },
    {
        Models = {{"Unit_adult_f_summer_01_01", 3}, {"Unit_adult_f_summer_02_01", 2}, {"Unit_adult_f_summer_02_02", 2}},
        Walking = 7, Static = 5,
    },
    {
        Models = {
            {"Unit_young_m_summer_01_01", 3}, {"Unit_young_m_summer_01_02", 3}, {"Unit_young_m_summer_02_01", 3},
            {"Unit_young_m_summer_02_02", 3}, {"Unit_young_m_summer_03_01", 3}, {"Unit_young_m_summer_04_01", 2},
            {"Unit_young_m_summer_04_02", 2},
        },
        Walking = 15, Static = 15,
    },
    {
        Models = {
            {"Unit_young_f_summer_01_01", 3}, {"Unit_young_f_summer_01_02", 3}, {"Unit_young_f_summer_02_01", 6},
            {"Unit_young_f_summer_02_02", 6}, {"Unit_young_f_summer_02_03", 6}, {"Unit_young_f_summer_02_04", 6},
        },
        Walking = 15, Static = 15,
    },
    {
        Models = {{"Unit_young_m_police_01_01", 1}, {"Unit_young_m_police_01_02", 1}, {"Unit_young_m_police_01_03", 1}},
        Walking = 1, Static = 2,
    },
    {
        Models = {{"Unit_child_m_summer_01_01", 3}, {"Unit_child_m_summer_01_02", 3}},
        Walking = 6, Static = 0,
    },
    {
        Models = {{"Unit_child_f_summer_01_01", 3}, {"Unit_child_f_summer_01_02", 3}},
        Walking = 6, Static = 0,
    },
}

AdultAnimations = {
    {"Look1", 0, 36}, {"Look2", 37, 73}, {"Stand", 75, 79}, {"Open", 80, 150}, {"Knock", 151, 201},
    {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 391}, {"Drive", 392, 393},
    {"Seat", 394, 395},
}

KidAnimations = {
    {"Look1", 0, 36}, {"Look2", 37, 73}, {"Stand", 75, 79}, {"Open", 80, 150}, {"Knock", 151, 201},
    {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 379}, {"Run", 380, 396},
    {"Seat", 397, 398}, {"Ride", 399, 400},
}

DoorAnimations = {{"Open", 0, 19}, {"Close", 19, 39}}

-- Per walking person (keyed by the unit) and the units in creation order.
People = {}
AllPeopleList = {}
PeopleTalkData = {}

-- "01" for 1: the two-digit numbers of the scene's names.
function TwoDigits(n)
    return CompleteWithLeft(n, 2, "0")
end

-- A material name of a model: the model name, "_" and the two-digit number.
function ModelMaterialName(model, number)
    return model .. "_" .. TwoDigits(number)
end

-- With a coin: a random integer from 0 to 100 below 50.
function Coin()
    return math.random(0, 100) < 50
end

local function Now()
    return Proxy:GetTime()
end

-- A tuning value; 0 (and the proxy's log line) without a tuning tree.
local function CtrlValue(name)
    return Proxy:GetCtrlValue(name) or 0
end

-- ---- Engine entry points ---------------------------------------------------------------------------

function lua_Proxy:Init()
    MainScene = self:GetScene()
end

function lua_Proxy:Render() end

function lua_Proxy:CameraChanged()
    if UpdateStaticUnits then
        UpdateStaticUnits()
    end
end

function UnitManager:Destroy() end

-- ---- Set-up ----------------------------------------------------------------------------------------

-- Doors, portals and points of interest that the scene lacks are dropped from their zone.
function InitZones()
    for _, zone in ipairs(Zones) do
        zone.Count = 0
        local doors = {}
        for _, door in ipairs(zone.Doors) do
            local nn = TwoDigits(door.Index)
            door.MeshName, door.InName, door.OutName = "Door_" .. nn, "In_Dummy" .. nn, "Out_Dummy" .. nn
            if MainScene:HasObject(door.MeshName) and MainScene:HasObject(door.InName)
                and MainScene:HasObject(door.OutName) then
                door.Mesh = MainScene:GetGeomObject(door.MeshName)
                door.InDummy = MainScene:GetObject(door.InName)
                door.OutDummy = MainScene:GetObject(door.OutName)
            end
            if door.Mesh and door.InDummy and door.OutDummy then
                door.Automatic = door.Automatic or false
                door.Public = door.Public or false
                if door.NeedsOpening == nil then
                    door.NeedsOpening = door.Public
                end
                door.Weight = door.Weight or 1
                door.Occupied, door.By = false, nil
                door.TimesUsed, door.LastUsed = 0, 0
                AddAnimationsForObject(door.Mesh, DoorAnimations)
                table.insert(doors, door)
            end
        end
        zone.Doors = doors

        local portals = {}
        for _, portal in ipairs(zone.Portals) do
            if portal.Target and MainScene:HasObject(portal.In) and MainScene:HasObject(portal.Out) then
                portal.InDummy = MainScene:GetGeomObject(portal.In)
                portal.OutDummy = MainScene:GetGeomObject(portal.Out)
            end
            if portal.InDummy and portal.OutDummy then
                portal.Occupied, portal.By = false, nil
                table.insert(portals, portal)
            end
        end
        zone.Portals = portals

        zone.POIs = {}
        for i = 1, 100 do
            local name = "Poi_" .. string.lower(zone.Name) .. "_" .. TwoDigits(i)
            if not MainScene:HasObject(name) then
                break
            end
            table.insert(zone.POIs, {Dummy = MainScene:GetObject(name), Name = name, Occupied = false})
        end
    end
end

function FindZone(name)
    for _, zone in ipairs(Zones) do
        if zone.Name == name then
            return zone
        end
    end
end

-- Every group's possible people: its models and their materials in turn, the cycle repeated until
-- the walkers and the static people fit, in shuffled order ({Model, Material} entries).
function BuildPossiblePeople(group)
    local list = {}
    local needed = group.Walking + group.Static
    while #list < needed do
        for _, model in ipairs(group.Models) do
            for m = 1, model[2] do
                table.insert(list, {Model = model[1], Material = ModelMaterialName(model[1], m)})
            end
        end
    end
    local order = {}
    for i = 1, #list do
        order[i] = i
    end
    Shuffle(order)
    group.Possible = {}
    for i, index in ipairs(order) do
        group.Possible[i] = list[index]
    end
end

function SetMaterialOnMesh(meshName, material)
    local mesh = MainScene:GetGeomObject(meshName)
    if mesh then
        mesh:SetMaterial(material, 0)
    end
end

-- Hardware skinning, no ambient term and the skinning effect on every material of the mesh.
function PrepareSkinnedMesh(meshName)
    local mesh = UnitScene:GetGeomObject(meshName)
    if not mesh then
        return
    end
    mesh:SetEnableHardwareSkinning(true)
    mesh:EnableAmbient(false, false)
    for i = 0, mesh:GetNumMeshes() - 1 do
        local material = mesh:GetMesh(i):GetMaterial()
        if material then
            material:SetEffectNameTemplate("DiffuseSkin")
        end
    end
end

function IsKidModel(model)
    return string.sub(model, 1, #"Unit_child") == "Unit_child"
end

function UnitManager:AddWalker(entry)
    local model = entry.Model
    local unit = self:AddUnit(model .. "_dummy", model, "_" .. model, "UnitAI")
    if not unit then
        return nil
    end
    local meshName = unit:GetGeomObjectName()
    local suffix = string.sub(meshName, #model + 1)
    SetMaterialOnMesh(meshName, entry.Material)
    local person = {
        Mesh = meshName,
        MainBone = model .. "_armature" .. suffix,
        Model = model,
        Kid = IsKidModel(model),
        State = US_INACTIVE,
        Index = #AllPeopleList,
    }
    People[unit] = person
    PeopleTalkData[unit] = {Busy = true, Requested = false, LastTalkTime = Now()}
    table.insert(AllPeopleList, unit)
    unit:SetVariable("Group", person.Kid and "kid" or "adult")
    unit:SetVariable("pelvisName", model .. "_armature#Unit_Pelvis" .. suffix)
    return unit
end

function SetUpWalker(unit)
    local person = People[unit]
    PrepareSkinnedMesh(person.Mesh)
    unit:SetRadius(unit:GetRadius() * 0.8)
    AddSkeletalAnimationsForUnit(unit, person.MainBone, person.Mesh, person.Kid and KidAnimations or AdultAnimations)

    if person.Kid then
        local walk = CtrlValue(PeopleSpeedCtrlPrefix .. string.sub(person.Model, 1, -4))
        local run = CtrlValue(PeopleSpeedCtrlPrefix .. person.Model .. "_Run")
        person.Speed = run
        unit:AddSpeedDependentAnimation("Run", CtrlValue(PeopleOriginalSpeedCtrlPrefix .. person.Model .. "_Run"))
        unit:SetVariable("SpeedWalk", walk)
        unit:SetVariable("SpeedRun", run)
        unit:SetVariable("MoveAnimation", "Run")
        person.MoveAnimation = "Run"
    else
        local name = string.sub(person.Model, 1, -4)
        person.Speed = CtrlValue(PeopleSpeedCtrlPrefix .. name) * (1 + 0.2 * math.random())
        unit:AddSpeedDependentAnimation("Walk", CtrlValue(PeopleOriginalSpeedCtrlPrefix .. name))
        unit:SetVariable("MoveAnimation", "Walk")
        person.MoveAnimation = "Walk"
    end
    unit:SetSpeed(person.Speed)
    unit:SetMaxSpeed(person.Speed)
end

-- The first people of a shuffled order start standing at the zones' points of interest.
function PlaceStartPeople()
    local order = ShuffledCopy(AllPeopleList)
    for _, zone in ipairs(Zones) do
        local count = math.min(#order, #zone.POIs, zone.Max)
        for i = 1, count do
            local unit = table.remove(order)
            local person, poi = People[unit], zone.POIs[i]
            person.StartZone, person.StartPOI, person.LastPOI = zone, poi, poi
            poi.Occupied, poi.By = true, unit
            zone.Count = zone.Count + 1
        end
    end
end

-- Never yields: the controller runs it to its end at set-up.
function UnitManager:Init()
    InitZones()
    for _, group in ipairs(PeopleGroups) do
        BuildPossiblePeople(group)
        for i = 1, group.Walking do
            self:AddWalker(group.Possible[i])
        end
    end
    for _, unit in ipairs(AllPeopleList) do
        SetUpWalker(unit)
    end
    PlaceStartPeople()
    if self.InitStaticUnits then
        self:InitStaticUnits()
    end
end

-- ---- Taking and releasing ---------------------------------------------------------------------------

local function Take(place, unit)
    place.Occupied, place.By = true, unit
end

local function Release(place)
    place.Occupied, place.By = false, nil
end

local function ReleaseDoorAsUsed(door)
    Release(door)
    door.TimesUsed = door.TimesUsed + 1
    door.LastUsed = Now()
end

local function CountIn(zone)
    zone.Count = zone.Count + 1
end

local function CountOut(zone)
    zone.Count = zone.Count - 1
end

-- Zones in random order: the first with room and a free door gives the origin.
function ChooseOrigin()
    local zones = ShuffledCopy(Zones)
    for _, zone in ipairs(zones) do
        if zone.Count < zone.Max then
            local free = {}
            for _, door in ipairs(zone.Doors) do
                if not door.Occupied then
                    table.insert(free, door)
                end
            end
            if #free > 0 then
                return zone, free[math.random(#free)]
            end
        end
    end
end

-- The zone's free door that has rested and was used least (the first of equal counts).
function ChooseDoor(zone)
    local best
    local now = Now()
    for _, door in ipairs(zone.Doors) do
        if not door.Occupied and now - door.LastUsed > DoorUseInterval
            and (not best or door.TimesUsed < best.TimesUsed) then
            best = door
        end
    end
    return best
end

function ChoosePOI(zone, last)
    local free = {}
    for _, poi in ipairs(zone.POIs) do
        if not poi.Occupied and poi ~= last then
            table.insert(free, poi)
        end
    end
    if #free > 0 then
        return free[math.random(#free)]
    end
end

-- A free crosswalk whose far zone has room; the person is counted into that zone at once, so no
-- zone ever holds more than its maximum, also while people cross.
function ChoosePortal(zone)
    local free = {}
    for _, portal in ipairs(zone.Portals) do
        local target = FindZone(portal.Target)
        if not portal.Occupied and (not target or target.Count < target.Max) then
            table.insert(free, portal)
        end
    end
    if #free > 0 then
        return free[math.random(#free)]
    end
end

-- ---- Moving through doors and portals ---------------------------------------------------------------

-- A looped animation, blended in; one already playing goes on undisturbed. The skeletal animations
-- move the armature's bones only with the child animations started.
function Unit:PlayLooped(name)
    local person = People[self]
    if person.Playing ~= name then
        self:StartUnblockedAnimationBlending(name, -1, BlendedAnimationTime, true, false)
        person.Playing = name
    end
end

function Unit:PlayMoveAnimation()
    self:PlayLooped(People[self].MoveAnimation)
end

-- An animation played once to its end.
function Unit:PlayOnce(name)
    People[self].Playing = nil
    self:StartAnimationBlending(name, 1, BlendedAnimationTime, true, false)
end

function Unit:Hide()
    local person = People[self]
    PeopleTalkData[self].Busy = true
    self:SetGetPositionFromSurface(false)
    self:ForceSetPosition(1000 + 3 * person.Index, 0, -100)
    person.State = US_INACTIVE
end

function Unit:WalkOutOfDoor(door)
    local inside, outside = door.InDummy:GetPosition(), door.OutDummy:GetPosition()
    self:SetGetPositionFromSurface(false)
    self:ForceSetPosition(inside[1], inside[2], inside[3])
    self:TurnToPositionAtOnce(outside[1], outside[2], outside[3])
    door.Mesh:StartAnimation("Open", 1, false, false)
    self:PlayMoveAnimation()
    self:GoTo(outside)
    self:SetGetPositionFromSurface(true)
    door.Mesh:StartAnimation("Close", 1, false, false)
    PeopleTalkData[self].Busy = false
end

-- True when the person went in; a refused knock leaves the person outside and free.
function Unit:WalkIntoDoor(door)
    local talk = PeopleTalkData[self]
    talk.Busy = true
    if not door.Automatic then
        local outside, inside = door.OutDummy:GetPosition(), door.InDummy:GetPosition()
        self:ForceSetPosition(outside[1], outside[2], outside[3])
        self:PlayLooped("Stand")
        self:TurnToPositionAtOnce(inside[1], inside[2], inside[3])
        if door.Public then
            if door.NeedsOpening then
                door.Mesh:StartAnimation("Open", 1, false, false)
                self:Wait(1)
            end
        else
            if Coin() then
                self:PlayOnce("Open")
            else
                for _ = 1, math.random(1, 3) do
                    self:PlayOnce("Knock")
                    self:Wait(math.random(3, 5))
                end
                if Coin() then
                    talk.Busy = false
                    return false
                end
            end
            door.Mesh:StartAnimation("Open", 1, false, false)
            self:Wait(1)
        end
    end
    self:SetGetPositionFromSurface(false)
    self:PlayMoveAnimation()
    self:GoTo(door.InDummy)
    self:SetGetPositionFromSurface(true)
    if not door.Automatic then
        door.Mesh:StartAnimation("Close", 1, false, false)
    end
    return true
end

function Unit:GoThroughPortal(portal)
    local talk = PeopleTalkData[self]
    talk.Busy = true
    self:SetGetPositionFromSurface(false)
    self:TurnTo(portal.OutDummy)
    if portal.Crosswalk then
        portal.InDummy:SetVisible(true)
        Proxy:SendMessage("Crosswalk occupied: " .. portal.In)
        if not portal.OutDummy:IsVisible() then
            self:PlayLooped("Stand")
            while not portal.OutDummy:IsVisible() do
                self:Continue()
            end
            self:Wait(math.random(0.5, 1.5))
        end
    end
    portal.InDummy:SetVisible(false)
    self:PlayMoveAnimation()
    self:GoTo(portal.OutDummy)
    self:SetGetPositionFromSurface(true)
    if portal.Crosswalk then
        Proxy:SendMessage("Crosswalk released: " .. portal.In)
    end
    -- Only now: the next person's "occupied" must not come before this one's "released", or the
    -- cars would be let go while this one is still on the road.
    Release(portal)
    talk.Busy = false
    return FindZone(portal.Target)
end

-- ---- Talking ---------------------------------------------------------------------------------------

TalkAnimations = {"Stand", "Talk1", "Talk2", "Talk3"}

function CanTalkWith(unit, other)
    local me, them = People[unit], other and People[other]
    if not them or other == PeopleTalkData[unit].LastPartner then
        return false
    end
    local mine, theirs = PeopleTalkData[unit], PeopleTalkData[other]
    local now = Now()
    return not theirs.Busy and not theirs.Requested
        and now - theirs.LastTalkTime >= PeopleSeekNewTalkTime
        and not me.Kid and not them.Kid and me.Model ~= them.Model
        and unit:GetDistanceToUnit(other) <= PeopleTalkDistance
        and unit:IsInFOV(other) and other:IsInFOV(unit)
        and now - mine.LastTalkTime >= PeopleSeekNewTalkTime
end

function WantsToTalk(unit)
    local talk = PeopleTalkData[unit]
    if talk.Busy then
        return false
    end
    if talk.Requested then
        return true
    end
    if People[unit].Kid or Now() - talk.LastTalkTime < PeopleSeekNewTalkTime then
        return false
    end
    local nearest = unit:GetNearestUnit()
    if CanTalkWith(unit, nearest) then
        talk.Candidate = nearest
        return true
    end
    return false
end

function Talk(unit)
    local talk = PeopleTalkData[unit]
    if talk.Requested then
        talk.Requested = false
    else
        local partner = PeopleTalkData[talk.Candidate]
        talk.Partner = talk.Candidate
        talk.StopTime = Now() + math.random(PeopleTalkTimeMin, PeopleTalkTimeMax)
        partner.Requested, partner.Partner, partner.StopTime = true, unit, talk.StopTime
    end
    talk.Candidate = nil
    talk.Busy = true
    local partner = talk.Partner

    unit:PlayLooped(TalkAnimations[math.random(#TalkAnimations)])
    unit:TurnToUnit(partner)
    local nextChange = Now() + math.random(PeopleTalkAnimationLengthMin, PeopleTalkAnimationLengthMax)
    while Now() < talk.StopTime do
        if Now() >= nextChange then
            unit:PlayLooped(TalkAnimations[math.random(#TalkAnimations)])
            nextChange = Now() + math.random(PeopleTalkAnimationLengthMin, PeopleTalkAnimationLengthMax)
        end
        unit:Continue()
    end
    unit:PlayMoveAnimation()
    talk.Busy = false
    talk.LastTalkTime = Now()
    talk.LastPartner = partner
    talk.Partner = nil
end

-- ---- The walker --------------------------------------------------------------------------------------

-- Door 1, point of interest 2, crosswalk 3; no crosswalk straight after a crossing.
function Unit:ChooseTarget(zone)
    local person = People[self]
    local kind = math.random(1, person.JustCrossed and 2 or 3)
    if kind == 1 then
        local door = ChooseDoor(zone)
        if door then
            person.JustCrossed = false
        end
        return kind, door
    elseif kind == 2 then
        return kind, ChoosePOI(zone, person.LastPOI)
    end
    return kind, ChoosePortal(zone)
end

function Unit:ReleaseStartPlaces()
    local person = People[self]
    if person.OriginDoor then
        ReleaseDoorAsUsed(person.OriginDoor)
        person.OriginDoor = nil
    end
    if person.StartPOI then
        Release(person.StartPOI)
        person.StartPOI = nil
    end
end

function Unit:UseDoor(door)
    local person = People[self]
    self:GoToPath(door.OutDummy)
    if self:WalkIntoDoor(door) then
        self:PlayLooped("Stand")
        self:Wait(1)
        self:Hide()
        CountOut(person.Zone)
        person.Zone = nil
    end
    ReleaseDoorAsUsed(door)
end

function Unit:UsePOI(poi)
    local person = People[self]
    self:GoToPath(poi.Dummy)
    if person.Kid or not Coin() then
        self:PlayLooped(person.Kid and "Stand" or "Look2")
    else
        self:PlayLooped("Look1")
    end
    self:Wait(math.random(POITimeMin, POITimeMax))
    Release(poi)
    person.LastPOI = poi
end

function Unit:UsePortal(portal)
    local person = People[self]
    local target = FindZone(portal.Target)
    if target then
        CountIn(target)
    end
    self:GoToPath(portal.InDummy)
    CountOut(person.Zone)
    person.Zone = self:GoThroughPortal(portal)
    person.JustCrossed = true
    if not person.Zone then
        self:Hide()
    end
end

function Unit:Step()
    local person = People[self]
    if person.StartPOI and person.StartZone then
        local poi = person.StartPOI
        local p = poi.Dummy:GetPosition()
        person.Zone = person.StartZone
        self:SetGetPositionFromSurface(true)
        self:ForceSetPosition(p[1], p[2], p[3])
        PeopleTalkData[self].Busy = false
        person.State = US_WAITING
        person.StartZone = nil
    end

    if person.State == US_INACTIVE then
        local zone, door = ChooseOrigin()
        if not zone then
            self:Wait(1)
            return
        end
        CountIn(zone)
        Take(door, self)
        person.Zone, person.OriginDoor = zone, door
        self:WalkOutOfDoor(door)
        person.State = US_WAITING
    end

    if person.State == US_WAITING then
        local kind, target = self:ChooseTarget(person.Zone)
        if not target then
            self:PlayLooped("Stand")
            return
        end
        Take(target, self)
        self:ReleaseStartPlaces()
        self:PlayMoveAnimation()
        if kind == 1 then
            self:UseDoor(target)
        elseif kind == 2 then
            self:UsePOI(target)
        else
            self:UsePortal(target)
        end
    end
end

function Unit:UnitAI()
    PeopleTalkData[self].LastTalkTime = Now()
    self:SetRotationSpeed(180)
    self:SetZPosChangeSpeed(1.3)
    AddEvent(self, WantsToTalk, Talk)
    self:Hide()
    while true do
        self:Step()
        self:Continue()
    end
end

-- Static people
-- People who do not walk: they stand at stalls and benches, sit in the Ferris wheel, the carousel
-- and as passengers, and drive the cars, the bus, the train and the boat. Every camera switch
-- hangs them anew below the positions prepared in the scene, so each shot shows another crowd
-- and people in vehicles travel with them.

-- Per group number: units, optional and required positions (scene objects), the units placed now
-- ({unit, position}) and the chance in percent that an optional position is filled.
StaticGroups = {}
-- Per static unit: the names of its animations ("Animation1", "Animation2", ...).
StaticAnimations = {}

local StaticParkX, StaticParkY, StaticParkZ = -1000000, -1000000, -10000

local StandFrames = {{0, 36}, {37, 73}, {75, 79}}
local HelipadFrames = {{0, 36}, {37, 73}, {75, 79}, {80, 150}}
local SitFrames = {{394, 395}}
local KidSitFrames = {{397, 398}}
local RideFrames = {{399, 400}}
local DriveFrames = {{392, 393}}

local function StaticGroup(number)
    local group = StaticGroups[number]
    if group == nil then
        group = {units = {}, optional = {}, required = {}, placed = {}, probability = 50}
        StaticGroups[number] = group
    end
    return group
end

function UnitManager:AddStaticUnit(number, model, material, frameRanges)
    local group = StaticGroup(number)
    local unit = self:AddUnit(model .. "_dummy", model, "_" .. model, "StaticAI")
    if unit == nil then
        return nil
    end
    local meshName = unit:GetGeomObjectName()
    local suffix = string.sub(meshName, #model + 1)
    unit:SetVariable("pelvisName", model .. "_armature#Unit_Pelvis" .. suffix)
    unit:SetVariable("isStatic", "true")
    SetMaterialOnMesh(meshName, material)
    PrepareSkinnedMesh(meshName)
    unit:SetGetPositionFromSurface(false)
    unit:ForceSetPosition(StaticParkX, StaticParkY, StaticParkZ)
    local names = {}
    for i, range in ipairs(frameRanges) do
        names[i] = "Animation" .. i
        unit:AddSkeletalAnimation(names[i], model .. "_armature" .. suffix, meshName, range[1], range[2])
    end
    StaticAnimations[unit] = names
    table.insert(group.units, unit)
    return unit
end

-- The model with each of the material numbers.
function UnitManager:AddStaticUnits(number, model, materialNumbers, frameRanges)
    for _, n in ipairs(materialNumbers) do
        self:AddStaticUnit(number, model, ModelMaterialName(model, n), frameRanges)
    end
end

function AddStaticPosition(number, name, required)
    local group = StaticGroup(number)
    if not MainScene:HasObject(name) then
        return -- missing positions are simply not used
    end
    local list = group.optional
    if required then
        list = group.required
    end
    table.insert(list, MainScene:GetObject(name))
end

function AddStaticPositions(number, pattern, required, except)
    local names = {}
    MainScene:FillTableWithObjectNames(names, pattern)
    for _, name in ipairs(names) do
        if except == nil or not string.find(name, except, 1, true) then
            AddStaticPosition(number, name, required)
        end
    end
end

function UnitManager:InitStaticUnits()
    self:AddStaticUnit(1, "Unit_young_m_summer_02_03", "Unit_young_m_summer_02_03_01", HelipadFrames)
    AddStaticPosition(1, "Unit_heliport_position_01", true)

    -- The walkers' people groups lend their static persons: one standing and two sitting copies.
    -- The police (people group 7) stand and sit in groups of their own.
    for g, people in ipairs(PeopleGroups) do
        local standing, sitting = 2, 6
        if g == 7 then
            standing, sitting = 3, 7
        end
        local possible = people.Possible or {}
        for i = people.Walking + 1, math.min(people.Walking + people.Static, #possible) do
            local person = possible[i]
            self:AddStaticUnit(standing, person.Model, person.Material, StandFrames)
            self:AddStaticUnit(sitting, person.Model, person.Material, SitFrames)
            self:AddStaticUnit(sitting, person.Model, person.Material, SitFrames)
        end
    end
    AddStaticPositions(2, "Unit_(static|phone)_position_[0-9]+", false)
    AddStaticPositions(2, "Unit_permanent_position_[0-9]+", true)
    AddStaticPositions(3, "Policeman_static_position_[0-9]+", false)

    self:AddStaticUnits(4, "Unit_adult_f_summer_01_01", {1, 2, 3}, StandFrames)
    self:AddStaticUnits(4, "Unit_adult_f_summer_02_01", {1, 2}, StandFrames)
    self:AddStaticUnits(4, "Unit_adult_f_summer_02_02", {1, 2}, StandFrames)
    for _, name in ipairs({"Unit_ticketbooth_position_01", "Unit_icetruck_position_01",
                           "Unit_backerystall_position_01", "Unit_tacotruck_position_01"}) do
        AddStaticPosition(4, name, true)
    end

    self:AddStaticUnits(5, "Unit_child_m_summer_01_01", {1, 2, 3}, RideFrames)
    self:AddStaticUnits(5, "Unit_child_m_summer_01_02", {1, 2, 3}, RideFrames)
    for n = 1, 8 do
        AddStaticPosition(5, "Carousel_child_position_" .. TwoDigits(n), false)
    end

    self:AddStaticUnits(6, "Unit_child_m_summer_01_01", {1, 2, 3}, KidSitFrames)
    self:AddStaticUnits(6, "Unit_child_m_summer_01_02", {1, 2, 3}, KidSitFrames)
    AddStaticPositions(6, "Ferris_wheel_cab_position_.*", false)
    -- Passengers ride in the traffic's moving clones, the train and the boats. A parked car is no
    -- seat: every few shots the traffic hides it and moves it away, and the person with it.
    AddStaticPositions(6, ".*_passenger_position_.*", false, "_CarCloneStatic_")
    AddStaticPositions(6, "Unit_sit_position_[0-9]+", false)
    StaticGroup(6).probability = 40
    StaticGroup(7)

    for _, n in ipairs({1, 2, 3}) do
        for _, model in ipairs({"Unit_adult_m_summer_01_01", "Unit_adult_m_summer_01_01", "Unit_adult_m_summer_01_02",
                                "Unit_adult_m_summer_01_02", "Unit_adult_f_summer_01_01", "Unit_young_f_summer_01_01",
                                "Unit_young_f_summer_01_02"}) do
            self:AddStaticUnits(8, model, {n}, DriveFrames)
        end
        if n < 3 then
            self:AddStaticUnits(8, "Unit_adult_f_summer_02_01", {n}, DriveFrames)
            self:AddStaticUnits(8, "Unit_adult_f_summer_02_02", {n}, DriveFrames)
        end
    end
    AddStaticPositions(8, "Pickup.*_driver_position_CarClone_.*", true)

    self:AddStaticUnits(9, "Unit_young_m_summer_01_01", {1, 2, 3}, DriveFrames)
    self:AddStaticUnits(9, "Unit_young_m_summer_01_02", {1, 2, 3}, DriveFrames)
    AddStaticPositions(9, "Bus.*_driver_position_CarClone_.*", true)

    self:AddStaticUnits(10, "Unit_young_m_summer_03_01", {1, 2, 3}, DriveFrames)
    AddStaticPositions(10, "Loco.*_driver_position_.*", true)

    self:AddStaticUnits(11, "Unit_young_m_summer_02_01", {1, 2, 3}, DriveFrames)
    self:AddStaticUnits(11, "Unit_young_m_summer_02_02", {1, 2, 3}, DriveFrames)
    AddStaticPositions(11, "Boat.*_driver_position_.*", true)

    self:AddStaticUnits(12, "Unit_young_m_summer_04_01", {1, 2}, DriveFrames)
    self:AddStaticUnits(12, "Unit_young_m_summer_04_02", {1, 2}, DriveFrames)
    for _, model in ipairs({"Unit_young_f_summer_02_01", "Unit_young_f_summer_02_02", "Unit_young_f_summer_02_03",
                            "Unit_young_f_summer_02_04"}) do
        self:AddStaticUnits(12, model, {1, 2, 3, 4, 5, 6}, DriveFrames)
    end
    AddStaticPositions(12, "Sedan.*_driver_position_CarClone_.*", true)

    -- One police officer drives the police car, when the car has a seat for the one drawn.
    local k = TwoDigits(math.random(1, 3))
    local seats = {}
    MainScene:FillTableWithObjectNames(seats, "Police_01_01_driver_01_" .. k .. "_position_CarClone_.*")
    StaticGroup(13)
    if #seats > 0 then
        local model = "Unit_young_m_police_01_" .. k
        self:AddStaticUnit(13, model, model .. "_01", DriveFrames)
        AddStaticPosition(13, seats[1], true)
    end

    self:AddStaticUnit(14, "Unit_adult_f_summer_01_01", "Unit_adult_f_summer_01_01_" .. TwoDigits(math.random(1, 3)),
                       KidSitFrames)
    AddStaticPosition(14, "Unit_coffeecar_sit_position_01", true)
end

local function PlaceStaticUnit(group, unit, position)
    local dummy = MainScene:GetObject(unit:GetRootDummyName())
    dummy:SetMatrixFromObjectAbs(position)
    position:Link(dummy)
    table.insert(group.placed, {unit = unit, position = position})
end

function UpdateStaticUnits()
    for number = 1, table.maxn(StaticGroups) do
        local group = StaticGroups[number]
        if group ~= nil then
            for _, placed in ipairs(group.placed) do
                placed.position:Unlink(MainScene:GetObject(placed.unit:GetRootDummyName()))
                placed.unit:ForceSetPosition(StaticParkX, StaticParkY, StaticParkZ)
            end
            group.placed = {}
            local order = ShuffledCopy(group.units)
            local nextUnit = 1
            for _, position in ipairs(ShuffledCopy(group.required)) do
                if nextUnit > #order then
                    break
                end
                PlaceStaticUnit(group, order[nextUnit], position)
                order[nextUnit]:SetVisible(true)
                nextUnit = nextUnit + 1
            end
            for _, position in ipairs(ShuffledCopy(group.optional)) do
                if nextUnit > #order then
                    break
                end
                if math.random(1, 100) <= group.probability then
                    PlaceStaticUnit(group, order[nextUnit], position)
                    nextUnit = nextUnit + 1
                end
            end
        end
    end
end

function Unit:StaticAI()
    local names = StaticAnimations[self]
    while true do
        if names ~= nil and #names > 0 then
            self:StartAnimationBlending(names[math.random(#names)], 1, BlendedAnimationTime, true, false)
        end
        self:Wait(1)
    end
end
