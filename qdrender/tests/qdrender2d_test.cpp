// The font header comes first so that this file fails to build when the
// header stops bringing in what its inline users need.
#include "qdfontgl.h"

#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertestsupport.h"

#include <gtest/gtest.h>

#include <vector>

using qdtest::rgba;

TEST(QDRender2DTest, ImageLookupsWithoutProviderGiveNull)
{
    // The provider is reset first so that the result does not hang on one set elsewhere in the
    // program. An unknown provider, an empty name and a default id must all end in a null image,
    // not in a crash.
    QDRender2D::resetProvider();
    EXPECT_TRUE(QDRender2D::getUIImage("checkbox_off.png").isNull());
    EXPECT_TRUE(QDRender2D::getUIImage("").isNull());
    EXPECT_TRUE(QDRender2D::getUIImageByID(QDUUID()).isNull());
}

using QDRender2DDrawTest = QDRenderGLTest;

TEST_F(QDRender2DDrawTest, ArcsAndWashersCoverTheirSectors)
{
    const float quarter = 1.5707963f;
    gGL.color4ub(255, 0, 0, 255);
    // A pie over the first quadrant, and one from -90 degrees to 0 given
    // with its end below its start.
    gl_arc_2d(60.f, 60.f, 30.f, 16, true, 0.f, quarter);
    // Three quarters to 0 has its end below its start and must still sweep the single quadrant
    // right of and below the centre: (170, 50) is red while (150, 50) and (170, 70) stay empty.
    gl_arc_2d(160.f, 60.f, 30.f, 16, true, 3.f * quarter, 0.f);
    const QDColor4 green(0.f, 1.f, 0.f, 1.f);
    // Washers are drawn about the origin, so the translation places their centre. Without the pop
    // the second translation would add to this one.
    gGL.pushUIMatrix();
    gGL.translateUI(60.f, 160.f, 0.f);
    // The ring covers distances 15 to 30 from its centre. Samples at 22 fall inside it, those at 0
    // and 35 outside.
    gl_washer_2d(30.f, 15.f, 32, green, green);
    gGL.popUIMatrix();
    gGL.pushUIMatrix();
    gGL.translateUI(160.f, 160.f, 0.f);
    // Only the first quadrant is filled. The offset (16, 16) is about 22.6 from the centre and so
    // in the ring, while (1, 1) lies in the hole.
    gl_washer_segment_2d(30.f, 15.f, 0.f, quarter, 8, green, green);
    gGL.popUIMatrix();
    gGL.flush();
    savePicture("qdrender_arcs_and_washers");

    const std::uint32_t red = rgba(255, 0, 0, 255);
    const std::uint32_t greenPixel = rgba(0, 255, 0, 255);
    const std::uint32_t none = rgba(0, 0, 0, 0);
    struct Case
    {
        int x, y;
        std::uint32_t colour;
    } cases[] = {
        {70, 70, red},
        {50, 70, none},
        {70, 50, none},
        {60 + 28, 61, red},
        {61, 60 + 28, red},
        {170, 50, red},
        {170, 70, none},
        {150, 50, none},
        {60 + 22, 160, greenPixel},
        {60, 160, none},
        {60 - 22, 160, greenPixel},
        {60, 160 + 35, none},
        {60, 160 - 22, greenPixel},
        {160 + 16, 160 + 16, greenPixel},
        {160 - 16, 160 + 16, none},
        {160 + 16, 160 - 16, none},
        {161, 161, none},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
    }
}

TEST_F(QDRender2DDrawTest, SegmentedBarFragmentsKeepTheirBorders)
{
    // Texture columns: border red, middle green, border blue.
    std::vector<std::uint8_t> texels(64 * 32 * 4);
    // The 64 columns split into 8, 48 and 8, which matches the border width of 8 passed to the
    // draw calls below.
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            std::uint8_t* t = &texels[std::size_t(y * 64 + x) * 4];
            t[0] = x < 8 ? 255 : 0;
            t[1] = x >= 8 && x < 56 ? 255 : 0;
            t[2] = x >= 56 ? 255 : 0;
            t[3] = 255;
        }
    }
    const unsigned texture = makeTexture(64, 32, texels.data());
    gGL.getTexUnit(0)->bindManual(QDTexUnit::TT_TEXTURE, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gGL.color4ub(255, 255, 255, 255);
    // The whole bar, then fragments: inside the left border, from the middle
    // on, and from the middle into half of the right border.
    gl_segmented_rect_2d_fragment_tex(QDRect(10, 74, 210, 10), 64, 32, 8, 0.f, 1.f, 15);
    // The bar is 200 pixels wide, so 0.01 to 0.03 covers offsets 2 to 6, all within the 8 pixel
    // left border. Offset 4 is red, and 1 and 7 stay empty.
    gl_segmented_rect_2d_fragment_tex(QDRect(10, 154, 210, 90), 64, 32, 8, 0.01f, 0.03f, 15);
    // Here 0.5 to 0.98 covers offsets 100 to 196: green up to 192, then 4 of the 8 blue border
    // pixels. Offset 194 is blue and 198 is empty.
    gl_segmented_rect_2d_fragment_tex(QDRect(10, 234, 210, 170), 64, 32, 8, 0.5f, 0.98f, 15);
    // Draws the queued bars while their texture is still bound to unit 0.
    gGL.flush();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    savePicture("qdrender_segmented_bar");

    const std::uint32_t red = rgba(255, 0, 0, 255);
    const std::uint32_t green = rgba(0, 255, 0, 255);
    const std::uint32_t blue = rgba(0, 0, 255, 255);
    const std::uint32_t none = rgba(0, 0, 0, 0);
    struct Case
    {
        int x, y;
        std::uint32_t colour;
    } cases[] = {
        {10 + 4, 40, red},     {10 + 9, 40, green},   {10 + 100, 12, green},  {10 + 190, 72, green},
        {10 + 196, 40, blue},  {10 + 1, 120, none},   {10 + 4, 120, red},     {10 + 7, 120, none},
        {10 + 50, 120, none},  {10 + 98, 200, none},  {10 + 102, 200, green}, {10 + 190, 200, green},
        {10 + 194, 200, blue}, {10 + 198, 200, none},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
    }
    GLuint name = texture;
    glDeleteTextures(1, &name);
}
