#pragma once
// Moving a scene object under another parent with its place in the world kept, and the lua_Object
// argument that the scripts' linking methods take. Shared by the scene faces and the people's units.

#include "platform/d3dx9/D3DX9Math.h"

#include <lua.hpp>

class Object;

// The object of the lua_Object argument on top of the stack (a value of another class raises the Lua
// argument error), taken off the stack. Null, logged as "<function> wrong argument passed" or
// "<function> lua_Object does not have attached Object", when there is none.
Object* PopSceneObjectArgument(lua_State* L, const char* function);

// Releases external control of the object and its subtree when it is held: a moved object is
// placed by its local matrix from now on.
void ReleaseObjectControl(Object* object);

// Links child under parent; its local matrix becomes local x old parent's world x inverse(parentMatrix),
// so it stays where it was when parentMatrix is the parent's world matrix (the scene root's own
// local matrix for the root). The child's control is released. Refused, with a line naming the function,
// when the child is the parent, the matrix has no inverse or the link would make a loop.
bool LinkKeepingWorldPlace(Object* child, Object* parent, const D3DXMATRIX& parentMatrix, const char* function);
