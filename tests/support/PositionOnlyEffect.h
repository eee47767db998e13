#pragma once
// The effect text most draw and pixel tests need: one pass that moves the position alone by the
// world, view and projection and gives every pixel one colour.

#include <string>
#include <string_view>

namespace testing_support {

struct PositionOnlyEffectText {
    std::string_view name{};
    std::string_view technique{};
    std::string_view colour{};     // the pixel shader's result, an HLSL expression
    std::string_view passLines{};  // render states and further constants of the pass
    std::string_view condition{};  // what the effect's <Condition> holds, if anything
};

inline std::string PositionOnlyEffect(const PositionOnlyEffectText& text)
{
    std::string xml = "<Effect><Name>" + std::string(text.name) + "</Name>";
    if (!text.condition.empty())
        xml += "<Condition>" + std::string(text.condition) + "</Condition>";
    xml += "<Technique><Name>" + std::string(text.technique) + "</Name><Pass>\n";
    xml += "  <VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>\n";
    xml += text.passLines;
    xml += R"(  <VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream></Declaration>
    <Code Type="hlsl"><![CDATA[
float4 main(float4 position : POSITION) : POSITION { return mul(position, WorldViewProjectionMatrix); }
]]></Code></VertexShader>
  <PixelShader><Code Type="hlsl"><![CDATA[
float4 main() : COLOR0 { return )";
    xml += std::string(text.colour) + R"(; }
]]></Code></PixelShader>
</Pass></Technique></Effect>)";
    return xml;
}

}  // namespace testing_support
