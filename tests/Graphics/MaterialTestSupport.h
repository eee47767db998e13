/*
 * Gives material tests a fixture. SetUp discards any leftover EffectManager instance, puts the
 * test material directory ahead of the shipped effects directory in one meta storage, and gets the
 * manager over that storage. TearDown destroys the manager and resets texture and light state kept
 * on the graphics device singleton. Static helpers build pack material records and texture maps,
 * and AddImage grows the fixture's pack and reindexes its images.
 */
#pragma once
// A material test bench: a recording device, the shipped effects with the material test effects in
// front, and pack records built in a few lines.

#include "EffectTestSupport.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Scene.pb.h"
#include "support/RecordingDeviceHolder.h"

#include <initializer_list>
#include <string>

class MaterialBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Destroying first means no manager from an earlier test is left when GetInstance receives
        // this fixture's storage.
        EffectManager::DestroyInstance();
        // The tests directory is added first, placing the test effects in front of the shipped
        // ones.
        storage.AddStorage(&tests, false);
        storage.AddStorage(&shipped, false);
        manager = EffectManager::GetInstance(&storage);
    }
    void TearDown() override
    {
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
        ReleaseTextureLoadingState();
        // The light system and light enables live on the device singleton, so each of the kLights
        // slots is switched off before the next test.
        CGraphicsDevice::Instance()->SetCurrentLightSystem(nullptr);
        for (DWORD i = 0; i < CGraphicsDevice::kLights; ++i)
            CGraphicsDevice::Instance()->LightEnable(i, FALSE);
    }

    static void SetColor(ScenePack::Color* c, float r, float g, float b, float a)
    {
        c->set_r(r);
        c->set_g(g);
        c->set_b(b);
        c->set_a(a);
    }
    static ScenePack::Material MakeRecord(const std::string& name)
    {
        ScenePack::Material m;
        m.set_name(name);
        SetColor(m.mutable_diffuse(), 1, 1, 1, 1);
        SetColor(m.mutable_ambient(), 1, 1, 1, 1);
        SetColor(m.mutable_specular(), 0, 0, 0, 0);
        SetColor(m.mutable_emissive(), 0, 0, 0, 0);
        m.set_power(0);
        m.set_twosided(false);
        return m;
    }
    static ScenePack::TextureMap* AddMap(ScenePack::Material& m, const std::string& type,
                                         std::initializer_list<const char*> names, int channel = 0, int modes = 0)
    {
        ScenePack::TextureMap* map = m.add_texturemap();
        map->set_typename_(type);
        map->set_texcoordchannel(channel);
        map->set_addressmodes(modes);
        for (const char* n : names)
            map->add_texture(n);
        return map;
    }
    // Adds an image to the pack and indexes it.
    void AddImage(const std::string& name, const std::string& data)
    {
        ScenePack::TextureImage* image = pack.add_textureimage();
        image->set_name(name);
        image->set_data(data);
        // IndexTextureImages runs over the whole pack, so every added image reindexes all of them.
        images = IndexTextureImages(pack);
    }

    RecordingDeviceHolder holder;
    Storage::CDiskStorage tests{VELLMOOR_TEST_DATA_DIR "/materials"};
    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    Storage::CMetaStorage storage;
    EffectManager* manager = nullptr;
    ScenePack::Scene pack;
    TextureImages images;
    SceneTextureTable table;
};
