-- A small enclosed walk surface (park, helipad, a station platform). Its people need the units'
-- movement; until that is in place the surface is set up with its grid and without people.
LoadSurface = true
SaveSurface = true
WidthCells = 100
HeightCells = 100

function lua_Proxy:Init() end

-- Never yields: the controller runs it to its end at set-up.
function UnitManager:Init() end
