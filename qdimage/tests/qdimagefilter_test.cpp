/*
 * Checks the filter interpreter, from script file to changed pixels. A test composes commands as
 * XML text, writes them to a file, builds a filter from it and runs it on a small RGB image, which
 * is changed in place. Results that can be computed exactly are compared byte for byte; where
 * rounding may differ, a tolerance of one or two is allowed. The stencil shapes are also queried
 * directly, after a first run has given the filter an image to work with.
 */
#include "qdimagefilter.h"

#include "qdcolor3.h"
#include "qdlogcapture.h"
#include "qdmatrix3.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

class QDImageFilterTest : public qdtest::TempHomeFileTest
{
protected:
    // A script file of the given commands, each an XML array element list.
    std::string script(const std::string& commands)
    {
        // The same file is overwritten by each call, so a filter has to be built from it before
        // the next script is written.
        writeFile("filter.xml", "<qdsd><array>" + commands + "</array></qdsd>");
        return path("filter.xml");
    }

    // The vector must hold width * height * 3 bytes, since its length sets the amount copied.
    static QDPointer<QDImageRaw> image(std::uint16_t width, std::uint16_t height, const Bytes& rgb)
    {
        QDPointer<QDImageRaw> raw = new QDImageRaw(width, height, 3);
        std::memcpy(raw->getData(), rgb.data(), rgb.size());
        return raw;
    }

    static Bytes bytes(const QDImageRaw* raw)
    {
        return Bytes(raw->getData(), raw->getData() + raw->getDataSize());
    }

    // Filters raw itself and returns a copy of the result. A second run on the same image starts
    // from the output of the first, which is why tests make a new image once one has been altered.
    Bytes run(const std::string& commands, const QDPointer<QDImageRaw>& raw)
    {
        QDImageFilter filter(script(commands));
        filter.executeFilter(raw);
        return bytes(raw.get());
    }

    // Words are placed before numbers in the element, whatever the order of the arguments here:
    // stencil expects its shape and mode first. Numbers stay text, so they reach the parser
    // exactly as written.
    static std::string command(const std::string& name, const std::vector<std::string>& reals = {},
                               const std::vector<std::string>& words = {})
    {
        std::string out = "<array><string>" + name + "</string>";
        for (const std::string& w : words)
        {
            out += "<string>" + w + "</string>";
        }
        for (const std::string& r : reals)
        {
            out += "<real>" + r + "</real>";
        }
        return out + "</array>";
    }
};

// Four pixels that include both ends of the range, 0 and 255, and one neutral grey. They serve as
// 2x2 or 4x1 images.
const Bytes sPixels{10, 20, 30, 200, 100, 50, 0, 255, 128, 77, 77, 77};

TEST_F(QDImageFilterTest, EmptyMissingAndUnknown)
{
    QDPointer<QDImageRaw> raw = image(2, 2, sPixels);
    EXPECT_EQ(sPixels, run("", raw));
    QDImageFilter missing(path("nothing.xml"));
    missing.executeFilter(raw);
    EXPECT_EQ(sPixels, bytes(raw.get()));

    qdtest::LogCapture log;
    const Bytes swapped{30, 20, 10, 50, 100, 200, 128, 255, 0, 77, 77, 77};
    // As a 3x3 matrix this exchanges red and blue, so applying it twice restores the image.
    const std::string swap = command("colortransform", {"0", "0", "1", "0", "1", "0", "1", "0", "0"});
    // Both swaps must run around the unknown command. Stopping at it would leave the image swapped
    // once.
    EXPECT_EQ(sPixels, run(swap + command("frobnicate") + swap, raw));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Filter unknown, cannot execute filter command : frobnicate"));
    // A single swap confirms that the command has an effect, without which the check above would
    // prove little.
    EXPECT_EQ(swapped, run(swap, raw));
}

TEST_F(QDImageFilterTest, HostileScriptsDoNothing)
{
    QDPointer<QDImageRaw> raw = image(2, 2, sPixels);
    const std::string deep = []
    {
        std::string nested;
        for (int i = 0; i < 200; ++i)
        {
            // 200 arrays inside each other with no command in them; the image must survive
            // unchanged.
            nested += "<array>";
        }
        for (int i = 0; i < 200; ++i)
        {
            nested += "</array>";
        }
        return nested;
    }();
    EXPECT_EQ(sPixels, run(deep, raw));
    // One command has a number where its name belongs, and the other is a bare string instead of
    // an array.
    EXPECT_EQ(sPixels, run("<array><integer>5</integer></array><string>sepia</string>", raw));
    // The file breaks off inside an element, so the parser never sees a closing tag.
    writeFile("broken.xml", "<qdsd><array><array><string>sepia");
    QDImageFilter broken(path("broken.xml"));
    broken.executeFilter(raw);
    EXPECT_EQ(sPixels, bytes(raw.get()));
}

TEST_F(QDImageFilterTest, TableFilters)
{
    struct Case
    {
        std::string mCommands;
        Bytes mIn;
        Bytes mExpected;
    };
    // The last three numbers are the strengths for red, green and blue: with 0 the gamma of 3 does
    // nothing. Darken by 0.2 subtracts 0.2 * 255 = 51 and stops at 0, so 200 becomes 149 and 50
    // becomes 0. Brighten by 0.5 turns 0 into 127 and caps 200 at 255. Colorize with red at half
    // strength gives 100 / 2 + 255 / 2 = 177 for red and 50 for the others.
    const Case cases[] = {
        {command("contrast", {"1", "1", "1", "1"}), sPixels, sPixels},
        {command("contrast", {"0", "1", "1", "1"}), sPixels, Bytes(12, 128)},
        {command("brighten", {"0.5", "1", "1", "1"}), {0, 200, 0}, {127, 255, 127}},
        {command("darken", {"0.2", "1", "1", "1"}), sPixels, {0, 0, 0, 149, 49, 0, 0, 204, 77, 26, 26, 26}},
        {command("brighten", {"-0.2", "1", "1", "1"}),
         sPixels,
         {0, 0, 0, 149, 49, 0, 0, 204, 77, 26, 26, 26}},
        {command("gamma", {"3", "0", "0", "0"}), sPixels, sPixels},
        {command("colorize", {"1", "0", "0", "1", "1", "1"}),
         sPixels,
         {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}},
        {command("colorize", {"1", "0", "0", "0.5", "0.5", "0.5"}), {100, 100, 100}, {177, 50, 50}},
        {command("linearize", {"0", "1", "1", "1"}), sPixels, sPixels},
    };
    for (const Case& c : cases)
    {
        // Each case is laid out as one row, with the width taken from the number of bytes.
        QDPointer<QDImageRaw> raw = image(std::uint16_t(c.mIn.size() / 3), 1, c.mIn);
        EXPECT_EQ(c.mExpected, run(c.mCommands, raw)) << c.mCommands;
    }
    QDPointer<QDImageRaw> raw = image(4, 1, sPixels);
    const Bytes out = run(command("gamma", {"1", "1", "1", "1"}), raw);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        // Gamma 1 is the identity apart from rounding, which may move a value by one.
        EXPECT_NEAR(sPixels[i], out[i], 1);
    }
}

TEST_F(QDImageFilterTest, ColourTransforms)
{
    QDPointer<QDImageRaw> raw = image(4, 1, sPixels);
    const Bytes grey = run(command("saturate", {"0"}), raw);
    for (std::size_t p = 0; p < 4; ++p)
    {
        // Saturation 0 pulls the three channels to their mean: 200, 100, 50 becomes about 116.
        const int mean = (sPixels[3 * p] + sPixels[3 * p + 1] + sPixels[3 * p + 2]) / 3;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(mean, grey[3 * p + c], 1) << p;
        }
    }
    raw = image(4, 1, sPixels);
    // Two commands that should change nothing, each with its own rounding, hence the tolerance of
    // 2.
    const Bytes same = run(command("saturate", {"1"}) + command("rotate", {"0"}), raw);
    for (std::size_t i = 0; i < same.size(); ++i)
    {
        EXPECT_NEAR(sPixels[i], same[i], 2);
    }
    raw = image(1, 1, {255, 0, 0});
    // A third of a full turn of the hue carries pure red to pure green.
    const Bytes green = run(command("rotate", {"120"}), raw);
    EXPECT_NEAR(0, green[0], 1);
    EXPECT_NEAR(255, green[1], 1);
    EXPECT_NEAR(0, green[2], 1);
    raw = image(1, 1, {100, 150, 200});
    const Bytes g = run(command("grayscale"), raw);
    // Only the equality of the channels is checked, not how much each contributes to the grey.
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
}

TEST_F(QDImageFilterTest, Stencils)
{
    // At full strength this subtracts 255 and turns any pixel black, so what is left of the image
    // shows the effect of the stencil alone.
    const std::string darken = command("darken", {"1", "1", "1", "1"});
    QDPointer<QDImageRaw> raw = image(4, 1, sPixels);
    // Words but no numbers: minimum and maximum 0.
    EXPECT_EQ(sPixels, run(command("stencil", {}, {"uniform", "blend"}) + darken, raw));
    // Fade scales the result itself, so a stencil of 0 gives black although brighten by 0 changes
    // nothing.
    EXPECT_EQ(
        Bytes(12, 0),
        run(command("stencil", {}, {"uniform", "fade"}) + command("brighten", {"0", "1", "1", "1"}), raw));

    raw = image(1, 1, {100, 200, 50});
    // Both numbers are 0.5, so the uniform stencil is 0.5 all over: half of the old value plus
    // half of black, 100 to 50.
    EXPECT_EQ((Bytes{50, 100, 25}),
              run(command("stencil", {"0.5", "0.5"}, {"uniform", "blend"}) + darken, raw));
    raw = image(1, 1, {100, 200, 50});
    // Add puts the filtered value, weighted by the stencil, on top of the old one. Contrast 1
    // leaves values alone, so 100 + 50 = 150, while 200 + 100 is capped at 255.
    EXPECT_EQ((Bytes{150, 255, 75}), run(command("stencil", {"0.5", "0.5"}, {"uniform", "add"}) +
                                             command("contrast", {"1", "1", "1", "1"}),
                                         raw));

    QDImageFilter filter(script(""));
    // The empty script changes no pixels; the run is there for the 10x10 size, on which the
    // positions expected below depend.
    filter.executeFilter(image(10, 10, Bytes(300, 0)));
    const float zeros[4] = {0, 0, 0, 0};
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_UNIFORM, QDImageFilter::STENCIL_BLEND_MODE_BLEND, 3.f,
                      -2.f, zeros);
    // Both ends are clamped to -1..1; a uniform stencil is its maximum.
    EXPECT_FLOAT_EQ(-1.f, filter.getStencilAlpha(3, 3));
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_UNIFORM, QDImageFilter::STENCIL_BLEND_MODE_BLEND, -2.f,
                      3.f, zeros);
    EXPECT_FLOAT_EQ(1.f, filter.getStencilAlpha(3, 3));
    // Scan lines of wave length 0 have a period of 10 pixels.
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_SCAN_LINES, QDImageFilter::STENCIL_BLEND_MODE_BLEND, 0.f,
                      1.f, zeros);
    for (int y = 0; y < 20; ++y)
    {
        EXPECT_EQ(filter.getStencilAlpha(0, y), filter.getStencilAlpha(0, y + 10)) << y;
    }
    // A vignette of gamma 0 uses gamma 1; of no width it keeps its centre.
    const float vignette[4] = {0.f, 0.f, 1.f, 0.f};
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_VIGNETTE, QDImageFilter::STENCIL_BLEND_MODE_BLEND, 0.f,
                      1.f, vignette);
    EXPECT_FLOAT_EQ(1.f, filter.getStencilAlpha(5, 5));
    // On a 10x10 image the width of 1 spans 5 pixels. The point (10, 5) lies 5 pixels from the
    // centre, so the value is exp(-0.5), about 0.607.
    EXPECT_NEAR(std::exp(-0.5f * 25.f / 25.f), filter.getStencilAlpha(10, 5), 1e-5f);
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_VIGNETTE, QDImageFilter::STENCIL_BLEND_MODE_BLEND, 0.f,
                      1.f, zeros);
    // One pixel off the centre, a vignette without width has already fallen to its minimum.
    EXPECT_FLOAT_EQ(0.f, filter.getStencilAlpha(4, 5));
    // Start and end point in coordinates that run from -1 to 1 across the image, here from the
    // left edge to the right one. The value grows with x only: 0 at x = 0, 0.5 at 5 and 1 at 10.
    const float gradient[4] = {-1.f, 0.f, 1.f, 0.f};
    filter.setStencil(QDImageFilter::STENCIL_SHAPE_GRADIENT, QDImageFilter::STENCIL_BLEND_MODE_BLEND, 0.f,
                      1.f, gradient);
    EXPECT_FLOAT_EQ(0.f, filter.getStencilAlpha(0, 3));
    EXPECT_FLOAT_EQ(0.5f, filter.getStencilAlpha(5, 3));
    EXPECT_FLOAT_EQ(1.f, filter.getStencilAlpha(10, 3));
}

TEST_F(QDImageFilterTest, HistogramFilters)
{
    Bytes ramp;
    for (int i = 0; i < 4; ++i)
    {
        // Grey values 0, 60, 120 and 180, one pixel each, so every brightness count in the
        // histogram is 0 or 1.
        ramp.insert(ramp.end(), {std::uint8_t(i * 60), std::uint8_t(i * 60), std::uint8_t(i * 60)});
    }
    QDPointer<QDImageRaw> raw = image(4, 1, ramp);
    // Two levels: 0 up to the median, 255 above.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}),
              run(command("posterize", {"2", "1", "1", "1"}), raw));
    raw = image(4, 1, ramp);
    const Bytes one = run(command("posterize", {"1", "1", "1", "1"}), raw);
    raw = image(4, 1, ramp);
    // A level count of 1 behaves like 2, the lowest that makes sense, and below 300 behaves like
    // 255.
    EXPECT_EQ(one, run(command("posterize", {"2", "1", "1", "1"}), raw));
    raw = image(4, 1, ramp);
    const Bytes many = run(command("posterize", {"300", "1", "1", "1"}), raw);
    raw = image(4, 1, ramp);
    EXPECT_EQ(many, run(command("posterize", {"255", "1", "1", "1"}), raw));

    // Both commands use the histogram taken before the first ran: the
    // stretch of the posterised image is that of the original ramp.
    raw = image(4, 1, ramp);
    QDImageFilter filter(
        script(command("posterize", {"2", "1", "1", "1"}) + command("linearize", {"0.3", "1", "1", "1"})));
    filter.executeFilter(raw);
    ASSERT_NE(nullptr, filter.getBrightnessHistogram());
    // A histogram taken after the posterise step would count two pixels at 0 and none at 180,
    // since 60 falls to 0 and 180 rises to 255.
    EXPECT_EQ(1u, filter.getBrightnessHistogram()[0]);
    EXPECT_EQ(1u, filter.getBrightnessHistogram()[180]);
}

TEST_F(QDImageFilterTest, ScreensAndConvolution)
{
    // The input is uniform, so any variation in the output comes from the screen pattern.
    QDPointer<QDImageRaw> raw = image(8, 8, Bytes(192, 200));
    const Bytes bands = run(command("screen", {"0.25", "0"}, {"line"}), raw);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 1; x < 8; ++x)
        {
            // At angle 0 the lines run along the rows, so each pixel must equal the first of its
            // row. Red stands for all three channels.
            EXPECT_EQ(bands[(y * 8) * 3], bands[(y * 8 + x) * 3]) << x << "," << y;
        }
    }
    raw = image(8, 8, Bytes(192, 200));
    // At 90 degrees the lines run along the columns, so each pixel is compared with the one in the
    // top row.
    const Bytes columns = run(command("screen", {"0.25", "90"}, {"line"}), raw);
    for (int y = 1; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            EXPECT_EQ(columns[x * 3], columns[(y * 8 + x) * 3]) << x << "," << y;
        }
    }

    raw = image(4, 4, Bytes(48, 90));
    const Bytes blurred = run(command("blur"), raw);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const bool border = x == 0 || y == 0 || x == 3 || y == 3;
            // A 3x3 kernel lacks neighbours at the edge, and those pixels are set to 0. The inner
            // 2x2 pixels see only 90 and keep it.
            EXPECT_EQ(border ? 0 : 90, blurred[(y * 4 + x) * 3]) << x << "," << y;
        }
    }
    raw = image(4, 4, Bytes(48, 90));
    // A flat image has no slope, so the inside is 0 as well as the border.
    EXPECT_EQ(Bytes(48, 0), run(command("gradient"), raw));
    raw = image(1, 1, {9, 9, 9});
    // A 1x1 image is all border, so its only pixel becomes black.
    EXPECT_EQ(Bytes(3, 0), run(command("sharpen"), raw));
    raw = image(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Of the eleven numbers the last nine are the kernel, and the 2 is its centre. The middle
    // pixel, number 4 of the 3x3 image, becomes 2 * 90 = 180.
    const Bytes sharp =
        run(command("convolve", {"0", "0", "0", "0", "0", "0", "2", "0", "0", "0", "0"}), raw);
    EXPECT_EQ(180, sharp[4 * 3]);
}

} // namespace
