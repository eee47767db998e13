// Diagnostics of the effect and material system that no frame calls: dumps of a material's maps,
// of effect variables and a technique's variable table, the search for a technique the device can
// run, and the reload of effect files changed on disk.

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/StorageRead.h"
#include "Graphics/Effect.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "platform/system/DiskFiles.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <utility>

// Lists the present map slots of the material's effect, comma separated. With only slots 0 and 3
// present the line is "Maps: Bump, Diffuse"; with none it is "Maps: " alone.
void Material::DumpToLog() const
{
    // In byte order of the names.
    static const std::array<std::pair<const char*, int>, 11> kSlots = {{{"Alpha", 5},
                                                                        {"Bump", 3},
                                                                        {"Diffuse", 0},
                                                                        {"Diffuse2", 1},
                                                                        {"Diffuse3", 2},
                                                                        {"DiffuseAlpha", 7},
                                                                        {"EnvAlpha", 8},
                                                                        {"Environment", 4},
                                                                        {"Light", 6},
                                                                        {"Projection", 9},
                                                                        {"Specular", 10}}};
    LogPrintf(g_Log, "Material: %s\n", m_Name.c_str());
    LogPrintf(g_Log, "Maps: ");
    bool first = true;
    for (const auto& [name, slot] : kSlots) {
        if (!m_Effect.GetSlot(slot).present)
            continue;
        if (!first)
            LogPrintf(g_Log, ", ");
        LogPrintf(g_Log, "%s", name);
        first = false;
    }
    LogPrintf(g_Log, "\n");
}

namespace {

// Prints a 4x4 matrix stored row by row from its first element. The first row uses the caller's
// format, which also takes the index when index is 0 or more. The three further rows use the
// indent, each ending in a line end except the last, which closes the parenthesis.
void PrintMatrixRows(const float* m, const char* first, const char* indent, int index)
{
    if (index < 0)
        LogPrintf(g_Log, first, double(m[0]), double(m[1]), double(m[2]), double(m[3]));
    else
        LogPrintf(g_Log, first, index, double(m[0]), double(m[1]), double(m[2]), double(m[3]));
    for (int row = 1; row < 4; ++row) {
        const float* r = m + row * 4;
        LogPrintf(g_Log, "%s%f, %f, %f, %f%s", indent, double(r[0]), double(r[1]), double(r[2]), double(r[3]),
                  row < 3 ? "\n" : ")");
    }
}

}  // namespace

void EffectVariable::PrintValue() const
{
    // Single values get no line end here; DumpVariables ends each entry's line.
    switch (m_Kind) {
    case Unset: LogPrintf(g_Log, "TVUndefined:?;"); break;
    case Integer: LogPrintf(g_Log, "TVDWORD:%i", static_cast<int>(m_Int)); break;
    case Vector:
        LogPrintf(g_Log, "TVVector:(%f, %f, %f, %f)", double(m_Vector[0]), double(m_Vector[1]), double(m_Vector[2]),
                  double(m_Vector[3]));
        break;
    case Matrix:
        PrintMatrixRows(&m_Matrix._11, "TVMatrix:(%f, %f, %f, %f\n", "          ", -1);
        break;
    case Texture: LogPrintf(g_Log, "TVTexture:(-----)"); break;
    case MatrixArray:
        // A null array prints nothing, and the entries follow one another in index order with no
        // separator.
        for (uint32_t i = 0; m_pMatrixArray && i < m_MatrixCount; ++i)
            PrintMatrixRows(&m_pMatrixArray[i]._11, "TVMatrixArray[%i]:(%f, %f, %f, %f\n", "                  ",
                            static_cast<int>(i));
        break;
    case Float4Array:
        for (uint32_t i = 0; m_pFloat4Array && i < m_Float4Count; ++i) {
            const float* v = m_pFloat4Array + 4 * i;
            LogPrintf(g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), double(v[0]), double(v[1]),
                      double(v[2]), double(v[3]));
        }
        break;
    // Any other kind writes a fixed error line instead of a value.
    default: LogPrintf(g_Log, "Error in %s, line %u\n", "include/Engine/Effect", 86u); break;
    }
}

void Technique::DumpVariables() const
{
    LogPrintf(g_Log, "Variables========================= \n");
    // An entry without a variable still gets its name line, with no value.
    for (const auto& [name, entry] : m_Variables) {
        LogPrintf(g_Log, ">>> %s >>>", name.c_str());
        if (entry.variable)
            entry.variable->PrintValue();
        LogPrintf(g_Log, "\n");
    }
    LogPrintf(g_Log, "================================== \n");
}

Technique& Effect::FindValidTechnique()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    // Techniques are tried in file order, and the first whose every pass validates is returned. A
    // technique with no passes is returned at once.
    for (Technique& technique : m_Techniques) {
        bool valid = true;
        for (int pass = 0; valid && pass < technique.GetPassCount(); ++pass) {
            // Each pass's states are set between PushStates and PopStates, and the ValidateDevice
            // result decides. A null device fails every technique that has a pass.
            helper->PushStates();
            technique.BeginPass(pass);
            DWORD passes = 0;
            valid = device && SUCCEEDED(device->ValidateDevice(&passes));
            helper->PopStates();
        }
        if (valid)
            return technique;
    }
    LogPrintf(g_Log, "Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    // The same static object is returned for every effect that has no valid technique.
    static Technique empty;
    return empty;
}

void EffectFileInfo::CaptureDiskStatus()
{
    // The name is resolved against the disk ignoring case. False means no disk status, and
    // UpdateChangedEffectFiles then skips this record.
    m_bOnDisk = platform::system::GetFileStatus(platform::system::ResolvePathIgnoringCase(m_FileName), &m_DiskStatus);
}

bool EffectFileInfo::CheckDiskChange()
{
    platform::system::FileStatus status;
    if (!platform::system::GetFileStatus(platform::system::ResolvePathIgnoringCase(m_FileName), &status)) {
        // Removed, or being replaced: the loaded effect stays until a readable file appears.
        if (!m_bDiskProblemLogged)
            LogPrintf(g_Log, "Update effect file: %s cannot be read, the loaded effect stays\n", m_FileName.c_str());
        m_bDiskProblemLogged = true;
        return false;
    }
    // Only the modification time is compared, and the new status is stored either way. So one
    // change is reported once: the next check sees the same time and returns false.
    const bool changed = status.modificationTime != m_DiskStatus.modificationTime;
    m_DiskStatus = status;
    if (!changed)
        m_bDiskProblemLogged = false;  // a later problem is a new one, and is logged again
    return changed;
}

std::shared_ptr<const Effect> EffectFileInfo::Reload()
{
    // This opens the file apart from the one the record keeps open. It reads the file whole only
    // when the size is positive and within the shader text limit.
    Storage::IStorageFile* file = m_pStorage->OpenFile(m_FileName);
    std::string content;
    if (file) {
        const int size = file->GetSize();
        if (size > 0 && !StorageFileTooLarge(file, m_FileName, platform::d3dx9::kMaxShaderTextBytes)) {
            if (const void* data = file->GetData(size))
                content.assign(static_cast<const char*>(data), static_cast<size_t>(size));
            file->FreeData();
        }
        m_pStorage->CloseFile(file);
    }
    pugi::xml_document document;
    // The content is parsed only to test it; ReadHeader and GetEffect below build the effect again
    // from the file.
    if (content.empty() || !document.load_buffer(content.data(), content.size())) {
        // A half-written file must not replace a working effect.
        if (!m_bDiskProblemLogged)
            LogPrintf(g_Log, "Update effect file: %s cannot be read or parsed, the loaded effect stays\n",
                      m_FileName.c_str());
        m_bDiskProblemLogged = true;
        return nullptr;
    }
    m_bDiskProblemLogged = false;
    // ReadHeader refreshes the name and condition, and dropping the cached pointer makes GetEffect
    // build a new Effect. Holders of the old pointer keep the old effect. CheckDiskChange has
    // already stored the new time, so a failed reload is tried again only after the file changes
    // again.
    ReadHeader();
    m_pEffect.reset();
    return GetEffect();
}

void EffectManager::UpdateChangedEffectFiles()
{
    // Every changed file is collected and logged before any reload or observer call.
    std::vector<EffectFileInfo*> changed;
    for (const auto& record : m_Catalogue) {
        if (!record->HasDiskStatus() || !record->CheckDiskChange())
            continue;
        changed.push_back(record.get());
        LogPrintf(g_Log, "Update effect file: %s\n", record->GetName().c_str());
    }
    // Effects are looked up from the catalogue on every request: no lookup results to forget.
    for (EffectFileInfo* record : changed) {
        // Observers hear only of reloads that succeed; a failed one returns null.
        if (std::shared_ptr<const Effect> effect = record->Reload())
            NotifyObservers(effect.get());
    }
}
