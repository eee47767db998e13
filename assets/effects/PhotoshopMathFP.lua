-- HLSL expressions of the layer blend modes that materials mix their colour and diffuse texture
-- with (1 multiply, 2 overlay, 3 add, 4 colour, 5 screen). Arguments are names of float3 values.
local modes = {
  [1] = function(a, b) return "(" .. a .. " * " .. b .. ")" end,
  [2] = function(a, b)
    return "lerp(2 * " .. a .. " * " .. b .. ", 1 - 2 * (1 - " .. a .. ") * (1 - " .. b .. "), step(0.5, " .. a .. "))"
  end,
  [3] = function(a, b) return "min(" .. a .. " + " .. b .. ", 1)" end,
  -- The blend's hue and saturation at the base's luminance, kept to one dot product per pixel.
  [4] = function(a, b)
    return "saturate(" .. b .. " + dot(" .. a .. " - " .. b .. ", float3(0.3, 0.59, 0.11)))"
  end,
  [5] = function(a, b) return "(1 - (1 - " .. a .. ") * (1 - " .. b .. "))" end,
}

function PhotoshopBlend(base, blend, mode)
  local make = modes[mode] or modes[1]
  return make(base, blend)
end
