#ifndef QD_QDIMAGEFILTER_H
#define QD_QDIMAGEFILTER_H

#include "qdimage.h"
#include "qdsd.h"

#include <cstdint>
#include <string>

class QDColor3;
class QDMatrix3;

// Applies a filter script (an XML-serialised array of commands) to a raw
// image in place. Scripts are outside input: unknown commands and bad
// parameters are logged or read as zeros, never fatal.
class QDImageFilter
{
public:
    enum e_stencil_shape : std::int32_t
    {
        STENCIL_SHAPE_UNIFORM = 0,
        STENCIL_SHAPE_GRADIENT = 1,
        STENCIL_SHAPE_VIGNETTE = 2,
        STENCIL_SHAPE_SCAN_LINES = 3
    };

    enum e_stencil_blend_mode : std::int32_t
    {
        STENCIL_BLEND_MODE_BLEND = 0,
        STENCIL_BLEND_MODE_ADD = 1,
        STENCIL_BLEND_MODE_ABACK = 2,
        STENCIL_BLEND_MODE_FADE = 3
    };

    enum e_screen_mode : std::int32_t
    {
        SCREEN_MODE_2DSINE = 0,
        SCREEN_MODE_LINE = 1
    };

    // Deepest nesting and largest size a script file may have.
    static constexpr std::int32_t MAX_SCRIPT_DEPTH = 8;
    static constexpr std::int64_t MAX_SCRIPT_BYTES = 1024 * 1024;

    explicit QDImageFilter(const std::string& file_path);
    ~QDImageFilter();
    QDImageFilter(const QDImageFilter&) = delete;
    QDImageFilter& operator=(const QDImageFilter&) = delete;

    void executeFilter(QDPointer<QDImageRaw> raw_image);

    void setStencil(e_stencil_shape shape, e_stencil_blend_mode mode, float min, float max,
                    const float* params);
    float getStencilAlpha(std::int32_t x, std::int32_t y) const;
    void blendStencil(float alpha, std::uint8_t* pixel, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue) const;

    void colorTransform(const QDMatrix3& transform);
    void filterSaturate(float saturation);
    void filterRotate(float angle);
    void filterGamma(float gamma, const QDColor3& alpha);
    void filterColorize(const QDColor3& color, const QDColor3& alpha);
    void filterContrast(float slope, const QDColor3& alpha);
    void filterBrightness(float add, const QDColor3& alpha);
    void filterLinearize(float tail, const QDColor3& alpha);
    void filterEqualize(std::int32_t nb_classes, const QDColor3& alpha);
    void filterScreen(e_screen_mode mode, float wave_length, float angle);
    void convolve(const QDMatrix3& kernel, bool normalize, bool abs_value);
    void computeHistograms();

    const std::uint32_t* getBrightnessHistogram() const { return mHistoBrightness; }

private:
    // Runs the three lookup tables over every pixel, through the stencil.
    void filterWithTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);
    // Whether the image can be filtered: three or more components and a
    // buffer that holds its shape.
    bool usableImage() const;

    QDSD mFilterData;
    QDPointer<QDImageRaw> mImage;
    std::uint32_t* mHistoRed = nullptr;
    std::uint32_t* mHistoGreen = nullptr;
    std::uint32_t* mHistoBlue = nullptr;
    std::uint32_t* mHistoBrightness = nullptr;
    e_stencil_blend_mode mStencilBlendMode = STENCIL_BLEND_MODE_BLEND;
    e_stencil_shape mStencilShape = STENCIL_SHAPE_UNIFORM;
    float mStencilMin = 0.f;
    float mStencilMax = 1.f;
    std::int32_t mStencilCenterX = 0;
    std::int32_t mStencilCenterY = 0;
    std::int32_t mStencilWidth = 0;
    float mStencilGamma = 1.f;
    float mStencilWavePeriod = 0.f;
    float mStencilWaveSine = 0.f;
    float mStencilWaveCosine = 0.f;
    float mStencilStartX = 0.f;
    float mStencilStartY = 0.f;
    float mStencilGradX = 0.f;
    float mStencilGradY = 0.f;
    float mStencilGradN = 0.f;
};

#endif
