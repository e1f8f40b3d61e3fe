/*
 * Runs a script of image filters over a raw image, changing its pixels in place. The constructor
 * loads the script as an array of commands, and executeFilter() runs them in order, so each works
 * on the result of those before it. Filters compute a new colour from tables, a matrix, a
 * threshold pattern or neighbouring pixels, then hand it to blendStencil() with the strength from
 * getStencilAlpha(). A stencil command must therefore precede the filters it shapes, and it stays
 * in force until the next one. Histograms are built on first need and kept in the object.
 */
#include "qdimagefilter.h"

#include "qdcolor3.h"
#include "qderror.h"
#include "qdmatrix3.h"
#include "qdsdserialize.h"
#include "qdvector3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

namespace
{

constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float TWO_PI = 6.2831855f;

// The cast drops the fraction, so 127.9 becomes 127. Clamping comes first because converting a
// float outside the range of the target type is undefined.
inline std::uint8_t toByte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.f, 255.f));
}

// A separate overload, so that table values computed in double are not narrowed to float on the
// way.
inline std::uint8_t toByte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

QDMatrix3 matrixFromRows(const QDVector3& r0, const QDVector3& r1, const QDVector3& r2)
{
    QDMatrix3 m;
    m.setRows(r0, r1, r2);
    return m;
}

QDMatrix3 transposed(QDMatrix3 m)
{
    m.transpose();
    return m;
}

// A missing parameter reads as 0. For the channel weights of the table filters that means no
// change: a brighten command with an amount but no weights builds tables that map each value to
// itself.
float param(const QDSD& command, std::size_t index)
{
    return index < command.size() ? float(command[index].asReal()) : 0.f;
}

std::string word(const QDSD& command, std::size_t index)
{
    return index < command.size() ? command[index].asString() : std::string();
}

QDColor3 colorParam(const QDSD& command, std::size_t first)
{
    return QDColor3(param(command, first), param(command, first + 1), param(command, first + 2));
}

QDVector3 rowParam(const QDSD& command, std::size_t first)
{
    return QDVector3(param(command, first), param(command, first + 1), param(command, first + 2));
}

} // namespace

// The script starts as an empty array and is replaced only when parsing succeeds and yields an
// array. In the other cases the object stays valid and has no commands to run.
QDImageFilter::QDImageFilter(const std::string& file_path) : mFilterData(QDSD::emptyArray())
{
    std::ifstream input(file_path);
    if (!input.is_open())
    {
        return;
    }
    QDPointer<QDSDXMLParser> parser = new QDSDXMLParser();
    QDSD parsed;
    // Scripts come from files anyone may install: size and nesting are
    // bounded.
    if (parser->parse(input, parsed, MAX_SCRIPT_BYTES, MAX_SCRIPT_DEPTH) >= 0 && parsed.isArray())
    {
        mFilterData = parsed;
    }
}

// The histograms come from calloc(), so they go back through free(), which accepts the null of one
// that was not built.
QDImageFilter::~QDImageFilter()
{
    mImage = nullptr;
    std::free(mHistoRed);
    std::free(mHistoGreen);
    std::free(mHistoBlue);
    std::free(mHistoBrightness);
}

// Gate for the routines that touch pixels. Three components are needed because blendStencil()
// writes three bytes, and the size test shows that the buffer covers the whole image. The product
// is taken in 64 bits: 30000 x 30000 x 4 is 3,600,000,000, too large for a signed 32-bit integer.
bool QDImageFilter::usableImage() const
{
    return mImage.notNull() && !mImage->isBufferInvalid() && mImage->getComponents() >= 3 &&
           std::int64_t(mImage->getWidth()) * mImage->getHeight() * mImage->getComponents() <=
               mImage->getDataSize();
}

// The image must be stored before the loop, because setStencil() scales its shapes by the image
// size. It stays referenced after the call, until another image replaces it or the filter is
// destroyed.
void QDImageFilter::executeFilter(QDPointer<QDImageRaw> raw_image)
{
    if (mImage != raw_image)
    {
        mImage = raw_image;
    }
    if (!mFilterData.isArray())
    {
        return;
    }
    // One row of weights per output channel. The rows sum to 1.2, 1.0 and 0.8, so a grey of 100
    // turns into about (120, 100, 80).
    static const QDVector3 sepia[3] = {QDVector3(0.3588f, 0.7044f, 0.1368f),
                                       QDVector3(0.2990f, 0.5870f, 0.1140f),
                                       QDVector3(0.2392f, 0.4696f, 0.0912f)};
    // Weights for a single brightness: (100, 200, 50) gives 21.25 + 143.08 + 3.605 = 167.9, stored
    // as 167 in the three channels.
    static const QDVector3 grey(0.2125f, 0.7154f, 0.0721f);
    for (std::size_t i = 0; i < mFilterData.size(); ++i)
    {
        const QDSD& command = mFilterData[i];
        const std::string name = word(command, 0);
        if (name == "stencil")
        {
            // Words 5 to 8 are optional, and a missing one stays 0. Their meaning depends on the
            // shape, as setStencil() shows.
            float params[4] = {0.f, 0.f, 0.f, 0.f};
            for (std::size_t p = 5; p <= 8 && p < command.size(); ++p)
            {
                params[p - 5] = param(command, p);
            }
            const std::string shape_word = word(command, 1);
            const std::string mode_word = word(command, 2);
            // An unrecognised shape word falls back to uniform, and an unrecognised mode word
            // below to blend, without a warning.
            e_stencil_shape shape = STENCIL_SHAPE_UNIFORM;
            if (shape_word == "gradient")
            {
                shape = STENCIL_SHAPE_GRADIENT;
            }
            else if (shape_word == "vignette")
            {
                shape = STENCIL_SHAPE_VIGNETTE;
            }
            else if (shape_word == "scanlines")
            {
                shape = STENCIL_SHAPE_SCAN_LINES;
            }
            e_stencil_blend_mode mode = STENCIL_BLEND_MODE_BLEND;
            if (mode_word == "add")
            {
                mode = STENCIL_BLEND_MODE_ADD;
            }
            else if (mode_word == "add_back")
            {
                mode = STENCIL_BLEND_MODE_ABACK;
            }
            else if (mode_word == "fade")
            {
                mode = STENCIL_BLEND_MODE_FADE;
            }
            setStencil(shape, mode, param(command, 3), param(command, 4), params);
        }
        else if (name == "sepia")
        {
            // The rows hold the weights of one output channel each, but colorTransform() puts the
            // pixel on the left of the matrix, where the weights are taken from columns. Hence the
            // transpose.
            colorTransform(transposed(matrixFromRows(sepia[0], sepia[1], sepia[2])));
        }
        else if (name == "grayscale")
        {
            colorTransform(transposed(matrixFromRows(grey, grey, grey)));
        }
        else if (name == "saturate")
        {
            filterSaturate(param(command, 1));
        }
        else if (name == "rotate")
        {
            filterRotate(param(command, 1));
        }
        else if (name == "gamma")
        {
            filterGamma(param(command, 1), colorParam(command, 2));
        }
        else if (name == "colorize")
        {
            filterColorize(colorParam(command, 1), colorParam(command, 4));
        }
        else if (name == "contrast")
        {
            filterContrast(param(command, 1), colorParam(command, 2));
        }
        else if (name == "brighten")
        {
            filterBrightness(param(command, 1), colorParam(command, 2));
        }
        else if (name == "darken")
        {
            filterBrightness(-param(command, 1), colorParam(command, 2));
        }
        else if (name == "linearize")
        {
            filterLinearize(param(command, 1), colorParam(command, 2));
        }
        else if (name == "posterize")
        {
            // Bounded before the cast, since converting a float too large for a 32-bit integer is
            // undefined. filterEqualize() narrows the count further.
            const float levels = std::clamp(param(command, 1), -1e6f, 1e6f);
            filterEqualize(std::int32_t(levels), colorParam(command, 2));
        }
        else if (name == "screen")
        {
            const e_screen_mode mode = word(command, 1) == "line" ? SCREEN_MODE_LINE : SCREEN_MODE_2DSINE;
            filterScreen(mode, param(command, 2), param(command, 3));
        }
        else if (name == "blur")
        {
            const QDVector3 ones(1.f, 1.f, 1.f);
            // Nine equal weights, normalised, give the plain mean of the 3 x 3 neighbourhood.
            convolve(matrixFromRows(ones, ones, ones), true, false);
        }
        else if (name == "sharpen")
        {
            const QDVector3 edge(-1.f, -1.f, -1.f);
            // The weights sum to 9 - 8 = 1, so flat areas keep their value without normalising and
            // only differences between neighbours are amplified.
            convolve(matrixFromRows(edge, QDVector3(-1.f, 9.f, -1.f), edge), false, false);
        }
        else if (name == "gradient")
        {
            const QDVector3 edge(-1.f, -1.f, -1.f);
            // The weights sum to 0, so flat areas turn black. The absolute value keeps edges of
            // both directions, as negative sums would otherwise be clamped to 0.
            convolve(matrixFromRows(edge, QDVector3(-1.f, 8.f, -1.f), edge), false, true);
        }
        else if (name == "convolve")
        {
            const bool normalize = param(command, 1) > 0.f;
            const bool abs_value = param(command, 2) > 0.f;
            // Words 3 to 11 are the kernel, row by row. It is not transposed, because convolve()
            // indexes it directly by row and column.
            convolve(matrixFromRows(rowParam(command, 3), rowParam(command, 6), rowParam(command, 9)),
                     normalize, abs_value);
        }
        else if (name == "colortransform")
        {
            colorTransform(
                transposed(matrixFromRows(rowParam(command, 1), rowParam(command, 4), rowParam(command, 7))));
        }
        else
        {
            QD_LOG_WARN() << "Filter unknown, cannot execute filter command : " << name;
        }
    }
}

// Derives the values for the different shapes at once from the same four parameters;
// getStencilAlpha() then reads only those of the chosen shape. Lengths are in units of half the
// image height, and positions are measured from the image centre.
void QDImageFilter::setStencil(e_stencil_shape shape, e_stencil_blend_mode mode, float min, float max,
                               const float* params)
{
    mStencilShape = shape;
    mStencilBlendMode = mode;
    // Negative strengths are allowed, so a stencil can also subtract in the blend modes that add.
    mStencilMin = std::clamp(min, -1.f, 1.f);
    mStencilMax = std::clamp(max, -1.f, 1.f);
    const float width = mImage.notNull() ? float(mImage->getWidth()) : 0.f;
    const float height = mImage.notNull() ? float(mImage->getHeight()) : 0.f;
    // The limit of 2e9 lies just inside the 32-bit range, which keeps the cast defined for huge
    // script values.
    auto trunc = [](float value) { return std::int32_t(std::clamp(value, -2e9f, 2e9f)); };
    // In a 200 x 100 image a first parameter of 0.5 gives (50 + 200) / 2 = 125, which is 25 pixels
    // right of the centre.
    mStencilCenterX = trunc(height * params[0] + width) / 2;
    mStencilCenterY = trunc(height * params[1] + height) / 2;
    mStencilWidth = trunc(height * params[2]) / 2;
    // Zero, also the value of a missing parameter, selects an exponent of 1, the ordinary bell
    // curve.
    mStencilGamma = params[3] > 0.f ? params[3] : 1.f;
    // Scan lines read the first parameter as a period and the second as an angle in degrees.
    // Without a positive period they repeat every 10 pixels, which also keeps the later division
    // away from zero.
    mStencilWavePeriod = params[0] > 0.f ? params[0] * height * 0.5f : 10.f;
    mStencilWaveSine = std::sin(params[1] * DEG_TO_RAD);
    mStencilWaveCosine = std::cos(params[1] * DEG_TO_RAD);
    // A gradient reads the parameters as two points. In a 200 x 100 image -2, 0, 2, 0 runs from
    // (0, 50) to (200, 50), so the vector is (200, 0) and its squared length 40000.
    mStencilStartX = (height * params[0] + width) * 0.5f;
    mStencilStartY = (height * params[1] + height) * 0.5f;
    mStencilGradX = (height * params[2] + width) * 0.5f - mStencilStartX;
    mStencilGradY = (height * params[3] + height) * 0.5f - mStencilStartY;
    mStencilGradN = mStencilGradX * mStencilGradX + mStencilGradY * mStencilGradY;
}

// Each shape yields a factor t from 0 to 1, which the last line maps onto the range from minimum
// to maximum. With 0.2 and 1.0, a t of 0.5 gives 0.6. The uniform shape keeps t at 1 and so
// returns the maximum.
float QDImageFilter::getStencilAlpha(std::int32_t x, std::int32_t y) const
{
    float t = 1.f;
    switch (mStencilShape)
    {
    case STENCIL_SHAPE_GRADIENT:
        // A gradient whose ends coincide acts everywhere at full strength.
        if (mStencilGradN > 0.f)
        {
            // Projects the pixel onto the gradient vector. With the vector (200, 0) from (0, 50),
            // a pixel at x = 50 gives 50 * 200 / 40000 = 0.25. Pixels beyond either end are
            // clamped to that end.
            t = ((float(x) - mStencilStartX) * mStencilGradX + (float(y) - mStencilStartY) * mStencilGradY) /
                mStencilGradN;
            t = std::clamp(t, 0.f, 1.f);
        }
        break;
    case STENCIL_SHAPE_SCAN_LINES:
        // A hard on and off pattern, half a period each. At angle 0 only y counts and the lines
        // are horizontal; at 90 degrees they are vertical.
        t = std::sin((float(x) * mStencilWaveSine - float(y) * mStencilWaveCosine) * TWO_PI /
                     mStencilWavePeriod) > 0.f
                ? 1.f
                : 0.f;
        break;
    case STENCIL_SHAPE_VIGNETTE:
    {
        // The centre may lie up to a billion pixels away, so the squares need 64 bits.
        const std::int64_t dx = std::int64_t(x) - mStencilCenterX;
        const std::int64_t dy = std::int64_t(y) - mStencilCenterY;
        const std::int64_t d = dx * dx + dy * dy;
        const std::int64_t w = std::int64_t(mStencilWidth) * mStencilWidth;
        // A vignette of no width keeps only its centre.
        if (w == 0)
        {
            t = d == 0 ? 1.f : 0.f;
        }
        else
        {
            // Both d and w are squared distances. With an exponent of 1, a pixel one stencil width
            // from the centre gets exp(-0.5), about 0.61.
            t = std::pow(2.7182817f, -0.5f * std::pow(float(d) / float(w), mStencilGamma));
        }
        break;
    }
    default:
        break;
    }
    return mStencilMin + (mStencilMax - mStencilMin) * t;
}

// Mixes a new colour into a pixel in place and leaves components after the third alone. For old
// 100, new 200 and alpha 0.25, blend gives 125, add 150, add-back 275 held at 255, and fade 50. At
// alpha 0, blend and add keep the old value, while fade gives black.
void QDImageFilter::blendStencil(float alpha, std::uint8_t* pixel, std::uint8_t red, std::uint8_t green,
                                 std::uint8_t blue) const
{
    const std::uint8_t values[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
    {
        const float o = pixel[c];
        const float n = values[c];
        float result;
        switch (mStencilBlendMode)
        {
        case STENCIL_BLEND_MODE_BLEND:
            result = o * (1.f - alpha) + n * alpha;
            break;
        case STENCIL_BLEND_MODE_ADD:
            result = o + n * alpha;
            break;
        case STENCIL_BLEND_MODE_ABACK:
            result = o * (1.f - alpha) + n;
            break;
        case STENCIL_BLEND_MODE_FADE:
            result = n * alpha;
            break;
        default:
            return;
        }
        // Values only leave the byte range with a negative stencil; they are
        // held in it rather than wrapped.
        pixel[c] = toByte(result);
    }
}

// Multiplies each pixel, as a row vector, by the matrix. Each column thus holds the weights of one
// output channel.
void QDImageFilter::colorTransform(const QDMatrix3& transform)
{
    if (!usableImage())
    {
        return;
    }
    const std::int32_t width = mImage->getWidth();
    const std::int32_t height = mImage->getHeight();
    const std::int32_t components = mImage->getComponents();
    std::uint8_t* data = mImage->getData();
    for (std::int32_t y = 0; y < height; ++y)
    {
        for (std::int32_t x = 0; x < width; ++x)
        {
            std::uint8_t* pixel = data + (std::size_t(y) * width + x) * components;
            QDVector3 out = QDVector3(pixel[0], pixel[1], pixel[2]) * transform;
            // Must come before the casts below, as weights can push a channel under 0 or over 255.
            out.clamp(0.f, 255.f);
            blendStencil(getStencilAlpha(x, y), pixel, std::uint8_t(out.mV[0]), std::uint8_t(out.mV[1]),
                         std::uint8_t(out.mV[2]));
        }
    }
}

namespace
{

// The rotation that turns the grey axis onto the third axis.
QDMatrix3 greyAxisRotation()
{
    // The first matrix turns within the red-green plane by 45 degrees, and the second tilts the
    // result onto the third axis. The third row of the product is the unit grey vector, about
    // 0.577 in each place.
    const QDMatrix3 a = matrixFromRows(QDVector3(0.70710677f, 0.70710677f, 0.f),
                                       QDVector3(-0.70710677f, 0.70710677f, 0.f), QDVector3(0.f, 0.f, 1.f));
    const QDMatrix3 b = matrixFromRows(QDVector3(0.57735026f, 0.f, -0.81649655f), QDVector3(0.f, 1.f, 0.f),
                                       QDVector3(0.81649655f, 0.f, 0.57735026f));
    return b * a;
}

} // namespace

// Scales the distance of a colour from the grey axis and leaves its position along that axis
// alone. For (200, 100, 0), a factor of 0 gives about (100, 100, 100), 1 changes nothing, and 2
// gives (300, 100, -100), clamped to (255, 100, 0).
void QDImageFilter::filterSaturate(float saturation)
{
    const QDMatrix3 r = greyAxisRotation();
    const QDMatrix3 s = matrixFromRows(QDVector3(saturation, 0.f, 0.f), QDVector3(0.f, saturation, 0.f),
                                       QDVector3(0.f, 0.f, 1.f));
    // With the pixel on the left the product acts from left to right: into the grey-axis frame,
    // scale, and back. The transpose serves as the inverse because a rotation is orthogonal.
    colorTransform(transposed(r) * s * r);
}

// Turns colours around the grey axis, so greys stay as they are. An angle of 120 degrees carries
// pure red to about pure green.
void QDImageFilter::filterRotate(float angle)
{
    const float theta = angle * DEG_TO_RAD;
    const QDMatrix3 r = greyAxisRotation();
    const QDMatrix3 s =
        matrixFromRows(QDVector3(std::cos(theta), std::sin(theta), 0.f),
                       QDVector3(-std::sin(theta), std::cos(theta), 0.f), QDVector3(0.f, 0.f, 1.f));
    colorTransform(transposed(r) * s * r);
}

// Each table needs 256 entries, since a whole byte indexes it. The three lookups are done before
// blendStencil() overwrites the pixel.
void QDImageFilter::filterWithTables(const std::uint8_t* red, const std::uint8_t* green,
                                     const std::uint8_t* blue)
{
    if (!usableImage())
    {
        return;
    }
    const std::int32_t width = mImage->getWidth();
    const std::int32_t height = mImage->getHeight();
    const std::int32_t components = mImage->getComponents();
    std::uint8_t* data = mImage->getData();
    for (std::int32_t y = 0; y < height; ++y)
    {
        for (std::int32_t x = 0; x < width; ++x)
        {
            std::uint8_t* pixel = data + (std::size_t(y) * width + x) * components;
            blendStencil(getStencilAlpha(x, y), pixel, red[pixel[0]], green[pixel[1]], blue[pixel[2]]);
        }
    }
}

namespace
{

// table_c[i] = trunc(a_c * f(i) + (1 - a_c) * i), held in the byte range.
template <class Function> void mixTables(const QDColor3& alpha, Function f, std::uint8_t tables[3][256])
{
    for (int i = 0; i < 256; ++i)
    {
        // Evaluated once per input value and shared by the three channels; only the weight
        // differs. With f(100) = 200 and a weight of 0.5 the entry is 150.
        const double filtered = f(i);
        for (int c = 0; c < 3; ++c)
        {
            const double a = alpha.mV[c];
            tables[c][i] = toByte(std::trunc(a * filtered + (1.0 - a) * i));
        }
    }
}

} // namespace

// Raises the scaled value to 1 / gamma, so a gamma above 1 brightens the middle tones while 0 and
// 255 stay fixed. With gamma 2, 64 becomes 255 * sqrt(64 / 255) = 127.75, stored as 127.
void QDImageFilter::filterGamma(float gamma, const QDColor3& alpha)
{
    std::uint8_t tables[3][256];
    const float inverse = 1.f / gamma;
    mixTables(
        alpha, [inverse](int i) { return 255.f * std::clamp(std::pow(float(i) / 255.f, inverse), 0.f, 1.f); },
        tables);
    filterWithTables(tables[0], tables[1], tables[2]);
}

// Mixes each channel with a constant colour given on a scale of 0 to 1. For colour 1 and weight
// 0.5, an input of 100 gives 50 + 127.5, stored as 177.
void QDImageFilter::filterColorize(const QDColor3& color, const QDColor3& alpha)
{
    std::uint8_t tables[3][256];
    for (int i = 0; i < 256; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            const double a = alpha.mV[c];
            tables[c][i] = toByte(std::trunc((1.0 - a) * i + double(color.mV[c]) * 255.0 * a));
        }
    }
    filterWithTables(tables[0], tables[1], tables[2]);
}

// Scales values around 128, which stays fixed. A slope of 2 moves 100 to 200 - 128 = 72, and a
// slope of 0 makes the filtered value 128 throughout.
void QDImageFilter::filterContrast(float slope, const QDColor3& alpha)
{
    std::uint8_t tables[3][256];
    mixTables(
        alpha,
        [slope](int i)
        { return std::clamp(std::trunc(slope * float(i) + (1.f - slope) * 128.f), 0.f, 255.f); },
        tables);
    filterWithTables(tables[0], tables[1], tables[2]);
}

void QDImageFilter::filterBrightness(float add, const QDColor3& alpha)
{
    std::uint8_t tables[3][256];
    // An amount of 0.2 gives an offset of 51, so 230 would reach 281 and is held at 255. Anything
    // past 255 either way already saturates, so the wide bound does not alter the result.
    const double offset = std::trunc(std::clamp(double(add) * 255.0, -1e6, 1e6));
    mixTables(
        alpha, [offset](int i) { return std::clamp(double(i) + offset, 0.0, 255.0); }, tables);
    filterWithTables(tables[0], tables[1], tables[2]);
}

// Counts over the whole image, regardless of the stencil. With an unusable image the histograms
// are allocated but stay at zero.
void QDImageFilter::computeHistograms()
{
    // Brightness is allocated last and a failure returns at once, so a brightness histogram that
    // exists means the other three do too. The filters rely on this and test only that one.
    for (std::uint32_t** histogram : {&mHistoRed, &mHistoGreen, &mHistoBlue, &mHistoBrightness})
    {
        if (!*histogram)
        {
            *histogram = static_cast<std::uint32_t*>(std::calloc(256, sizeof(std::uint32_t)));
            if (!*histogram)
            {
                return;
            }
        }
        // Clears old counts, so that a repeated call does not add to them.
        std::memset(*histogram, 0, 256 * sizeof(std::uint32_t));
    }
    if (!usableImage())
    {
        return;
    }
    const std::size_t pixels = std::size_t(mImage->getWidth()) * mImage->getHeight();
    const std::int32_t components = mImage->getComponents();
    const std::uint8_t* pixel = mImage->getData();
    for (std::size_t i = 0; i < pixels; ++i, pixel += components)
    {
        mHistoRed[pixel[0]]++;
        mHistoGreen[pixel[1]]++;
        mHistoBlue[pixel[2]]++;
        // The sum is at most 765, so the integer mean is at most 255 and fits the index.
        mHistoBrightness[(std::uint32_t(pixel[0]) + pixel[1] + pixel[2]) / 3]++;
    }
}

// Stretches the brightness range between two cut points linearly over 0 to 255. The tail is the
// share of pixels to cut at each end, and the cut points come from the running sum of the
// histogram.
void QDImageFilter::filterLinearize(float tail, const QDColor3& alpha)
{
    if (!mHistoBrightness)
    {
        computeHistograms();
    }
    if (!mHistoBrightness)
    {
        return;
    }
    std::uint64_t cumulated[256];
    std::uint64_t running = 0;
    for (int i = 0; i < 256; ++i)
    {
        running += mHistoBrightness[i];
        cumulated[i] = running;
    }
    const std::uint64_t total = running;
    const float t = std::clamp(tail, 0.f, 1.f);
    // For 1000 pixels and a tail of 0.25, low is 250 and high is 750.
    const std::uint64_t low = std::uint64_t(t * float(total));
    const std::uint64_t high = std::uint64_t((1.0 - double(t)) * double(total));
    std::int32_t lowest = 0;
    // Finds the first value whose running sum reaches low. A tail of 0 stops at once at 0, even
    // when the darkest values are empty.
    while (lowest < 255 && cumulated[lowest] < low)
    {
        ++lowest;
    }
    // Stays at 255 when nothing is cut from the top. With a tail of 0 the slope is then 1 and the
    // filtered value equals the input.
    std::int32_t highest = 255;
    if (total > high)
    {
        highest = 254;
        // The search stops at the first value; it then stands for the top.
        while (highest > 0 && cumulated[highest] > high)
        {
            --highest;
        }
    }
    std::uint8_t tables[3][256];
    // Equal cut points would divide by zero below, so the stretch becomes a step. With 500 pixels
    // each at 100 and 101 and a tail of 0.25, both cut points are 100: values from 100 up become
    // 255, the rest 0.
    if (highest == lowest)
    {
        mixTables(
            alpha, [lowest](int i) { return i >= lowest ? 255.0 : 0.0; }, tables);
    }
    else
    {
        // Cut points of 60 and 145 give a slope of 3 and an offset of -180, so 60 maps to 0, 100
        // to 120 and 145 to 255.
        const float slope = 255.f / float(highest - lowest);
        const float offset = -float(lowest) * slope;
        mixTables(
            alpha,
            [slope, offset](int i)
            { return double(std::clamp(std::trunc(slope * float(i) + offset), 0.f, 255.f)); },
            tables);
    }
    filterWithTables(tables[0], tables[1], tables[2]);
}

// Reduces the image to a few levels, choosing the borders so that each class holds roughly the
// same number of pixels. The output level rises by one step whenever the running sum passes the
// next threshold.
void QDImageFilter::filterEqualize(std::int32_t nb_classes, const QDColor3& alpha)
{
    if (!mHistoBrightness)
    {
        computeHistograms();
    }
    if (!mHistoBrightness)
    {
        return;
    }
    // At least two classes, so that the divisor classes - 1 is not zero.
    const std::int32_t classes = std::clamp(nb_classes, 2, 255);
    std::uint64_t total = 0;
    for (int i = 0; i < 256; ++i)
    {
        total += mHistoBrightness[i];
    }
    const std::uint64_t step_count = total / classes;
    // Four classes give steps of 85 and the levels 0, 85, 170 and 255. Two classes give a step of
    // 256, which the clamp in the loop brings back to 255.
    const std::int32_t step_value = 256 / (classes - 1);
    std::uint64_t threshold = step_count;
    std::int32_t value = 0;
    std::uint64_t cumulated = 0;
    std::uint8_t tables[3][256];
    for (int i = 0; i < 256; ++i)
    {
        // Entries are written before the threshold test, so the value that crosses a threshold
        // still belongs to the lower class.
        for (int c = 0; c < 3; ++c)
        {
            const float a = alpha.mV[c];
            tables[c][i] = toByte(std::trunc(a * float(value) + (1.f - a) * float(i)));
        }
        cumulated += mHistoBrightness[i];
        // Advances at most one class per input value. After a tall peak that passes several
        // thresholds, the following values catch up one step at a time.
        if (cumulated >= threshold)
        {
            threshold += step_count;
            value = std::clamp(value + step_value, 0, 255);
        }
    }
    filterWithTables(tables[0], tables[1], tables[2]);
}

// Turns the image into a printed-screen pattern by comparing the first channel with a wave that
// varies over the image. The result is grey, as the same value goes to the three channels.
void QDImageFilter::filterScreen(e_screen_mode mode, float wave_length, float angle)
{
    if (!usableImage())
    {
        return;
    }
    const std::int32_t width = mImage->getWidth();
    const std::int32_t height = mImage->getHeight();
    const std::int32_t components = mImage->getComponents();
    // The wave length is in units of half the image height: 0.05 in an image 400 pixels high
    // repeats every 10 pixels.
    const float period = float(height) * wave_length * 0.5f;
    const float theta = angle * DEG_TO_RAD;
    const float sine = std::sin(theta);
    const float cosine = std::cos(theta);
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i)
    {
        // The fourth root rises steeply, giving a narrow soft edge instead of a hard one: an
        // excess of 1 over the threshold already gives 63, and 16 gives 127.
        table[i] = std::uint8_t(255.f * std::clamp(std::pow(float(i) / 255.f, 0.25f), 0.f, 1.f));
    }
    std::uint8_t* data = mImage->getData();
    for (std::int32_t y = 0; y < height; ++y)
    {
        for (std::int32_t x = 0; x < width; ++x)
        {
            double level = 0.0;
            // A period of zero has no pattern.
            if (period != 0.f && std::isfinite(period))
            {
                if (mode == SCREEN_MODE_2DSINE)
                {
                    // Two waves at right angles multiplied together form a grid of dots. The sum
                    // with 1 and the scaling move the range from -1..1 to 0..255.
                    const float wave = std::sin(TWO_PI * (float(x) * cosine + float(y) * sine) / period) *
                                       std::sin(TWO_PI * (float(y) * cosine - float(x) * sine) / period);
                    level = (double(wave) + 1.0) * 255.0 * 0.5;
                }
                else if (mode == SCREEN_MODE_LINE)
                {
                    const float wave = std::sin(TWO_PI * (float(x) * sine - float(y) * cosine) / period);
                    level = (double(wave) + 1.0) * 255.0 * 0.5;
                }
            }
            const std::int32_t threshold = std::isfinite(level) ? std::int32_t(level) : 0;
            std::uint8_t* pixel = data + (std::size_t(y) * width + x) * components;
            const std::int32_t red = pixel[0];
            // The threshold lies between 0 and 255 and is not above red in the second branch, so
            // the table index stays in range.
            const std::uint8_t value = red < threshold ? 0 : table[red - threshold];
            blendStencil(getStencilAlpha(x, y), pixel, value, value, value);
        }
    }
}

// Applies a 3 x 3 kernel in place. Because rows are overwritten while their neighbours are still
// needed, two buffers keep the unfiltered copies of the current and the previous row.
void QDImageFilter::convolve(const QDMatrix3& kernel, bool normalize, bool abs_value)
{
    if (!usableImage())
    {
        return;
    }
    const std::int32_t width = mImage->getWidth();
    const std::int32_t height = mImage->getHeight();
    const std::int32_t components = mImage->getComponents();
    const std::int32_t buffer_size = width * components;
    if (buffer_size <= 0 || height <= 0)
    {
        QD_LOG_WARN() << "ASSERT (buffer_size > 0)";
        return;
    }
    float positive = 0.f;
    float negative = 0.f;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const float k = kernel.mMatrix[i][j];
            (k >= 0.f ? positive : negative) += k;
        }
    }
    float max = positive;
    float min = negative;
    if (abs_value)
    {
        max = std::max(std::fabs(positive), std::fabs(negative));
        min = 0.f;
    }
    const float range = max - min;

    // Both buffers are obtained before the first write, so a failed allocation leaves the image
    // unchanged.
    std::unique_ptr<std::uint8_t[]> even(new (std::nothrow) std::uint8_t[buffer_size]());
    std::unique_ptr<std::uint8_t[]> odd(new (std::nothrow) std::uint8_t[buffer_size]());
    if (!even || !odd)
    {
        return;
    }
    std::uint8_t* data = mImage->getData();
    // Row 0 has to be saved before black_row(0) alters it, since row 1 still reads its original
    // pixels.
    std::memcpy(even.get(), data, std::size_t(buffer_size));

    // Border pixels lack a full neighbourhood, so they are blended towards black under the stencil
    // instead of being filtered.
    auto black_row = [&](std::int32_t y)
    {
        for (std::int32_t x = 0; x < width; ++x)
        {
            blendStencil(getStencilAlpha(x, y), data + (std::size_t(y) * width + x) * components, 0, 0, 0);
        }
    };
    black_row(0);
    for (std::int32_t y = 1; y < height - 1; ++y)
    {
        // The buffers swap roles by parity: row 1 goes to odd and finds row 0 in even, then row 2
        // overwrites even and finds row 1 in odd.
        std::uint8_t* current = (y % 2 == 0) ? even.get() : odd.get();
        const std::uint8_t* previous = (y % 2 == 0) ? odd.get() : even.get();
        std::uint8_t* row = data + std::size_t(y) * buffer_size;
        std::memcpy(current, row, std::size_t(buffer_size));
        // The next row can be read straight from the image, because it has not been written yet.
        const std::uint8_t* next = data + std::size_t(y + 1) * buffer_size;
        const std::uint8_t* rows[3] = {previous, current, next};
        blendStencil(getStencilAlpha(0, y), row, 0, 0, 0);
        for (std::int32_t x = 1; x < width - 1; ++x)
        {
            std::uint8_t out[3];
            for (int c = 0; c < 3; ++c)
            {
                float sum = 0.f;
                for (int i = 0; i < 3; ++i)
                {
                    for (int j = 0; j < 3; ++j)
                    {
                        sum += kernel.mMatrix[i][j] * float(rows[i][(x - 1 + j) * components + c]);
                    }
                }
                if (abs_value)
                {
                    sum = std::fabs(sum);
                }
                if (normalize)
                {
                    // A kernel without range leaves nothing to scale.
                    sum = range != 0.f ? (sum - min) / range : 0.f;
                }
                out[c] = toByte(sum);
            }
            blendStencil(getStencilAlpha(x, y), row + x * components, out[0], out[1], out[2]);
        }
        blendStencil(getStencilAlpha(width - 1, y), row + (width - 1) * components, 0, 0, 0);
    }
    black_row(height - 1);
}
