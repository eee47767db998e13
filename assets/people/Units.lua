-- The city's walk surface. Its walkers, static people and crosswalk crossings need the units'
-- movement; until that is in place the surface is set up with its grid and without people.
LoadSurface = true
SaveSurface = true
WidthCells = 500
HeightCells = 500

function lua_Proxy:Init() end
function lua_Proxy:CameraChanged() end

-- Never yields: the controller runs it to its end at set-up.
function UnitManager:Init() end
