/*
 * Holds the user-driven camera's eye, its saved views and the program-wide slot. Record accessors
 * copy floats in and out of the raw 128-byte record with memcpy, so offsets need no alignment.
 * UpdateView builds the view from the object's local orientation and the eye, not from the
 * object's own translation. A file-scope unique_ptr owns the slot's camera, and a thread timer
 * started by InstallInstance forwards to its ProcessInput until DestroyInstance kills it. Saved
 * views go to disk as the ten records laid end to end and come back as whole records only.
 */
#include "Scene/ControlledCamera.h"

#include "Foundation/Log.h"
#include "platform/system/DiskFiles.h"
#include "platform/system/Paths.h"
#include "platform/system/ThreadTimers.h"

#include <cstring>
#include <fstream>
#include <vector>

// Precondition: offset + 4 is at most kSize; kFieldOfView 120, for example, reads bytes 120..123.
float ControlledCameraRecord::GetFloat(std::size_t offset) const
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void ControlledCameraRecord::SetFloat(std::size_t offset, float value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Three consecutive floats: kEye 0 gives x, y and z from bytes 0..3, 4..7 and 8..11.
D3DXVECTOR3 ControlledCameraRecord::GetVector(std::size_t offset) const
{
    return {GetFloat(offset), GetFloat(offset + 4), GetFloat(offset + 8)};
}

void ControlledCameraRecord::SetVector(std::size_t offset, const D3DXVECTOR3& value)
{
    SetFloat(offset, value.x);
    SetFloat(offset + 4, value.y);
    SetFloat(offset + 8, value.z);
}

namespace {

// Owns the slot's camera; g_InputTimer 0 means there is no timer to kill.
std::unique_ptr<CControlledCamera> g_pSlot;
uint32_t g_InputTimer = 0;

}  // namespace

CControlledCamera::CControlledCamera(const std::string& name) : Camera(name) {}

CControlledCamera::~CControlledCamera() = default;

const D3DXVECTOR3* CControlledCamera::GetPosition() const
{
    // The swapped copy lives in a mutable member, so the returned pointer shows the eye as of this
    // call until the next one; eye (1, 2, 3) reads as (1, 3, 2).
    if (!m_bSwapYZ)
        return &m_Eye;
    m_SwappedPosition = {m_Eye.x, m_Eye.z, m_Eye.y};
    return &m_SwappedPosition;
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    // Only the eye changes; no Update runs here, and the view follows at the next UpdateView.
    m_Eye = position;
}

void CControlledCamera::UpdateView()
{
    D3DXMATRIX world = m_LocalMatrix;
    // The local orientation stays and its translation row is replaced by the unswapped eye, so the
    // inverse is the view from the eye.
    world._41 = m_Eye.x, world._42 = m_Eye.y, world._43 = m_Eye.z;
    D3DXMatrixInverse(&m_View, nullptr, &world);
    // Mirrored as every camera is for the water's reflection.
    if (m_bReflect)
        m_View = m_ReflectMatrix * m_View * m_MirrorScale;
}

bool CControlledCamera::IsControlKey(int) const
{
    return false;
}

CControlledCamera* CControlledCamera::GetInstance()
{
    return g_pSlot.get();
}

CControlledCamera* CControlledCamera::InstallInstance(std::unique_ptr<CControlledCamera> camera)
{
    // The earlier camera's timer is killed and that camera destroyed before the new one takes the
    // slot, so only one input timer runs at a time.
    DestroyInstance();
    g_pSlot = std::move(camera);
    g_InputTimer = platform::system::SetThreadTimer(kInputIntervalMs, &CControlledCamera::FireInputTimer);
    return g_pSlot.get();
}

void CControlledCamera::DestroyInstance()
{
    if (g_InputTimer != 0)
        platform::system::KillThreadTimer(g_InputTimer);
    g_InputTimer = 0;
    g_pSlot.reset();
}

void CControlledCamera::FireInputTimer()
{
    // With an empty slot the tick does nothing.
    if (g_pSlot)
        g_pSlot->ProcessInput();
}

std::string CControlledCamera::StatesFilePath()
{
    return platform::system::StateDir() + "/Mosswick/ControlledCameraStates.bin";
}

int CControlledCamera::ReadStates(const uint8_t* data, std::size_t size,
                                  std::array<ControlledCameraRecord, kSavedViewCount>& records)
{
    constexpr std::size_t kRecord = ControlledCameraRecord::kSize;
    std::size_t count = 0;
    // Stops at ten records or when the next whole record no longer fits: 300 bytes fill two (256
    // bytes) and the trailing 44 are ignored; records past the count keep their contents.
    for (; count < records.size() && size >= (count + 1) * kRecord; ++count)
        std::memcpy(records[count].bytes.data(), data + count * kRecord, kRecord);
    return static_cast<int>(count);
}

int CControlledCamera::LoadStates()
{
    std::ifstream file(StatesFilePath(), std::ios::binary);
    // A file that cannot be opened leaves m_SavedViews untouched.
    if (!file)
        return 0;
    // Never more than the ten records, whatever the file holds.
    std::vector<uint8_t> data(kSavedViewCount * ControlledCameraRecord::kSize);
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // gcount is the number of bytes actually read, at most 1280.
    const int count = ReadStates(data.data(), static_cast<std::size_t>(file.gcount()), m_SavedViews);
    // A short last record is logged: 300 bytes give 300 % 128 = 44 and two records. A file longer
    // than 1280 bytes yields its first 1280 and logs nothing.
    if (static_cast<std::size_t>(file.gcount()) % ControlledCameraRecord::kSize != 0)
        LogPrintf(g_Log, "Saved camera views: %s ends inside a record; %d records read\n", StatesFilePath().c_str(),
                  count);
    return count;
}

bool CControlledCamera::SaveStates() const
{
    const std::string dir = platform::system::StateDir() + "/Mosswick";
    std::vector<uint8_t> data;
    for (const ControlledCameraRecord& record : m_SavedViews)
        data.insert(data.end(), record.bytes.begin(), record.bytes.end());
    // The directory comes first; if it cannot be made, no write is tried.
    if (!platform::system::CreateDirectories(dir) ||
        !platform::system::ReplaceFileContent(StatesFilePath(), data.data(), data.size())) {
        LogPrintf(g_Log, "FAILED to write the saved camera views %s\n", StatesFilePath().c_str());
        return false;
    }
    return true;
}
