#pragma once
// A settings tree as the settings dialog writes it, shared by the tests and their helper process.

#include "Foundation/Node.h"

#include <string>

namespace settings_sample {

inline const char* const kKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";

// Every value depends on the generation, so two generations differ everywhere.
inline void Fill(Node& tree, int generation)
{
    tree.GetValue("ModeWidth") = Node::Value(800 + generation);
    tree.GetValue("Gamma") = Node::Value(1.5f + static_cast<float>(generation));
    tree.GetValue("Language") = Node::Value("en" + std::to_string(generation));
    tree.GetValue("Monitors/0/Enabled") = Node::Value(generation % 2);
    tree.GetValue("Monitors/0/Name") = Node::Value("Display \"" + std::to_string(generation) + "\" \xc3\xa9");
    tree.GetValue("Monitors/1/Scale") = Node::Value(-0.25f * static_cast<float>(generation));
    tree.GetValue("Sound/Volume") = Node::Value(-generation);
    tree.GetValue("Playlist") = Node::Value(std::string(3000, 'p') + std::to_string(generation));
}

}  // namespace settings_sample
