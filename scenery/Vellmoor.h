#pragma once
// The scene application: the renderer's one application object. It builds the city once
// (InitScene), directs it every frame (UpdateFrame, RenderScene), sets the settings defaults that
// depend on the hardware and answers three notifications: a tuning parameter changed in the editor,
// an effect was (re)loaded, and a request to draw the surroundings for an environment map.
//
// Each element of the city has its set-up member Init<Element> in its own file
// scenery/Vellmoor<Element>.cpp. An element whose content is missing from the packs leaves its
// members empty; the frame skips what is empty.
//
// InitScene, in this order (the order is a contract: later set-ups find what earlier ones made):
//   quality flag, pixel-shader-1.4 flag, tangent files, the three scenes, "Loading scene...",
//   loading total, the five packs (vellmoor.sss, Cameras.SSS, Vehicles.SSS, Imposters.SSS,
//   Vehicles_add.SSS), hierarchy update, override lists (alpha blend off for all,
//   alphablend_enable.txt, blendadd_enable.txt, custom_fog.txt, fog_disable.txt), the textures
//   Bump.dds, EnvironmentWaterfall.dds, EnvironmentGlass.dds, then the logged steps:
//    1 "Init cameras"          InitCameras               13 "Init train"           InitTrain
//    2 "Init skybox"           InitSkybox                14 "Init units"           InitUnits
//    3 material set "ZK"                                 15 "Init shadow volumes"  InitShadowVolumes
//    4 fog controller "Fog.Controller"                   16 "Init doors"           InitDoors
//    5 BackgroundColor.R/G/B -> clear colour             17 "Tracking camera"      InitTrackingCamera
//    6 "Init multimaterials"   InitMultiMaterials        18 "Init impostors"       InitImpostors
//    7 main scene: effect observer, tuning, "Scene."     19 "Init waterfall"       InitWaterfall
//    8 "Init sun"              InitSun                   20 "Init water"           InitWater
//    9 "Init sounds"           InitSound                 21 "Init water particles" InitWaterParticles
//   10 "Init depth shadows" / "Init shadows"  InitDepthShadows, then "Unit_walk_shadow_01" hidden
//   11 "Init vehicles"         InitVehicles              22 "Glass"                InitGlass, InitRails
//   12 "Init cars"             InitCars                  23 "Init Halos"           InitHalos
//   24 "Init clock objects"    InitClockObjects          28 "Init helicopter"      InitHelicopter
//   25 "Init rotation objects" InitRotationObjects       29 "Init band"            InitBand
//   26 "Init yachts"           InitYachts                30 "Init leaves"          InitLeaves
//   27 "Init balloons"         InitBalloons              31 "Init bump information" InitBumpInformation
//   32 "Init done", closing steps, "InitScene() finished."

#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/Sound/SoundObject.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/EffectManager.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "scenery/AutomaticDoors.h"
#include "scenery/DynamicEnvironmentRenderer.h"
#include "scenery/FrameRules.h"
#include "scenery/SceneCameras.h"
#include "scenery/SceneSoundRules.h"
#include "scenery/people/StaticVisibilityController.h"
#include "scenery/StageBand.h"
#include "Scene/ObjectGroup.h"
#include "scenery/environment/FogController.h"
#include "scenery/environment/InstancedHalos.h"
#include "scenery/environment/InstancedImpostors.h"
#include "scenery/environment/DepthShadowBox.h"
#include "scenery/environment/ProjectionDepthShadows.h"
#include "scenery/environment/RotatingObjects.h"
#include "scenery/environment/ShadowVolumes.h"
#include "scenery/vehicles/StaticVehicleGroup.h"
#include "scenery/vehicles/Train.h"
#include "scenery/vehicles/VehicleGroup.h"
#include "scenery/vehicles/VehicleSound.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Camera;
class CameraAwareTargetedHeadRotationModifier;
class CarSystem;
class CObjectList;
class CWaterParticleSystem;
class FarObject;
class ShallowWater;
struct CarSoundSet;
class GeomObject;
class Leaves;
class LeavesManager;
class LensFlaresSystem;
class Material;
class Object;
class UnitController;

// Draws every mesh of the object now, outside the render queue.
void RenderAllMeshes(GeomObject* object);

class Vellmoor : public CScreensaverApp,
                 public CDynamicEnvironmentRenderer,
                 public EffectUpdateObserver,
                 public TuningControl::CChangeHandler,
                 public Scene::CLoadingProgressHandler,
                 public SoundObject::CLoadingProgressHandler {
public:
    explicit Vellmoor(const std::string& commandLine);
    ~Vellmoor() override;

    // ---- Framework and application slots ----
    HRESULT UpdateFrame() override;
    void UpdateAmbientSounds() override;
    HRESULT InitScene() override;
    void InitSound() override;
    void SetDefaultSettings() override;
    HRESULT DeleteScene() override;
    void UpdateSounds() override;
    HRESULT RenderScene() override;
    // The scenes go with the application's resources, after DeleteScene, before the device.
    HRESULT DeleteResources() override;

    // ---- Notifications ----
    void OnTuningChanged(const std::string& name);
    void OnParameterChanged(const std::string& name, float& value) override { OnTuningChanged(name); }
    void RenderDynamicEnvironment() override;
    void OnEffectUpdated(const Effect* effect) override;
    void OnLoadingProgress(uint32_t done, int32_t total) override;
    void OnSoundLoadingProgress(int done, int total) override;
    void OnSoundLoadingExpected(int reports) override;

    // ---- Set-up steps of InitScene (each element in its own file) ----
    void ApplyRenderStateLists();
    void LoadSceneTextures();
    void InitCameras();
    void InitSkybox();
    void LinkBackgroundColor();
    void InitMultiMaterials();
    void InitMainSceneTuning();
    void InitSun();
    void InitDepthShadows();
    void InitVehicles();
    void InitCars();
    void InitTrain();
    // The people's pack, loaded into the main scene by their set-up.
    static constexpr const char* kUnitsPack = "Units.SSS";
    void InitUnits();
    // The people's skin materials ("DiffuseSkin") link their technique's tuning under "Units.Material.".
    void RegisterPeopleSkinTuning();
    void InitShadowVolumes();
    void InitDoors();
    void InitTrackingCamera();
    void InitImpostors();
    // The merged plants, after the impostors.
    void InitObjectGroups();
    void InitWaterfall();
    void InitWater();
    void InitWaterParticles();
    void InitGlass();
    // The shiny material groups, after the glass.
    void InitEnvSpecMaterials();
    // One shiny variable on every material of a group that has it (a colour in the fixed-function
    // mode, a vector otherwise).
    void SetEnvSpecVariable(const std::string& variable, const std::string& prefix, float value);
    void InitRails();
    void InitHalos();
    void InitClockObjects();
    void InitRotationObjects();
    // The horses of the carousel, after the rotation objects.
    void InitCarousel();
    void InitYachts();
    void InitBalloons();
    void InitHelicopter();
    void InitBand();
    // The band's visit of one object of a member: skinning, ambient, "AlphaValue"; notes the head.
    void PrepareBandObject(Object* object, Object*& viewDirection);
    // After a camera switch: restarts music and dance together unless the music is heard here.
    void RestartBand();
    void InitLeaves();
    void InitBumpInformation();
    void FinishInitScene();

    // ---- Per-frame steps named by the elements ----
    void LinkCameraTuning();
    void UpdateCamera();
    void UpdateTrackingCamera();
    void UpdateClockHands();
    void UpdateDoors();
    // Rotation objects, then the carousel horses.
    void UpdateRotationObjects();
    void ApplyFog();
    void RenderSkybox();
    void RenderDepthShadows();
    void UpdateHaloFading();
    // The light billboards' list, sorted and drawn, less those whose draw would add nothing.
    void RenderHaloRenderers();
    // The halo billboards whose draws change the picture, into m_DrawnHaloRenderers.
    void CollectDrawnHalos();
    void RenderMoonGlow();
    // Vehicle groups and the train, once a frame before the hierarchy update.
    void UpdateVehicles();
    // The liner's, boats' and plane's sounds, given to their vehicles, with their distance links.
    void LoadVehicleSounds();
    // The train's sounds, its horn selector and their distance links.
    void LoadTrainSounds();
    // The road traffic, once a frame before the people; filmed by the switch camera.
    void UpdateCars();
    void InitCarSounds();
    // The car clones' parts: before the warm-up (materials) and after it (depth-shadow roles).
    void InitCarMaterials();
    void InitCarShadowRoles();
    void DeleteCars();
    // The static groups' part of a camera switch: yachts, helicopter, balloons.
    void OnVehicleCameraSwitch();
    // Before the scene's objects go: the vehicles take their modifiers off them.
    void DeleteVehicles();

    // ---- People (VellmoorUnits.cpp) ----
    // The per-object wiring of a person of the main walk surface: shadows, then a fade controller
    // chosen by the unit's "isStatic".
    void RegisterUnitObject(Object* object, bool isStatic);
    // The frame step: the main controller, the enclosed ones in order, then both fade controllers.
    void UpdateUnits();
    // A camera switch: the scripts hear of it.
    void NotifyUnitsCameraChanged();
    // A camera switch: the people take their visibility for the new view at once.
    void JumpUnitsVisibility(Camera* camera);
    // Before the scene's objects go: fade controllers, head modifiers, controllers, walk surfaces.
    void DeleteUnits();
    // The people's hand-offs to the shadow systems; they do nothing until those systems exist.
    void AddUnitShadowVolume(GeomObject* object);
    void AddUnitDepthShadowReceiver(GeomObject* object);
    void AddUnitDepthShadowCasters(GeomObject* object);
    // Doors, band and people let go of the scene's objects (before the scene goes).
    void ReleaseSceneUsers();

    // ---- Scenes (the main scene is the shell's m_pMainScene, deleted with its resources) ----
    std::unique_ptr<Scene> m_pSkyboxScene;
    std::unique_ptr<Scene> m_pReflectionScene;

    // ---- Sky and sun (VellmoorSkybox.cpp, VellmoorSun.cpp) ----
    static constexpr const char* kSkyboxPack = "Skybox.sss";
    RenderQueue m_SkyboxParts;  // the skybox scene's "Skybox.*" parts, drawn by RenderSkybox only
    D3DXMATRIX m_SunLocalMatrix;  // the sun billboard's local matrix before "SunScale"
    std::unique_ptr<LensFlaresSystem> m_pLensFlares;  // at "Dummy_sun01"
    // Sky, sun and leaves let go of the scenes' objects.
    void ReleaseSkyAndLeaves();

    // ---- Leaves (VellmoorLeaves.cpp) ----
    struct LeavesGroup {
        std::string name;
        std::vector<GeomObject*> objects;
    };
    std::unique_ptr<LeavesManager> m_pLeavesManager;
    std::vector<LeavesGroup> m_LeavesGroups;
    std::vector<TuningControl::CScopedLink> m_LeavesTuningLinks;
    // Links the group's "Leaves.<group>." keys to the leaves.
    void RegisterLeavesTuning(Leaves* leaves, const LeavesGroup& group);
    // Far to near, between the main scene and the impostors.
    void RenderLeaves();

    // ---- Cameras ----
    VellmoorCameraControl m_CameraControl;
    CameraFovTable m_CameraFovs;
    std::vector<std::string> m_3DSoundCameras;  // names or patterns of "3DSoundCameras.txt"
    SceneCameraUpdate m_CameraUpdate;           // previous camera, parked-car interval, switched flag
    std::unique_ptr<CameraSwitchHooks> m_pCameraSwitchHooks;
    std::shared_ptr<CTrackingCamera> m_pTrackingCamera;
    Object* m_pMusicStage = nullptr;  // "Dummy_music_stage_01", the band's stage
    // The aspect ratio the cameras are set up with: the back buffer's, 4:3 until it is known.
    float CameraAspectRatio() const;

    // ---- Scene-wide values of InitScene ----
    IDirect3DTexture9* m_pBumpTexture = nullptr;
    IDirect3DCubeTexture9* m_pEnvironmentWaterfall = nullptr;
    IDirect3DCubeTexture9* m_pEnvironmentGlass = nullptr;
    Camera* m_pFogCamera = nullptr;  // the camera the fog colour was last evaluated for
    float m_FogColor[4] = {0, 0, 0, 1};
    FogController m_FogController;  // "Fog.Controller": the fog colour where the camera looks
    // Resources that the water particles and the vehicles share for the scene's life.
    std::vector<std::shared_ptr<void>> m_SharedResources;
    bool m_bNoPixelShader14 = false;

    // ---- Scene sounds: the application owns the sound objects, these lists refer to them ----
    // Distances of every scene sound and the falloff exponents, from the "Sounds." parameters.
    void ApplySoundTuning();
    // The quarters and hours by the local clock (the testing mode's virtual clock in testing mode).
    void UpdateChimes();
    // Starts the music on the first frame, then fades it and the local music with the shots.
    void UpdateMusicVolume();
    // Whether the current shot's camera exists and its whole name matches the pattern.
    bool IsSoundCamera(const std::string& pattern);
    // The theme, or the user's playlist, into the music player.
    void InitMusic();
    void LinkMusicTuning();
    // Every random draw that exists only with a sound device (where the local music starts, the
    // theme's track, the engines' pitch, horns, the band's track) comes from this sequence of its own
    // (platform::system::ScopedCrtSequence), so the testing mode films the same pictures with and
    // without a device. Seeded at the sound set-up from where the shared sequence stands there.
    std::uint32_t m_SoundRandomState = 1;
    SoundObject::QuadraticFalloffCurve m_SoundCurve{2.0f};
    SoundObject::QuadraticFalloffCurve m_MusicCurve{2.0f};
    std::vector<SoundObject*> m_CircusMusic;  // "Circus_01.ogg" at "Dummy_music_circus_01"
    std::vector<SoundObject*> m_StageMusic;   // "Funk_01.ogg", "Funk_02.ogg" at "Dummy_music_stage_01"
    std::vector<SoundObject*> m_SeashoreSounds;
    std::map<std::string, SoundObject*> m_Chimes;  // by the keys of kChimeKeys
    // Loops started once, at the first ambient update at which they exist.
    struct AmbientLoop {
        SoundObject* sound = nullptr;
        bool started = false;
    };
    AmbientLoop m_ClockGears, m_WaterfallBig, m_WaterfallSmall, m_River, m_Ambient;
    // Makes the scene sounds follow their dummies; goes with the scene.
    std::unique_ptr<CVehicleSoundSet> m_pSceneSoundAnchors;
    NamePatterns m_SoundCameraPatterns;
    // The chimes' clock; the program has one scene, so this is the process's clock tower. Its time
    // source is the scene's calendar clock (tests may set another).
    ChimeClock m_ChimeClock;
    std::function<int64_t()> m_ChimeNow;
    std::vector<TuningControl::CScopedLink> m_MusicTuningLinks;
    // Music values (registered as tuning defaults by the sound set-up).
    float m_fMusicFadeoutDistance = 10.0f;
    float m_fMusicCrossfadeLength = 0.0f;
    float m_fMusicFadeDuration = 3.0f;
    float m_fMusicMaxVolume = 100.0f;
    float m_f3DSoundMaxVolume = 100.0f;
    bool m_bMusicNotStarted = true;

    // ---- Multimaterials: the colour-ramp parameters ----
    std::unique_ptr<TuningControl> m_pColorRampTuning;

    // ---- Water ----
    bool m_bReloadWaterfall = false;
    GeomObject* m_pObjectAfterWater = nullptr;

    // ---- Waterfall (VellmoorWaterfall.cpp): the falls and their foam, drawn by the scene after the
    // water, see through two pictures of what lies behind them, redrawn every frame in view ----
    // Pictures of the objects behind the falls: their colours, and their view distance (R16F).
    std::unique_ptr<CRenderToTexture> m_pWaterfallRefraction;
    std::unique_ptr<CRenderToTexture> m_pWaterfallDepth;
    // The textures the materials were last given; a device reset makes the targets new ones.
    IDirect3DTexture9* m_pBoundWaterfallRefraction = nullptr;
    IDirect3DTexture9* m_pBoundWaterfallDepth = nullptr;
    std::vector<Material*> m_WaterfallMaterials;  // the scene's, one a waterfall
    std::vector<Material*> m_FoamMaterials;
    std::shared_ptr<Material> m_pWaterfallDepthMaterial;  // "WaterfallDepth", the depth picture's
    std::vector<GeomObject*> m_ObjectsBehindWaterfall;
    // Drawn by DrawWaterfalls, once per mesh of theirs with a waterfall or foam material; hidden
    // between frames so that the scene's own pass leaves them out.
    std::vector<GeomObject*> m_WaterfallObjects;
    std::vector<GeomObject*> m_FoamObjects;
    D3DXVECTOR3 m_WaterfallProjectionScale{0.9f, 0.85f, 1.0f};
    std::shared_ptr<CObjectList> m_pBehindWaterfallList;  // "Underwater_high.txt"
    std::vector<TuningControl::CScopedLink> m_WaterfallLinks;
    // Frame step before the scene: the two pictures (skipped while no fall or foam is in view),
    // then the materials follow re-created textures.
    void RenderWaterfallTextures();
    // Frame step after the water surface.
    void DrawWaterfalls();
    bool IsAnyWaterfallInView();
    void RebindWaterfallTextures();
    // Before the scene goes: lists, targets, the depth material and its links.
    void DeleteWaterfall();

    // ---- Spray (VellmoorWaterParticles.cpp): the boats' wakes, then the curtains, in set-up order ----
    std::vector<std::shared_ptr<CWaterParticleSystem>> m_WaterParticleSystems;
    IDirect3DTexture9* m_pWaterParticleTexture = nullptr;  // "WaterParticle.tga", loaded once
    bool m_bWaterParticleTextureMissing = false;
    IDirect3DTexture9* WaterParticleTexture();
    // Threading on, texture, quality, tuning, 50 s of pre-run; then drawn every frame.
    void AddWaterParticleSystem(const std::shared_ptr<CWaterParticleSystem>& system);
    // One wake per "Boat_emitter_<n>", from the vehicles' set-up.
    void InitBoatSpray();
    void UpdateWaterParticles();
    // Joins the update threads; before the boats' dummies and the scene go.
    void DeleteWaterParticles();

    // ---- Halos, glass, clocks: lists drawn after the scene, sorted by (order, distance) ----
    RenderQueue m_GlassList;
    RenderQueue m_HaloRenderers;
    RenderQueue m_DrawnHaloRenderers;  // the frame's drawn part of m_HaloRenderers, kept to reuse its memory
    struct ClockHand {
        D3DXMATRIX restMatrix;
        Object* hand = nullptr;
    };
    std::vector<ClockHand> m_HourHands;
    std::vector<ClockHand> m_MinuteHands;
    std::map<std::string, std::set<Material*>> m_EnvSpecMaterials;  // by name prefix
    environment::InstancedHalos m_InstancedHalos;
    environment::HaloGroups m_HaloGroups;  // "CarLights", "TrafficLights"

    // ---- Far cards and merged plants ----
    environment::InstancedImpostors m_AboveWaterImpostors;  // drawn only in the water's reflection
    environment::InstancedImpostors m_Impostors;
    ObjectGroup m_ObjectGroups;

    // ---- Turning things: in name order; the horses in two groups ----
    std::vector<environment::RotationRecord> m_Rotations;
    environment::CarouselHorses m_CarouselHorses;

    // ---- Shadows ----
    bool m_bDepthShadows = true;
    // Cars and the train darken in tunnels, people indoors; they go with the scene.
    std::unique_ptr<CShadowVolumeController> m_pCarShadowVolumes;
    std::unique_ptr<CShadowVolumeController> m_pTrainShadowVolumes;
    std::unique_ptr<CShadowVolumeController> m_pUnitShadowVolumes;
    void UpdateShadowVolumes();
    // Depth shadows (both null without "Camera_shadow"): the object groups' materials receive the
    // moving casters' shadows, and the groups draw their depth into the units' static texture.
    std::unique_ptr<ProjectionDepthShadows> m_pUnitsDepthShadows;
    std::unique_ptr<ProjectionDepthShadows> m_pLandscapeDepthShadows;
    // Each instance's shadow box keys, kept beside it (units, landscape).
    std::unique_ptr<DepthShadowBox> m_pUnitsShadowBox;
    std::unique_ptr<DepthShadowBox> m_pLandscapeShadowBox;
    Camera* m_pShadowCamera = nullptr;
    std::vector<TuningControl::CScopedLink> m_DepthShadowLinks;
    void AddDepthShadowGroupReceiver(Material* material);
    // A vehicle's object: a moving caster of both instances (once, whatever a list added already)
    // and, when it receives, a receiver of the units'.
    void AddVehicleDepthShadows(GeomObject* object, bool receives);
    void AddDepthShadowStaticCallback(ProjectionDepthShadows::StaticDepthCallback callback);
    // Takes the objects the pattern matches, with their descendants, out of the depth shadows'
    // caster lists: for set-ups that replace objects by batches and delete them.
    void ForgetDepthShadowCasters(const std::string& pattern);
    void DeleteDepthShadows();

    // ---- Road traffic ----
    std::unique_ptr<CarSystem> m_pCarSystem;
    std::unique_ptr<CarSoundSet> m_pCarSounds;
    std::set<Material*> m_CarGlassMaterials;
    std::vector<TuningControl::CScopedLink> m_CarTuningLinks;  // blob shadows' depth bias
    // Drawn before the scene:
    std::vector<GeomObject*> m_ObjectsBeforeScene;
    RenderQueue m_RenderersBeforeScene;
    GeomObject* m_pSunObject = nullptr;

    // ---- Vehicles and the train ----
    std::vector<std::shared_ptr<CVehicleGroup>> m_VehicleGroups;
    std::shared_ptr<CTrain> m_pTrain;
    std::unique_ptr<CStaticVehicleGroup> m_pYachts;
    std::unique_ptr<CStaticVehicleGroup> m_pHelicopter;
    std::unique_ptr<CStaticVehicleGroup> m_pBalloons;
    // Their sounds (the application's objects), the voices and anchors over them, and the lists the
    // sound-distance links reach; all go with the vehicles.
    std::unique_ptr<CVehicleSoundSet> m_pVehicleSounds;
    std::vector<SoundObject*> m_LinerSounds, m_BoatSounds, m_PlaneSounds, m_TrainSounds, m_TrainHornSounds;
    std::vector<TuningControl::CScopedLink> m_VehicleSoundLinks;
    // Vehicles and moored yachts the water reflects, for the water's reflection once it is built.
    std::vector<GeomObject*> m_WaterReflectedObjects;
    GeomObject* m_pRailway = nullptr;  // "Railway_01"

    // ---- People ----
    std::unique_ptr<UnitController> m_pUnitController;                   // "Unit_walk_01"
    std::vector<std::unique_ptr<UnitController>> m_EnclosedUnitControllers;  // in order of creation
    std::unique_ptr<StaticVisibilityController> m_pUnitsVisibility =  // "Units.VisibilityController"
        std::make_unique<StaticVisibilityController>();
    std::unique_ptr<StaticVisibilityController> m_pStaticUnitsVisibility =  // "Units.StaticVisibilityController"
        std::make_unique<StaticVisibilityController>();
    struct HeadModifier {
        Object* head = nullptr;
        std::unique_ptr<CameraAwareTargetedHeadRotationModifier> modifier;
    };
    std::vector<HeadModifier> m_HeadModifiers;
    // Walk surfaces taken out of the scene (they are navigation meshes, not drawn); the controllers
    // keep pointing at them, so they go after the controllers.
    std::vector<std::unique_ptr<GeomObject>> m_UnregisteredWalkSurfaces;
    std::vector<TuningControl::CScopedLink> m_UnitTuningLinks;

    // ---- Doors and the car park's barrier (they read the people's lists: they go first) ----
    std::vector<std::unique_ptr<AutomaticDoors>> m_Doors;

    // ---- Band ----
    CStageBand m_Band;  // plays m_StageMusic of the scene sounds

    // ---- Harbour water (VellmoorWater.cpp) ----
    bool m_bWaterHighQuality = true;  // the water switch: Hi when on, Low when off
    std::unique_ptr<ShallowWater> m_pWater;
    std::unique_ptr<GeomObject> m_pWaterObject;         // "Water_01", out of the scene: the water draws it
    std::unique_ptr<GeomObject> m_pWaterSpecularLayer;  // "Water_01_spec", the object drawn after the water
    std::unique_ptr<CObjectList> m_pUnderwaterList;
    std::unique_ptr<CObjectList> m_pAbovewaterList;
    std::unique_ptr<FarObject> m_pReflectionSky;  // "Reflection_Skybox01" of the reflection scene
    size_t m_WaterReflectedJoined = 0;            // of m_WaterReflectedObjects
    // The depth shadows' receiver clone of the water, drawn after it (with the depth shadows only).
    void InitWaterSpecularLayer();
    // The vehicles and yachts not yet reflected join the reflection (after the water and the yachts).
    void JoinWaterReflection();
    // The reflection scene in the water's reflection: its sky as a far object, the rest as they are.
    void JoinWaterReflectionScene();
    // Drawn into the reflection after its own list: halo billboards, instanced halos, impostors.
    void RenderWaterReflectionExtras();
    void RenderWaterTextures();
    void RenderWater();
    // Before the vehicles and the scene go.
    void DeleteWater();

    // ---- Frame values captured on the first RenderScene ----
    bool m_bFrameValuesRead = false;
    float m_fMipMapLodBias = 0.0f;
    D3DCOLOR m_dwAmbient = 0;
    FogSettings m_Fog;

private:
    void ReadFrameValues();
    void RenderSortedList(RenderQueue& list);

    std::vector<TuningControl::CScopedLink> m_TuningLinks;
};
