/*
 * LoadMetaEffect stores the raw meta text and reads its one-line Name and Condition blocks, each
 * parsed alone as XML. CompileMetaEffect later reads the evaluated output as full effect XML. Both
 * paths go through EffectXmlReader, and the compile path logs the reader's messages with
 * LogEffectMessages.
 */
#include "Graphics/Effect.h"

#include "Foundation/Log.h"
#include "Graphics/EffectXmlReader.h"

#include <pugixml.hpp>

#include <cstring>

bool Effect::LoadMetaEffect(const char* text, size_t length)
{
    // The meta text keeps this source even when false is returned below. Null text or zero length
    // gives an empty source.
    m_MetaText.SetSource(length && text ? std::string(text, length) : std::string());
    m_MetaText.ClearEvaluated();
    if (m_MetaText.GetBlockCount() == 0)
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Condition.clear();
    m_bIsMeta = true;
    ReadMetaEffectBlock("Name");
    ReadMetaEffectBlock("Condition");
    return true;
}

namespace {

// The first "<X>...</X>" from position on whose content holds no line end (the shortest such
// block): a plain search, as a regular expression would recurse once per byte on a long line.
bool FindOneLineBlock(const std::string& text, const std::string& name, size_t from, size_t& begin, size_t& end)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // Each opening tag is tried in turn. With "<Name>\n</Name><Name>A</Name>", the first tag has a
    // line end before its closing tag, so the search moves on and returns the second.
    for (size_t at = text.find(open, from); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t content = at + open.size();
        const size_t closing = text.find(close, content);
        const size_t lineEnd = text.find_first_of("\r\n", content);
        if (closing != std::string::npos && (lineEnd == std::string::npos || closing < lineEnd)) {
            begin = at;
            end = closing + close.size();
            return true;
        }
    }
    return false;
}

}  // namespace

void Effect::ReadMetaEffectBlock(const std::string& blockName)
{
    const std::string& source = m_MetaText.GetSource();
    size_t begin = 0, end = 0;
    if (!FindOneLineBlock(source, blockName, 0, begin, end))
        return;
    if (blockName != "Name" && blockName != "Condition") {
        LogPrintf(g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
        return;
    }
    pugi::xml_document document;
    // Only the block itself is parsed, so the text around it plays no part. An empty root leaves
    // the name empty.
    const std::string blockText = source.substr(begin, end - begin);
    document.load_buffer(blockText.data(), blockText.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node root = document.first_child();
    if (blockName == "Name") {
        m_Name = root ? GetElementText(root) : std::string();
    } else if (root) {
        EffectXmlReader reader;
        reader.ReadConditionInto(root, *this);
    }
    size_t secondBegin = 0, secondEnd = 0;
    // The search for a repeat starts after the first block, and only a second Condition block is
    // reported.
    if (blockName == "Condition" && FindOneLineBlock(source, blockName, end, secondBegin, secondEnd))
        LogPrintf(g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::CompileMetaEffect()
{
    m_Condition.clear();
    m_Techniques.clear();
    EffectXmlReader reader;
    const std::string& output = m_MetaText.GetOutput();
    reader.ReadEffect(output.data(), output.size(), *this);
    // The heading uses the name kept from the Name block, since only the condition and techniques
    // were cleared. The effect is marked compiled even when messages were logged.
    if (!reader.GetMessages().empty())
        LogEffectMessages(FormatTemp("Messages on load meta effect %s:\n", m_Name.c_str()), reader.GetMessages());
    m_bCompiled = true;
}

void LogEffectMessages(const std::string& heading, const std::vector<std::string>& messages)
{
    LogWriteStamped(g_Log, heading);
    for (const std::string& message : messages)
        LogWriteStamped(g_Log, message + "\n");
}
