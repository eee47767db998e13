# Every file citygen writes. The packs are checked with packinfo; "vellmoor.sss" lies beside the
# renderer, every other file becomes a resource (type RCDATA, named as the file).
set(VELLMOOR_CITY_PACKS
  vellmoor.sss Cameras.SSS Vehicles.SSS Vehicles_add.SSS Imposters.SSS Skybox.sss Units.SSS)
set(VELLMOOR_CITY_FILES
  Bump.dds EnvironmentWaterfall.dds EnvironmentGlass.dds Sun_halo01.dds WaterParticle.tga
  SmokeParticle.tga Light_halo01.png
  CameraGroups.txt 3DSoundCameras.txt)
