// Building the city: the scenes, the five packs, the scene-wide lists and textures, then every
// element's set-up in the fixed order (later set-ups find what earlier ones made).
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/EffectManager.h"
#include "Graphics/TextureLoading.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Foundation/Storage.h"
#include "Utils/DXUtil.h"

#include <algorithm>

namespace {

// The packs loaded into the main scene, in this order; the first lies beside the program.
const char* const kScenePacks[] = {"vellmoor.sss", "Cameras.SSS", "Vehicles.SSS", "Imposters.SSS", "Vehicles_add.SSS"};

template <class T>
void ReleaseTexture(T*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

}  // namespace

HRESULT Vellmoor::InitScene()
{
    m_TuningControl.SetChangeHandler(this);
    m_bHighQualityTextures = SettingInt("GraphicsQuality") >= 2;
    m_bNoPixelShader14 = m_d3dCaps.PixelShaderVersion < D3DPS_VERSION(1, 4);
    g_bUseTangentFiles = true;
    // Reading sound data (the sound set-up and the vehicles) moves the loading screen on.
    g_pSoundLoadingProgress = this;

    delete m_pMainScene;
    m_pMainScene = new Scene(m_pd3dDevice);
    m_pMainScene->LinkOctreeTuning(&m_TuningControl);
    m_pSkyboxScene = std::make_unique<Scene>(m_pd3dDevice);
    m_pReflectionScene = std::make_unique<Scene>(m_pd3dDevice);

    LogPrintf(g_Log, "Loading scene...\n");
    // The loading screen counts the steps that report: one per item of every pack loaded with
    // progress (the sky's pack comes with its set-up and the people's with theirs; the parsed
    // packs wait in their scene's cache), and the blocks of sound data, which each sound announces
    // before it reads them.
    m_nLoadingTotal = 0;
    for (const char* pack : kScenePacks)
        m_nLoadingTotal += static_cast<unsigned>(std::max(0, m_pMainScene->ParseScenePack(pack)));
    m_nLoadingTotal += static_cast<unsigned>(std::max(0, m_pSkyboxScene->ParseScenePack(kSkyboxPack)));
    m_nLoadingTotal += static_cast<unsigned>(std::max(0, m_pMainScene->ParseScenePack(kUnitsPack)));
    for (const char* pack : kScenePacks)
        m_pMainScene->LoadScenePack(pack, this);
    if (m_pMainScene->m_pRoot)
        m_pMainScene->m_pRoot->Update();

    ApplyRenderStateLists();
    LoadSceneTextures();

    LogPrintf(g_Log, "Init cameras\n");
    InitCameras();
    LogPrintf(g_Log, "Init skybox\n");
    InitSkybox();
    EffectManager::GetInstance(Storage::CMainStorage::Get())->SetMaterialSetName("ZK");
    m_FogController.Init(m_TuningControl, "Fog.Controller");
    LinkBackgroundColor();
    LogPrintf(g_Log, "Init multimaterials\n");
    InitMultiMaterials();
    InitMainSceneTuning();
    LogPrintf(g_Log, "Init sun\n");
    InitSun();
    LogPrintf(g_Log, "Init sounds\n");
    InitSound();
    if (m_bDepthShadows) {
        LogPrintf(g_Log, "Init depth shadows\n");
        InitDepthShadows();
        if (GeomObject* shadow = m_pMainScene->GetGeomObject("Unit_walk_shadow_01"))
            shadow->SetVisible(false, true);
    } else {
        LogPrintf(g_Log, "Init shadows\n");
    }
    LogPrintf(g_Log, "Init vehicles\n");
    InitVehicles();
    LogPrintf(g_Log, "Init cars\n");
    InitCars();
    LogPrintf(g_Log, "Init train\n");
    InitTrain();
    LogPrintf(g_Log, "Init units\n");
    InitUnits();
    LogPrintf(g_Log, "Init shadow volumes\n");
    InitShadowVolumes();
    LogPrintf(g_Log, "Init doors\n");
    InitDoors();
    LogPrintf(g_Log, "Tracking camera\n");
    InitTrackingCamera();
    LogPrintf(g_Log, "Init impostors\n");
    InitImpostors();
    LogPrintf(g_Log, "Init waterfall\n");
    InitWaterfall();
    LogPrintf(g_Log, "Init water\n");
    InitWater();
    LogPrintf(g_Log, "Init water particles\n");
    InitWaterParticles();
    LogPrintf(g_Log, "Glass\n");
    InitGlass();
    InitRails();
    LogPrintf(g_Log, "Init Halos\n");
    InitHalos();
    LogPrintf(g_Log, "Init clock objects\n");
    InitClockObjects();
    LogPrintf(g_Log, "Init rotation objects\n");
    InitRotationObjects();
    LogPrintf(g_Log, "Init yachts\n");
    InitYachts();
    LogPrintf(g_Log, "Init balloons\n");
    InitBalloons();
    LogPrintf(g_Log, "Init helicopter\n");
    InitHelicopter();
    LogPrintf(g_Log, "Init band\n");
    InitBand();
    LogPrintf(g_Log, "Init leaves\n");
    InitLeaves();
    LogPrintf(g_Log, "Init bump information\n");
    InitBumpInformation();
    LogPrintf(g_Log, "Init done\n");
    FinishInitScene();
    return S_OK;
}

void Vellmoor::LoadSceneTextures()
{
    m_pBumpTexture = DXUtil::LoadTexture("Bump.dds");
    m_pEnvironmentWaterfall = DXUtil::LoadCubeTexture("EnvironmentWaterfall.dds");
    m_pEnvironmentGlass = DXUtil::LoadCubeTexture("EnvironmentGlass.dds");
}

void Vellmoor::LinkBackgroundColor()
{
    m_TuningLinks.emplace_back(m_TuningControl.AddParameterLink3(
        "BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B", [this](float r, float g, float b) {
            auto byte = [](float c) { return static_cast<D3DCOLOR>(static_cast<int>(c * 255.0f)) & 0xFF; };
            m_dwClearColor = 0xFF000000 | (byte(r) << 16) | (byte(g) << 8) | byte(b);
        }));
}

void Vellmoor::InitMainSceneTuning()
{
    EffectManager* effects = EffectManager::GetInstance(Storage::CMainStorage::Get());
    effects->RemoveObserver(m_pMainScene);
    effects->AddObserver(m_pMainScene);
    m_pMainScene->m_pTuningControl = &m_TuningControl;
    m_pMainScene->RegisterLightTuning("Scene.", &m_TuningControl);
    m_pMainScene->RegisterMaterialTuning("Scene.", &m_TuningControl);
}

void Vellmoor::FinishInitScene()
{
    m_TuningControl.Get("Units.Material.MaxLightStrength", 2.0f);
    RegisterPeopleSkinTuning();
    m_pMainScene->MatchGeomObjects("Ferris_wheel_.*|Heliport_rotor_01",
                              [](GeomObject* object) { object->m_bAmbientOverride = false; });
    // The yachts came after the water: they join its reflection now.
    JoinWaterReflection();
    LogPrintf(g_Log, "InitScene() finished.\n");
    // From here on the units' shadows draw their static casters only.
    if (m_pUnitsDepthShadows)
        m_pUnitsDepthShadows->m_DynamicCasters.clear();
}

HRESULT Vellmoor::DeleteScene()
{
    DeleteWaterParticles();
    DeleteWaterfall();
    DeleteWater();
    ReleaseSceneUsers();
    // The shadow volumes point into the scene's objects.
    m_pCarShadowVolumes.reset();
    m_pTrainShadowVolumes.reset();
    m_pUnitShadowVolumes.reset();
    DeleteDepthShadows();
    DeleteVehicles();
    m_SharedResources.clear();
    // The cameras go with the scene: nothing may compare against them afterwards.
    g_pSwitchCamera = nullptr;
    m_pTrackingCamera.reset();
    m_CameraControl.m_pCustomCamera.reset();
    // The traffic goes before the scene objects its cars point into.
    DeleteCars();
    // The scene sounds stop following the dummies before those go.
    m_pSceneSoundAnchors.reset();
    ReleaseTexture(m_pBumpTexture);
    ReleaseTexture(m_pEnvironmentWaterfall);
    ReleaseTexture(m_pEnvironmentGlass);
    // The cube maps the packs' materials loaded are shared by name; they go with the scene.
    ClearCubeTextures();
    return S_OK;
}
