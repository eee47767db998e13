// Object name patterns match whole names, the same whether a pattern is plain text (compared as
// strings) or an expression.

#include "SceneTestSupport.h"

#include "Scene/ObjectPattern.h"

#include <regex>

namespace {

using namespace SceneTest;

// Each pattern's matches from MatchGeomObjects must equal, name for name and in scene order, the
// geometry objects that std::regex_match accepts under ECMAScript rules.
class ObjectPatternTest : public SceneFixture {};

TEST_F(ObjectPatternTest, PlainAndExpressionPatternsMatchWholeNamesAsTheExpressionEngineDoes)
{
    PackBuilder pack;
    // "Tree\nx" is not matched by "Tree.*", since ECMAScript's dot skips a newline, and "a.b" as
    // an expression also takes "aXb".
    for (const char* name : {"Tree", "Tree_01", "Tree_02", "Big_Tree", "Tre", "Tree\nx", "a.b", "aXb"})
        pack.AddGeomObject(Box(At(name, 0, 0, 0), "Stone"));
    Load("names.sss", pack);

    for (const char* pattern : {"Tree", "Tree.*", "Tree_0.*", "Tree_01", ".*", "Tre", "a.b", "a\\.b", "Tree_0[12]",
                                "Big_Tree.*", "Nothing", "Nothing.*", "", "(Tree|Tre)"}) {
        std::vector<std::string> matched, expected;
        EXPECT_TRUE(scene->MatchGeomObjects(pattern, [&](GeomObject* object) { matched.push_back(object->GetName()); }))
            << pattern;
        const std::regex expression(pattern, std::regex::ECMAScript);
        // Walking m_Objects in its own order fixes the expected order, so matched must come out in
        // the same order.
        for (const auto& [name, object] : scene->m_Objects)
            if (object && object->GetType() == Object::kGeomObject && std::regex_match(name, expression))
                expected.push_back(name);
        EXPECT_EQ(matched, expected) << "pattern \"" << pattern << "\"";
    }
}

}  // namespace
