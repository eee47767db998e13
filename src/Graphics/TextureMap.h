#pragma once
// One texture input of a material: the frames the texture loading gave it (not owned: the scene's
// texture table owns them), the frame shown now, a texture-coordinate transform animated over time,
// and the values a pass needs for the map's stage.

#include "Utils/Timer.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>
#include <vector>

struct TextureRequest;
struct TextureFileData;

// Rotation speed (radians/s), rotation centre u and v, scroll speed u and v (units/s), scale u and v.
struct UVAnimation {
    float rotationSpeed = 0.0f;
    float centerU = 0.0f;
    float centerV = 0.0f;
    float scrollU = 0.0f;
    float scrollV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;
};

struct UVAnimationTarget {
    float values[11] = {};
};

class Map {
public:
    // Address-mode flag bits of the scene pack.
    static constexpr uint16_t kThresholdAlpha = 1;
    static constexpr uint16_t kCombineAlpha = 2;

    // The application's hook that may ask for smaller textures.
    class CTextureSizeModifier {
    public:
        virtual void ModifyTextureSize(const std::string& name, uint32_t& width, uint32_t& height) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    Map();
    virtual ~Map() = default;
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;

    virtual void UpdateTransform();
    // Creates one frame texture from the file data (null on failure); the caller owns the reference.
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                        const TextureRequest& request) = 0;
    virtual int GetMapType() const = 0;
    virtual uint32_t GetFrameIndex();
    virtual void StartFrameAnimation(float framesPerSecond);
    virtual void DelayFrameAnimation(float seconds);
    virtual void StartUVAnimation(const UVAnimation& animation, float startTime);
    virtual UVAnimation GetUVAnimation() const { return m_UVAnimation; }
    virtual void SetUVAnimationTarget(const UVAnimationTarget& target);
    virtual void AddFrame(IDirect3DBaseTexture9* texture);
    virtual int GetTexCoordIndex() const { return m_TexCoordIndex; }
    virtual uint32_t GetTextureTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::vector<IDirect3DBaseTexture9*>& GetFrames() const { return m_Frames; }
    bool HasFrames() const { return !m_Frames.empty(); }
    // Forgets the frames (not owned) and marks the map changed.
    void ClearFrames()
    {
        m_Frames.clear();
        m_bChanged = true;
    }
    // The map shows this one texture (not owned), or none when it is null; marked changed.
    void ShowTexture(IDirect3DBaseTexture9* texture)
    {
        ClearFrames();
        if (texture)
            AddFrame(texture);
    }
    float GetFrameRate() const { return m_FrameRate; }
    int GetFixedFrame() const { return m_FixedFrame; }
    void SetFixedFrame(int frame) { m_FixedFrame = frame; }
    void SetFrameOffset(float offset) { m_FrameOffset = offset; }
    uint16_t GetAddressModeFlags() const { return m_AddressModeFlags; }
    int GetAddressU() const { return m_AddressU; }
    int GetAddressV() const { return m_AddressV; }
    void SetTexCoordIndex(int index) { m_TexCoordIndex = index; }
    const D3DXMATRIX& GetTransform() const { return m_Transform; }
    bool IsChanged() const { return m_bChanged; }
    // Reads and clears the changed flag.
    bool TakeChanged()
    {
        const bool changed = m_bChanged;
        m_bChanged = false;
        return changed;
    }
    void SetChanged() { m_bChanged = true; }
    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool loaded) { m_bLoaded = loaded; }
    bool IsUVAnimated() const { return m_bUVAnimated; }
    CLocalTimer& GetFrameClock() { return m_FrameClock; }
    CLocalTimer& GetUVClock() { return m_UVClock; }

    // The scene pack's address-mode value: flags, then address U and V from bits 2-3 and 4-5.
    void SetAddressModes(uint16_t flags);

protected:
    std::string m_Name;
    int m_TexCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_Frames;
    CLocalTimer m_FrameClock;
    float m_FrameRate = 0.0f;
    uint16_t m_AddressModeFlags = 0;
    int m_AddressU = D3DTADDRESS_WRAP;
    int m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_UVClock;
    bool m_bUVAnimated = false;
    bool m_bUVTargetSet = false;
    UVAnimation m_UVAnimation;
    UVAnimationTarget m_UVTarget;
    UVAnimation m_UVState;
    float m_BaseOffsetU = 0.0f;
    float m_BaseOffsetV = 0.0f;
    float m_BaseScaleU = 1.0f;
    float m_BaseScaleV = 1.0f;
    D3DXMATRIX m_Transform;
    bool m_bLoaded = false;
    bool m_bChanged = false;
    float m_FrameOffset = 0.0f;
    int m_FixedFrame = -1;
};

class DiffuseMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                const TextureRequest& request) override;
    int GetMapType() const override { return 0; }
    virtual void SetValue(uint8_t value) { m_Value = value; }
    virtual uint8_t GetValue() const { return m_Value; }

private:
    uint8_t m_Value = 255;
};

class DiffuseAlphaMap : public DiffuseMap {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                const TextureRequest& request) override;
    int GetMapType() const override { return 7; }
    // Copies the colour of the diffuse map's frames into this map's frames, keeping their alpha.
    void CombineDiffuseAlphaTextures(Map* diffuse);
};

class ProjectionMap : public DiffuseMap {
public:
    int GetMapType() const override { return 9; }
    float width = 1024.0f;
    float height = 768.0f;
};

class AlphaMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                const TextureRequest& request) override;
    int GetMapType() const override { return m_MapType; }
    void SetMapType(int type) { m_MapType = type; }

private:
    int m_MapType = 5;
};

class LightMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                const TextureRequest& request) override;
    int GetMapType() const override { return 6; }
};

class EnvironmentMap : public Map {
public:
    EnvironmentMap() = default;
    ~EnvironmentMap() override;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);

    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& data,
                                const TextureRequest& request) override;
    int GetMapType() const override { return 4; }
    void UpdateTransform() override;
    int GetTexCoordIndex() const override;
    uint32_t GetTextureTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
    // Takes a reference of its own (the previous cube is released).
    void SetCubeTexture(IDirect3DCubeTexture9* cube);
    bool IsCubeComplete() const { return m_bCubeComplete; }
    void SetCubeComplete(bool complete) { m_bCubeComplete = complete; }

private:
    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
    bool m_bCubeComplete = false;
};
