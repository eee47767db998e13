-- Pixel-shader expressions of the blend modes used by the effect tests.
function BlendExpression(colour, mode)
  if mode == 1 then
    return colour
  elseif mode == 4 then
    return colour .. " * " .. colour
  end
  return "float4(0, 0, 0, 1)"
end
