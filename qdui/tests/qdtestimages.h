#ifndef QD_QDTESTIMAGES_H
#define QD_QDTESTIMAGES_H

#include <cstdint>
#include <map>
#include <string>

#include "qdfontgl.h"
#include "qdgltexture.h"
#include "qdimage.h"
#include "qdskinimageprovider.h"
#include "qduifixture.h"
#include "qduiimage.h"
#include "qduuid.h"

namespace qdtest
{

// UI images for control tests: a name starting with Red, Green, Blue or Yellow
// gives an 8 x 8 image of that colour, made on first request and kept for the
// whole run; other names are the skin's. Tests that install it uninstall it
// when they end.
class SolidImageProvider : public QDImageProviderInterface
{
public:
    static SolidImageProvider& install()
    {
        static SolidImageProvider* sProvider = nullptr;
        if (!sProvider)
        {
            sProvider = new SolidImageProvider();
        }
        QDRender2D::createInstance(sProvider);
        return *sProvider;
    }

    // Gives 2D drawing the skin's images back.
    static void uninstall() { QDRender2D::createInstance(QDSkinImageProvider::getInstance()); }

    static bool hasColorPrefix(const std::string& name)
    {
        for (const char* prefix : {"Red", "Green", "Blue", "Yellow"})
        {
            if (name.rfind(prefix, 0) == 0)
            {
                return true;
            }
        }
        return false;
    }

    struct RGB
    {
        std::uint8_t r, g, b;
    };
    // Images whose name starts with one of these colour names are drawn in
    // it; any other name is grey.
    static RGB colorOf(const std::string& name)
    {
        static const std::map<std::string, RGB> sColors = {
            {"Red", {255, 0, 0}}, {"Green", {0, 255, 0}}, {"Blue", {0, 0, 255}}, {"Yellow", {255, 255, 0}}};
        for (const auto& [prefix, rgb] : sColors)
        {
            if (name.rfind(prefix, 0) == 0)
            {
                return rgb;
            }
        }
        return {128, 128, 128};
    }

    // Named images of another size: "<name>" -> width, height.
    void setSize(const std::string& name, std::int32_t width, std::int32_t height)
    {
        mSizes[name] = {width, height};
    }

    QDPointer<QDUIImage> getUIImage(const std::string& name, std::int32_t priority) override
    {
        // Other names are the skin's, so that widget defaults resolve to the
        // same images whichever provider is current.
        if (!hasColorPrefix(name))
        {
            return QDSkinImageProvider::getInstance()->getUIImage(name, priority);
        }
        auto found = mImages.find(name);
        if (found != mImages.end())
        {
            return found->second;
        }
        std::int32_t width = 8;
        std::int32_t height = 8;
        if (auto size = mSizes.find(name); size != mSizes.end())
        {
            width = size->second.first;
            height = size->second.second;
        }
        QDPointer<QDImageRaw> raw = new QDImageRaw(width, height, 4);
        const RGB rgb = colorOf(name);
        std::uint8_t* data = raw->getData();
        for (std::int32_t i = 0; i < width * height; ++i)
        {
            data[i * 4 + 0] = rgb.r;
            data[i * 4 + 1] = rgb.g;
            data[i * 4 + 2] = rgb.b;
            data[i * 4 + 3] = 255;
        }
        QDPointer<QDUIImage> image = new QDUIImage(name, new QDGLTexture(raw.get(), false));
        mImages[name] = image;
        return image;
    }
    QDPointer<QDUIImage> getUIImageByID(const QDUUID& id, std::int32_t priority) override
    {
        return getUIImage(id.asString(), priority);
    }
    void cleanUp() override {}

private:
    std::map<std::string, QDPointer<QDUIImage>> mImages;
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> mSizes;
};

// A UI test with the UI root made and the solid images installed for each test.
class SolidImageUITest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        UIRoot::ensure();
        SolidImageProvider::install();
    }

    void TearDown() override
    {
        SolidImageProvider::uninstall();
        UIFixture::TearDown();
    }
};

} // namespace qdtest

#endif
