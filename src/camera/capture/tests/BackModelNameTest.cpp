// The back, body and serial-number tables, the body-name parser and the bodies a back
// accepts without a connected back.
#include <gtest/gtest.h>

#include <string>

#include "camera/capture/BodyAllowed.h"
#include "devices/BackModelName.h"

namespace {

TEST(BackModelNameTest, ModelNamesTakeTheSensorSuffixes) {
    struct Case {
        int model;
        int sensor;
        const char* name;
    };
    const Case cases[] = {
        {22, 9, "Torvenmark Q3D II-39"}, {27, 9, "Torvenmark Q3D II-39MS"}, {27, 0, "Torvenmark Q3D IIMS"},
        {11, 6, "Calvex 16C"},           {12, 6, "Calvex 64C"},             {6, 6, "Gantrel 40-22"},
        {24, 8, "Torvenmark PB64-31"},   {14, 0, "Merrowin"},               {10, 0, "Unknown"},
        {0, 9, "Unknown-39"},            {28, 0, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBackModelName(c.model, c.sensor), c.name) << c.model << "/" << c.sensor;
}

TEST(BackModelNameTest, BackIdsAreBoundedByTheCallersBuffer) {
    char buffer[16];
    EXPECT_EQ(FormatBackId(1234, 21, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "DC00001234");
    EXPECT_EQ(FormatBackId(7, 27), "DM00000007");
    EXPECT_EQ(FormatBackId(1234, 3), "KZ00001234");
    EXPECT_EQ(FormatBackId(5, 22), "DD00000005");
    EXPECT_EQ(FormatBackId(5, 23), "KV00000005");
    EXPECT_EQ(FormatBackId(5, 26), "KV00000005");
    EXPECT_EQ(FormatBackId(5, 28), "KZ00000005");

    // A short buffer keeps what fits, terminated; the guard byte behind it stays.
    char small[6] = {'x', 'x', 'x', 'x', 'x', '!'};
    EXPECT_EQ(FormatBackId(1234, 21, small, 5), 4u);
    EXPECT_STREQ(small, "DC00");
    EXPECT_EQ(small[5], '!');
    EXPECT_EQ(FormatBackId(1234, 21, small, 0), 0u);
    EXPECT_EQ(FormatBackId(1234, 21, nullptr, 8), 0u);
}

TEST(BackModelNameTest, BodyNames) {
    EXPECT_EQ(GetCameraBodyName(136), "Unknown");
    EXPECT_EQ(GetCameraBodyName(99), "Unknown");
    EXPECT_EQ(GetCameraBodyName(120), "Torvenmark Winder KW");
    EXPECT_EQ(GetCameraBodyName(255), "Generic");
    EXPECT_EQ(GetCameraBodyName(250), "Black Box");
    EXPECT_EQ(GetCameraBodyName(253), "LV Special");
}

TEST(BackModelNameTest, BodyTextsKeepBlankRunsInTheModelText) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"Torvenmark q2d", 138},
        {" \tTorvenmark    Winder KW", 120},
        {"Torvenmark Winder\tKW", 120},
        {"Torvenmark Winder  KW", 99},
        {"Torvenmark KLX ", 99},
        {"torvenmark Q4", 99},
        {"Torvenmark T20 (mod)", 139},
        {"Fuji GX680 I & II", 110},
        {"Rollei 6008 AF", 123},
        {"Horseman DigiFlex", 122},
        {"Pinhole", 126},
        {"Generic camera", 127},
        {"Unknown Q2D", 99},
        {"Other camera", 99},
        {"Black box", 250},
        {"Black", 99},
        {"", 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCameraBodyName(c.text), c.code) << '"' << c.text << '"';
}

TEST(BackModelNameTest, BodyWordsOverSixtyThreeCharactersNameNoBody) {
    EXPECT_EQ(ParseCameraBodyName("Generic " + std::string(63, 'x')), 127);
    EXPECT_EQ(ParseCameraBodyName("Generic " + std::string(64, 'x')), 99);
    EXPECT_EQ(ParseCameraBodyName("Pinhole" + std::string(57, 'X')), 99);
    EXPECT_EQ(ParseCameraBodyName(std::string(200, 'P') + " Q2D"), 99);
}

TEST(BackModelNameTest, WithoutABackTheClassicBodiesAreAllowed) {
    struct Case {
        int code;
        bool allowed;
    };
    const Case cases[] = {{122, true}, {127, true}, {250, true}, {255, true}, {1, true},
                          {0, false},  {123, false}, {128, false}, {249, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsBodyAllowed(false, nullptr, c.code), c.allowed) << c.code;
        EXPECT_EQ(IsBodyAllowed(true, nullptr, c.code), c.allowed) << c.code;
    }
}

} // namespace
