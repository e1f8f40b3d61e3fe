#include <gtest/gtest.h>

#include "qdfontgl.h"
#include "qdlogcapture.h"
#include "qdskinimageprovider.h"
#include "qduifixture.h"
#include "qdview.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

namespace
{
class QDSkinImageProviderTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
        // Other tests of the program may have installed their own images.
        QDRender2D::createInstance(QDSkinImageProvider::getInstance());
    }
};

// Draws one image stretched over its whole rectangle.
class ImageView : public QDView
{
public:
    ImageView(const QDRectBase<int>& rect, QDUIImage* image) : QDView(makeParams(rect)), mImage(image) {}
    void draw() override { mImage->draw(0, 0, getWidth(), getHeight(), QDColor4(1.f, 1.f, 1.f, 1.f)); }

private:
    static Params makeParams(const QDRectBase<int>& rect)
    {
        Params p;
        p.name = "image";
        p.rect = rect;
        return p;
    }
    QDUIImage* mImage;
};

struct ImageBlock : public QDInitParam::Block<ImageBlock>
{
    Optional<QDUIImage*> image{"image"};
};

ImageBlock readBlock(const std::string& xml, const ImageBlock& start = ImageBlock())
{
    QDXMLNodePtr node;
    EXPECT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr));
    ImageBlock block = start;
    QDXUIParser().readXUI(node, block, "test.xml");
    return block;
}
} // namespace

TEST_F(QDSkinImageProviderTest, DeclaredImagesLoadOnceWithTheirStretchableCentre)
{
    QDPointer<QDUIImage> image = QDRender2D::getUIImage("PushButton_Off");
    ASSERT_TRUE(image.notNull());
    EXPECT_EQ(image, QDRender2D::getUIImage("PushButton_Off"));
    EXPECT_EQ(32, image->getWidth());
    EXPECT_EQ(20, image->getHeight());
    // Declared in pixels (6, 14, 26, 6) of a 32 by 20 image.
    const QDRectf& scale = image->getScaleRegion();
    EXPECT_FLOAT_EQ(6.f / 32.f, scale.mLeft);
    EXPECT_FLOAT_EQ(14.f / 20.f, scale.mTop);
    EXPECT_FLOAT_EQ(26.f / 32.f, scale.mRight);
    EXPECT_FLOAT_EQ(6.f / 20.f, scale.mBottom);

    // Not declared stretchable: the whole image scales.
    QDPointer<QDUIImage> plain = QDRender2D::getUIImage("Checkbox_Off");
    ASSERT_TRUE(plain.notNull());
    EXPECT_FLOAT_EQ(1.f, plain->getScaleRegion().mTop);
    EXPECT_FLOAT_EQ(0.f, plain->getScaleRegion().mLeft);
}

TEST_F(QDSkinImageProviderTest, MissingAndEscapingNamesGiveNoImageAndWarnOnce)
{
    // A name no other test has asked for: the provider remembers missing
    // names for the whole program, and cached images cannot be dropped
    // while views of other tests may still point at them.
    const std::string name = "No_Such_Image_" + QDUUID::generateNewID().asString();
    qdtest::LogCapture log;
    EXPECT_TRUE(QDRender2D::getUIImage("").isNull());
    EXPECT_TRUE(QDRender2D::getUIImage(name).isNull());
    EXPECT_TRUE(QDRender2D::getUIImage(name).isNull());
    EXPECT_TRUE(QDRender2D::getUIImage("../colors.xml").isNull());
    EXPECT_TRUE(QDRender2D::getUIImageByID(QDUUID::generateNewID()).isNull());
    int missing = 0;
    for (const std::string& message : log.messages())
    {
        missing += message.find("No file for UI image " + name) != std::string::npos;
    }
    EXPECT_EQ(1, missing);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Refusing UI image file outside the skin: ../colors.xml"));
}

TEST_F(QDSkinImageProviderTest, ImageDrawsTheFilesPixelsRightWayUp)
{
    // The check mark of "Checkbox_On" is blue and sits in the lower middle
    // of the box; its top rows are the box's light fill.
    QDPointer<QDUIImage> image = QDRender2D::getUIImage("Checkbox_On");
    ASSERT_TRUE(image.notNull());
    root()->addChild(new ImageView(QDRectBase<int>(10, 74, 74, 10), image.get()));
    // 32 by 20 pixels in a 32 by 32 texture: drawn at its own size, only the
    // file's pixels show, light at the top and dark at the bottom.
    QDPointer<QDUIImage> button = QDRender2D::getUIImage("PushButton_Selected");
    ASSERT_TRUE(button.notNull());
    root()->addChild(new ImageView(QDRectBase<int>(100, 120, 132, 100), button.get()));
    drawOneFrame();
    EXPECT_TRUE(qdtest::nearColor(pixel(116, 117), qdtest::rgba(142, 178, 231, 255), 12))
        << std::hex << pixel(116, 117);
    EXPECT_TRUE(qdtest::nearColor(pixel(116, 103), qdtest::rgba(79, 127, 203, 255), 12))
        << std::hex << pixel(116, 103);
    savePicture("qdui_skin_image_checkbox");
    // Drawn 4 times its size: the file's pixel (6, 11) counted from the top
    // left is on the tick, (7, 2) is the fill near the top.
    const std::uint32_t tick = pixel(10 + 6 * 4 + 2, 74 - 11 * 4 - 2);
    const std::uint32_t fill = pixel(10 + 7 * 4 + 2, 74 - 2 * 4 - 2);
    EXPECT_TRUE(qdtest::nearColor(tick, qdtest::rgba(70, 120, 200, 255), 40)) << std::hex << tick;
    EXPECT_TRUE(qdtest::nearColor(fill, qdtest::rgba(250, 250, 252, 255), 12)) << std::hex << fill;
}

TEST_F(QDSkinImageProviderTest, ImageParameterNamesAnImageOrNone)
{
    ImageBlock named = readBlock("<widget image=\"Resize_Corner\"/>");
    ASSERT_NE(nullptr, named.image());
    EXPECT_EQ("Resize_Corner", named.image()->getName());

    // An unknown name keeps the value the block had.
    ImageBlock kept = readBlock("<widget image=\"No_Such_Image\"/>", named);
    EXPECT_EQ(named.image(), kept.image());

    ImageBlock none = readBlock("<widget image=\"none\"/>", named);
    EXPECT_EQ(nullptr, none.image());

    // Written back as its name, or "none".
    QDUIImageParamValue value(named.image());
    EXPECT_EQ("Resize_Corner", value.name());
    QDUIImageParamValue empty(nullptr);
    EXPECT_EQ("none", empty.name());
    EXPECT_FALSE(QDInitParam::ParamCompare<QDUIImage*>::equals(nullptr, nullptr));
    EXPECT_TRUE(QDInitParam::ParamCompare<QDUIImage*>::equals(named.image(), named.image()));
}
