-- Pixel-shader pieces of the bump-mapped effects: the tangent-space normal of the bump map and the
-- diffuse term it gives with a tangent-space light direction.

function BumpNormal(sampler, uv)
  return "(tex2D(" .. sampler .. ", " .. uv .. ").xyz * 2 - 1)"
end

function BumpDiffuse(sampler, uv, light)
  return "saturate(dot(" .. BumpNormal(sampler, uv) .. ", normalize(" .. light .. ")))"
end

-- The texture coordinate register that holds the set of a map's coordinates.
function TexCoordOf(index)
  return "TEXCOORD" .. tostring(index or 0)
end
