#pragma once
// The OpenGL back end of the device API: OpenGL 3.3 core with ARB_clip_control on SDL2, headless
// on SDL's offscreen driver when there is no display.
// Implemented: device creation (own window or hidden window; vsync from the presentation
//   interval), Present and read-back of the last presented frame, additional swap chains in
//   windows of their own (one per monitor) sharing the context, 2D and cube textures (DXT kept
//   compressed, formats GL lacks converted at upload, lockable levels with a CPU copy), render
//   targets and depth-stencil surfaces as framebuffers, vertex and index buffers with DISCARD and
//   NOOVERWRITE, declarations and FVF, multi-stream draws, occlusion and event queries, the fixed-
//   function pipeline as generated GLSL cached by state key, Direct3D's raster conventions,
//   programmable shader pairs translated by platform/shadercompiler. A draw sends GL only what
//   changed: a shadow of GL state, sampler objects cached by sampler states, register files
//   uploaded by changed range, UP draws through a streaming ring, locks uploading what was locked,
//   event queries on fence syncs. On a CPU renderer freed heap memory is kept (HeapTuning.h).
// Not implemented: multisampling, BUMPENVMAP and PREMODULATE stage operations, vertex blending,
//   point sprites, W-buffering, vertex shader texture sampling, a shader stage paired with a fixed-function one (ValidateDevice
//   reports these states; a draw with them is skipped with a log line), private data.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9 {

// Makes Backend::OpenGL available to CreateDirect3D and Direct3DCreate9.
void RegisterOpenGLBackend();
// A Direct3D object on OpenGL; null (with a log line) when no 3.3 core context with clip control
// can be created.
IDirect3D9* CreateOpenGLDirect3D();

// ---- Programmable shaders ----------------------------------------------------------------------
// CreateVertexShader and CreatePixelShader take the token streams D3DXCompileShader and
// D3DXAssembleShader produce (the translated GLSL travels inside them). At a draw the pair is linked
// once and cached; each stage's register file is its uniform block, samplers take their register's
// texture unit, and declaration elements feed the vertex inputs of the same usage and index.

// ---- Test and screenshot hooks -----------------------------------------------------------------
// The last frame Present showed, top row first, as 0xAARRGGBB; false for a device of another back
// end or before the first Present. Present copies nothing: the back buffer holds the frame until
// something draws into it, and from the first read-back on the device copies the frame before that.
// So the first read-back must come before the next frame's drawing (else false, with a log line).
// A frame of a steady frame loop (Presents less than 0.1 s apart, DISCARD swap effect) reaches the
// window late, at the next draw, Present or window read-back: the back buffer trades its texture
// with a spare that keeps the frame, so waiting for the rasterizer comes after the CPU's work on the
// next frame; such a frame stays readable until the next Present.
bool ReadPresentedFrame(IDirect3DDevice9* device, UINT* width, UINT* height, std::vector<uint32_t>* pixels);
// What the device's window shows after the last Present (the gamma ramp applied), top row first,
// as 0xFFRRGGBB; false for a device of another back end. Meant for an off-screen window.
bool ReadWindowPixels(IDirect3DDevice9* device, UINT* width, UINT* height, std::vector<uint32_t>* pixels);
// Makes TestCooperativeLevel report D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until Reset;
// false for a device of another back end.
bool LoseOpenGLDevice(IDirect3DDevice9* device);
// Number of fixed-function programs generated so far (the state-key cache at work).
size_t FixedFunctionProgramCount(IDirect3DDevice9* device);
// Frames a device on a processor renderer in an X window has put into its window from its
// presenting thread (late frames of a steady loop, see ReadPresentedFrame); 0 without that thread
// (other video drivers, a graphics card, VELLMOOR_PRESENT_THREAD=0).
unsigned long FramesShownFromPresentingThread(IDirect3DDevice9* device);

}  // namespace platform::d3d9
