#pragma once
// What each camera group films: its subject, by the main-pack objects whose bounds make it (a
// whole-name regular expression over root objects) or, for a stretch of land without objects of its
// own, by a box. Header only: the renderer's city run measures its pictures against the same table.

namespace CityGen {

struct CameraSubject {
    int group;
    const char* name;
    const char* objects;  // empty: the box below
    float low[3], high[3];
};

inline constexpr CameraSubject kCameraSubjects[16] = {
    {1, "the town and its hills", "", {-260, -40, 12}, {40, 250, 40}},
    {2, "the harbour", "Harbour_01|Pier_01|Flags_pole_01", {}, {}},
    {3, "the town centre", "Clock_tower_01|Square_01|Store_0[12]|Barbershop_01", {}, {}},
    {4, "the beach", "Beach_umbrella_0[1-6]|Abovewater_rocks_01", {}, {}},
    {5, "the railway tunnel", "Tunnel_01", {}, {}},
    {6, "the circus", "Circus_tent_01|Ticketbooth_01|Flags_circus_pole_01", {}, {}},
    {7, "the stage and band", "Stage_01", {}, {}},
    {8, "the lighthouse and its rocks", "Lighthouse_01|Lighthouse_lamp_01|Lighthouse_rocks_01|Abovewater_rocks_01", {}, {}},
    {9, "the hills over the town", "", {-430, 60, 12}, {-320, 300, 50}},
    {10, "the streets and crossings", "", {-15, 75, 12.5f}, {35, 125, 16}},
    {11, "the heliport", "Heliport_01|Heliport_glass_01", {}, {}},
    {12, "the carousel", "Carousel_01|Carousel_rotation_01_export", {}, {}},
    {13, "the station", "Railwaystation_01|Railwaystation_platform_01", {}, {}},
    {14, "the pier", "Pier_01", {}, {}},
    {15, "the ferris wheel", "Ferris_wheel_01|Ferris_wheel_rotation_01", {}, {}},
    {16, "the waterfall", "Waterfall_rocks_01|Waterfall_01|Underwater_high_01|Waterfall_foam_01", {}, {}},
};

}  // namespace CityGen
