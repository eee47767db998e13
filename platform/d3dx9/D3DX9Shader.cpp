/*
 * Implements the D3DX shader compile and assemble calls on top of one shared shader compiler
 * cache, plus the constant table that describes and sets a compiled shader's constants. Each
 * public call first nulls its outputs, then takes its text from memory, a file or a program
 * resource, checks it against kMaxShaderTextBytes, and hands it to Compile or Assemble. Those go
 * through the one ShaderCache, and Deliver turns the result into a token buffer, an error buffer
 * or a ConstantTable. D3DXGetShaderConstantTable builds the same table from an existing token
 * stream. A table keeps its compiled shader alive and writes values through the device to vertex
 * or pixel constants according to the shader's stage.
 */
#include "platform/d3dx9/D3DX9Shader.h"

#include "Foundation/Log.h"
#include "platform/d3dx9/ProgramResource.h"
#include "platform/d3dx9/SharedShaderCache.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform::d3dx9 {

// Effects compile the same pass shaders again on every load and device reset.
platform::shadercompiler::ShaderCache& SharedShaderCache()
{
    // Built on first call and shared by every compile and assemble here through Cache().
    static platform::shadercompiler::ShaderCache cache;
    return cache;
}

// Keeps the bound checked before compiling equal to the compiler's own source limit.
static_assert(kMaxShaderTextBytes == platform::shadercompiler::kMaxSourceBytes);

bool ShaderTextFits(std::size_t size, std::string_view fileName, std::string& error)
{
    // A size exactly at the bound still fits.
    if (size <= kMaxShaderTextBytes)
        return true;
    const std::string name(fileName);
    LogPrintf(g_Log, "%s: %zu bytes of shader text is more than the %u allowed, not compiled\n", name.c_str(), size,
              kMaxShaderTextBytes);
    error = name + "(1,1): error X1502: the text is " + std::to_string(size) + " bytes, more than the " +
            std::to_string(kMaxShaderTextBytes) + " allowed\n";
    return false;
}

namespace {

namespace sc = platform::shadercompiler;

sc::ShaderCache& Cache() { return SharedShaderCache(); }

// COM-style object that starts with one reference, owned by its creator. The entries are built
// once in the constructor and never changed afterwards, so each entry's address serves as a stable
// handle for the table's lifetime.
class ConstantTable final : public ID3DXConstantTable {
public:
    ConstantTable(std::shared_ptr<const sc::CompiledShader> shader, std::vector<std::uint32_t> tokens)
        : m_shader(std::move(shader)), m_tokens(std::move(tokens))
    {
        for (const sc::ConstantDesc& c : m_shader->constants)
            m_entries.push_back(Describe(c));
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The object deletes itself when the last reference goes. The count is copied to left
        // first, so the return reads no freed member.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The buffer view is the token stream the table was built from.
    void* GetBufferPointer() override { return m_tokens.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_tokens.size() * sizeof(std::uint32_t)); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = "Vellmoor shader translator";
        // Version is the stream's first token; an empty stream gives 0.
        desc->Version = m_tokens.empty() ? 0 : m_tokens[0];
        desc->Constants = static_cast<UINT>(m_entries.size());
        return D3D_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* descs, UINT* count) override
    {
        const D3DXCONSTANT_DESC* entry = Find(handle);
        if (!entry || !count)
            return D3DERR_INVALIDCALL;
        // Each handle names exactly one constant, so *count comes back as 1. descs is filled only
        // when it is given with room for one, so a null descs just asks for the count.
        if (descs && *count >= 1)
            descs[0] = *entry;
        *count = 1;
        return D3D_OK;
    }

    UINT GetSamplerIndex(D3DXHANDLE handle) override
    {
        const D3DXCONSTANT_DESC* entry = Find(handle);
        // A handle that is unknown or not a sampler gives UINT max, with all bits set.
        return entry && entry->RegisterSet == D3DXRS_SAMPLER ? entry->RegisterIndex : static_cast<UINT>(-1);
    }

    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        // Only top-level constants exist, so any parent handle gives null.
        if (parent || index >= m_entries.size())
            return nullptr;
        return HandleOf(m_entries[index]);
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (parent || !name)
            return nullptr;
        // The first entry with a matching name wins.
        for (const D3DXCONSTANT_DESC& e : m_entries)
            if (std::strcmp(e.Name, name) == 0)
                return HandleOf(e);
        return nullptr;
    }

    // No default values are kept, so this only checks the device.
    HRESULT SetDefaults(IDirect3DDevice9* device) override { return device ? D3D_OK : D3DERR_INVALIDCALL; }

    HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE handle, BOOL b) override
    {
        // Bools and ints travel as floats, and Write converts them back for int and bool
        // registers, so SetInt(5) on an int constant stores 5.
        const float f = b ? 1.0f : 0.0f;
        return Write(device, handle, &f, 1, 1);
    }
    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE handle, INT n) override
    {
        const float f = static_cast<float>(n);
        return Write(device, handle, &f, 1, 1);
    }
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE handle, FLOAT f) override
    {
        return Write(device, handle, &f, 1, 1);
    }
    // Scalars of an array sit one per register, in .x, as the compiler lays out a float[n].
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE handle, const FLOAT* pf, UINT count) override
    {
        // Each register's y, z and w are written as 0. Values beyond the constant's registers are
        // dropped.
        return pf ? Write(device, handle, pf, count, 1) : D3DERR_INVALIDCALL;
    }
    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXVECTOR4* v) override
    {
        return v ? Write(device, handle, &v->x, 1, 4) : D3DERR_INVALIDCALL;
    }
    HRESULT SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXVECTOR4* v, UINT count) override
    {
        return v ? Write(device, handle, &v->x, count, 4) : D3DERR_INVALIDCALL;
    }
    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* m) override
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        float columns[16];
        // Register r gets column r, that is m[0][r], m[1][r], m[2][r], m[3][r]. At most four
        // registers are written, fewer if the constant has fewer.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                columns[r * 4 + c] = m->m[c][r];
        return Write(device, handle, columns, 4, 4);
    }
    HRESULT SetMatrixTranspose(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* m) override
    {
        // Rows are written as they lie in memory, so register r gets row r.
        return m ? Write(device, handle, &m->m[0][0], 4, 4) : D3DERR_INVALIDCALL;
    }

private:
    static D3DXCONSTANT_DESC Describe(const sc::ConstantDesc& c)
    {
        D3DXCONSTANT_DESC d{};
        d.Name = c.name.c_str();
        // The cast carries the compiler's set value over unchanged, and Write later compares it
        // against D3DX's set values.
        d.RegisterSet = static_cast<D3DXREGISTER_SET>(c.set);
        d.RegisterIndex = c.registerIndex;
        d.RegisterCount = c.registerCount;
        d.Rows = 1;
        d.Elements = 1;
        // Samplers are described as one-column objects of 4 bytes, typed cube, volume or otherwise
        // 2D.
        if (c.set == sc::RegisterSet::Sampler) {
            d.Class = D3DXPC_OBJECT;
            d.Type = c.samplerType == sc::SamplerType::Cube     ? D3DXPT_SAMPLERCUBE
                     : c.samplerType == sc::SamplerType::Volume ? D3DXPT_SAMPLER3D
                                                                : D3DXPT_SAMPLER2D;
            d.Columns = 1;
            d.Bytes = 4;
            return d;
        }
        // Float4 constants are 4-float vectors, while int and bool ones are described as
        // one-column scalars. Bytes is columns times registers times 4: a float4 constant over 3
        // registers has 48 bytes, an int one 12.
        d.Class = c.set == sc::RegisterSet::Float4 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        d.Type = c.set == sc::RegisterSet::Float4 ? D3DXPT_FLOAT
                 : c.set == sc::RegisterSet::Int4 ? D3DXPT_INT
                                                  : D3DXPT_BOOL;
        d.Columns = c.set == sc::RegisterSet::Float4 ? 4 : 1;
        d.Elements = c.registerCount;
        d.Bytes = d.Columns * 4 * c.registerCount;
        return d;
    }

    // A handle is the entry's own address.
    static D3DXHANDLE HandleOf(const D3DXCONSTANT_DESC& entry) { return reinterpret_cast<D3DXHANDLE>(&entry); }

    // A handle is one of ours or, as D3DX also accepts, a constant's name.
    const D3DXCONSTANT_DESC* Find(D3DXHANDLE handle)
    {
        // Address matches are tried first. Only a handle that is none of ours is read as a
        // NUL-terminated name.
        if (!handle)
            return nullptr;
        for (const D3DXCONSTANT_DESC& e : m_entries)
            if (HandleOf(e) == handle)
                return &e;
        for (const D3DXCONSTANT_DESC& e : m_entries)
            if (std::strcmp(e.Name, handle) == 0)
                return &e;
        return nullptr;
    }

    // `count` values of `width` floats, one register each, clipped to the constant's registers.
    HRESULT Write(IDirect3DDevice9* device, D3DXHANDLE handle, const float* values, UINT count, UINT width)
    {
        const D3DXCONSTANT_DESC* entry = Find(handle);
        if (!device || !entry || entry->RegisterSet == D3DXRS_SAMPLER)
            return D3DERR_INVALIDCALL;
        // The registers written are the lesser of count and the constant's registers, so
        // SetVectorArray of 5 on a 3-register constant writes 3. A zero count writes nothing and
        // succeeds.
        const UINT regs = std::min(count, entry->RegisterCount);
        if (regs == 0)
            return D3D_OK;
        // The stage picks between the vertex and pixel constant calls.
        const bool vertex = m_shader->stage == sc::ShaderStage::Vertex;
        switch (entry->RegisterSet) {
        case D3DXRS_FLOAT4: {
            // The buffer is zero-filled, so components beyond width stay 0.
            std::vector<float> data(regs * 4, 0.0f);
            for (UINT i = 0; i < regs; ++i)
                std::copy(values + i * width, values + i * width + width, data.begin() + i * 4);
            return vertex ? device->SetVertexShaderConstantF(entry->RegisterIndex, data.data(), regs)
                          : device->SetPixelShaderConstantF(entry->RegisterIndex, data.data(), regs);
        }
        case D3DXRS_INT4: {
            std::vector<int> data(regs * 4, 0);
            for (UINT i = 0; i < regs; ++i)
                for (UINT k = 0; k < width; ++k)
                    data[i * 4 + k] = static_cast<int>(values[i * width + k]);
            return vertex ? device->SetVertexShaderConstantI(entry->RegisterIndex, data.data(), regs)
                          : device->SetPixelShaderConstantI(entry->RegisterIndex, data.data(), regs);
        }
        case D3DXRS_BOOL: {
            std::vector<BOOL> data(regs);
            for (UINT i = 0; i < regs; ++i)
                data[i] = values[i * width] != 0.0f;
            return vertex ? device->SetVertexShaderConstantB(entry->RegisterIndex, data.data(), regs)
                          : device->SetPixelShaderConstantB(entry->RegisterIndex, data.data(), regs);
        }
        default:
            return D3DERR_INVALIDCALL;
        }
    }

    ULONG m_refs = 1;
    std::shared_ptr<const sc::CompiledShader> m_shader;  // owns the names the descriptions point at
    std::vector<std::uint32_t> m_tokens;
    std::vector<D3DXCONSTANT_DESC> m_entries;
};

HRESULT MakeBuffer(const void* data, size_t size, LPD3DXBUFFER* out)
{
    // The buffer size is a DWORD, so larger data is refused before any allocation.
    if (size > UINT32_MAX)
        return E_OUTOFMEMORY;
    const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(size), out);
    // Data is copied only into a buffer that was created, and not at all for size 0.
    if (SUCCEEDED(hr) && size)
        std::memcpy((*out)->GetBufferPointer(), data, size);
    return hr;
}

// Hands a result back as D3DX does: the token stream, or the error text with its terminating NUL.
HRESULT Deliver(const sc::CompileResult& result, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrors,
                LPD3DXCONSTANTTABLE* ppTable)
{
    // The error buffer's own result is ignored; the compile failure is what is returned.
    if (!result.Succeeded()) {
        if (ppErrors)
            MakeBuffer(result.errors.c_str(), result.errors.size() + 1, ppErrors);
        return E_FAIL;
    }
    std::vector<std::uint32_t> tokens = sc::ToTokens(*result.shader);
    if (ppShader) {
        // The shader buffer is copied from tokens before they are moved into the table below.
        // Reversing the two would copy an empty stream.
        const HRESULT hr = MakeBuffer(tokens.data(), tokens.size() * sizeof(std::uint32_t), ppShader);
        if (FAILED(hr))
            return hr;
    }
    if (ppTable) {
        *ppTable = new (std::nothrow) ConstantTable(result.shader, std::move(tokens));
        if (!*ppTable) {
            // If the table cannot be allocated, the shader buffer is released too, so no partial
            // result is handed back.
            if (ppShader && *ppShader) {
                (*ppShader)->Release();
                *ppShader = nullptr;
            }
            return E_OUTOFMEMORY;
        }
    }
    return D3D_OK;
}

void ClearOutputs(LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrors, LPD3DXCONSTANTTABLE* ppTable = nullptr)
{
    // Called before any check, so each early return leaves every output it did not fill null.
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrors)
        *ppErrors = nullptr;
    if (ppTable)
        *ppTable = nullptr;
}

HRESULT Refuse(const std::string& message, LPD3DXBUFFER* ppErrors)
{
    if (ppErrors)
        MakeBuffer(message.c_str(), message.size() + 1, ppErrors);
    return D3DERR_INVALIDCALL;
}

// A list whose first entry already has a null Name counts as having no macros.
bool HasMacros(const D3DXMACRO* defines) { return defines && defines->Name; }

// Macros go in front of the source; the #line puts the source's own lines back at 1 for messages.
std::string WithMacros(std::string_view source, const D3DXMACRO* defines)
{
    if (!HasMacros(defines))
        return std::string(source);
    std::string text;
    for (const D3DXMACRO* d = defines; d->Name; ++d)
        text.append("#define ").append(d->Name).append(" ").append(d->Definition ? d->Definition : "").append("\n");
    text.append("#line 1\n").append(source);
    return text;
}

// The file's text, its size checked before a byte is read. D3DXERR_INVALIDDATA when it cannot be
// read, E_FAIL with the error when it is too long.
HRESULT ReadText(const char* path, std::string& text, LPD3DXBUFFER* ppErrors)
{
    if (!path)
        return D3DXERR_INVALIDDATA;
    std::error_code failed;
    // The error_code form reports a missing or unreadable file instead of throwing.
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed)
        return D3DXERR_INVALIDDATA;
    std::string error;
    // Checked before the file is opened, so an oversized file is never read.
    if (!ShaderTextFits(size, path, error)) {
        if (ppErrors)
            MakeBuffer(error.c_str(), error.size() + 1, ppErrors);
        return E_FAIL;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return D3DXERR_INVALIDDATA;
    // A file that grew since its size was taken is read no further than the bound.
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Trimmed to the bytes actually read, so a file that shrank after its size was taken yields
    // only what it still holds.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return D3D_OK;
}

// The bound on a text handed over in memory; the caller read it, the compile goes no further.
bool Fits(std::string_view source, std::string_view fileName, LPD3DXBUFFER* ppErrors)
{
    std::string error;
    if (ShaderTextFits(source.size(), fileName, error))
        return true;
    if (ppErrors)
        MakeBuffer(error.c_str(), error.size() + 1, ppErrors);
    return false;
}

HRESULT Compile(std::string_view source, std::string_view fileName, const D3DXMACRO* defines, LPCSTR entry,
                LPCSTR profile, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrors, LPD3DXCONSTANTTABLE* ppTable)
{
    // The steps run in order: the size bound first, then a missing profile is refused, then macros
    // are prefixed. The entry point defaults to main, and fileName names the text in compiler
    // messages.
    if (!Fits(source, fileName, ppErrors))
        return E_FAIL;
    if (!profile)
        return Refuse("error X3501: no shader profile given", ppErrors);
    const std::string text = WithMacros(source, defines);
    return Deliver(Cache().CompileHlsl(text, entry ? entry : "main", profile, fileName), ppShader, ppErrors,
                   ppTable);
}

HRESULT Assemble(std::string_view source, std::string_view fileName, const D3DXMACRO* defines,
                 LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrors)
{
    if (!Fits(source, fileName, ppErrors))
        return E_FAIL;
    // The assembler has no preprocessor; a macro it ignored would change the shader unseen.
    if (HasMacros(defines))
        return Refuse("error X5000: macros are not supported by the shader assembler", ppErrors);
    // No constant table is made for an assembled shader.
    return Deliver(Cache().AssembleShader(source, fileName), ppShader, ppErrors, nullptr);
}

}  // namespace
}  // namespace platform::d3dx9

using namespace platform::d3dx9;

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    // The include handler and flags are ignored. SrcDataLen bounds the text, so it needs no
    // terminating NUL, and messages name it "memory".
    ClearOutputs(ppShader, ppErrorMsgs, ppConstantTable);
    if (!pSrcData)
        return D3DERR_INVALIDCALL;
    return Compile(std::string_view(pSrcData, SrcDataLen), "memory", pDefines, pFunctionName, pProfile, ppShader,
                   ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, LPCSTR pFunctionName,
                                   LPCSTR pProfile, DWORD, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable)
{
    ClearOutputs(ppShader, ppErrorMsgs, ppConstantTable);
    std::string text;
    // A read failure returns ReadText's code: D3DXERR_INVALIDDATA, or E_FAIL with the size error
    // in ppErrorMsgs.
    if (const HRESULT read = ReadText(pSrcFile, text, ppErrorMsgs); FAILED(read))
        return read;
    return Compile(text, pSrcFile, pDefines, pFunctionName, pProfile, ppShader, ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    ClearOutputs(ppShader, ppErrorMsgs);
    if (!pSrcData)
        return D3DERR_INVALIDCALL;
    return Assemble(std::string_view(pSrcData, SrcDataLen), "memory", pDefines, ppShader, ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    ClearOutputs(ppShader, ppErrorMsgs);
    std::string text;
    if (const HRESULT read = ReadText(pSrcFile, text, ppErrorMsgs); FAILED(read))
        return read;
    return Assemble(text, pSrcFile, pDefines, ppShader, ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromResourceA(HMODULE, LPCSTR pSrcResource, const D3DXMACRO* pDefines, LPD3DXINCLUDE,
                                        DWORD, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    ClearOutputs(ppShader, ppErrorMsgs);
    // The module handle is ignored. The resource is looked up by name among the program's own
    // resources, and its bytes are assembled in place without a copy.
    const platform::system::ResourceBlock* block = FindProgramResource(pSrcResource);
    if (!block)
        return D3DXERR_INVALIDDATA;
    // The resource's name labels the text in messages.
    const std::string name = ProgramResourceName(pSrcResource);
    return Assemble(std::string_view(reinterpret_cast<const char*>(block->data), block->size), name, pDefines, ppShader,
                    ppErrorMsgs);
}

HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!ppConstantTable)
        return D3DERR_INVALIDCALL;
    *ppConstantTable = nullptr;
    // The output was nulled once it was known to be writable, so every later failure leaves it
    // null.
    if (!pFunction)
        return D3DERR_INVALIDCALL;
    // The stream ends at its end token; comment blocks are stepped over whole, since their words
    // are data. The walk is bounded for a stream that never ends.
    constexpr size_t kMaxTokens = 1u << 22;
    // Token 0 is the version token, so the walk starts at 1. A comment token keeps its length in
    // words in bits 16-30, and those words are skipped before ++count steps past the token itself.
    // Example: a version token, a 2-word comment, one instruction and then the end leave the end
    // at index 5, so six tokens are kept.
    size_t count = 1;
    while (count < kMaxTokens && pFunction[count] != 0x0000FFFFu) {
        if ((pFunction[count] & 0xFFFFu) == 0xFFFEu)
            count += (pFunction[count] >> 16) & 0x7FFFu;
        ++count;
    }
    if (count >= kMaxTokens)
        return D3DXERR_INVALIDDATA;
    // count + 1 includes the end token.
    auto shader = platform::shadercompiler::FromTokens(pFunction, count + 1);
    if (!shader)
        return D3DXERR_INVALIDDATA;
    // The table keeps its own copy of the stream, which is what GetBufferPointer hands out.
    std::vector<std::uint32_t> tokens(pFunction, pFunction + count + 1);
    *ppConstantTable = new (std::nothrow) ConstantTable(std::move(shader), std::move(tokens));
    return *ppConstantTable ? D3D_OK : E_OUTOFMEMORY;
}
