# Every file citygen writes. The packs are checked with packinfo; "vellmoor.sss" lies beside the
# renderer, every other file becomes a resource (type RCDATA, named as the file).
set(VELLMOOR_CITY_PACKS
  vellmoor.sss Cameras.SSS Vehicles.SSS Vehicles_add.SSS Imposters.SSS Skybox.sss Units.SSS)
set(VELLMOOR_CITY_FILES
  Bump.dds EnvironmentWaterfall.dds EnvironmentGlass.dds Sun_halo01.dds WaterParticle.tga
  SmokeParticle.tga Light_halo01.png
  CameraGroups.txt 3DSoundCameras.txt alphablend_enable.txt blendadd_enable.txt custom_fog.txt
  fog_disable.txt Leaves.txt ColorRamp.txt Shadows_ToUnits_Casters.txt Shadows_FromUnits_Receivers.txt
  Shadows_ToUnits_Receivers.txt Shadows_FromUnits_Casters.txt Underwater_high.txt UnderwaterObjects.txt
  AbovewaterObjects.txt
  carengine01_mono.ogg carengine02_mono.ogg carengine03_mono.ogg carengine04_mono.ogg carengine05_mono.ogg
  carengine06_mono.ogg carengine07_mono.ogg carbeep01_mono.ogg carbeep02_mono.ogg carbeep03_mono.ogg
  carbeep04_mono.ogg Ship_Liner_01.ogg Motorboat_01.ogg plane.ogg chuh_chuh.ogg wheels_rails_3.ogg
  Steam_Train_Idle_01.ogg steam_1.ogg steam_2.ogg first_quarter.ogg second_quarter_f.ogg third_quarter_f.ogg
  hour_f.ogg timebell_v2_f.ogg clocktowergears_mono.ogg Waterfall_short_01.ogg Waterfall01.ogg
  river_flow_mono.ogg seashore_mono.ogg ambient_short_01_mono.ogg Circus_01.ogg Funk_01.ogg Funk_02.ogg
  Vellmoor.ogg)
# The walk surfaces, written from "Units.SSS" by tools/walksurfaces after citygen; resources too.
set(VELLMOOR_WALK_SURFACE_FILES
  Unit_walk_01.bin Unit_walk_park_01.bin Unit_walk_helipad_01.bin Unit_walk_station_01.bin
  Unit_walk_station_02.bin Unit_walk_station_03.bin Unit_walk_station_04.bin Unit_walk_station_05.bin
  Unit_walk_station_06.bin)
