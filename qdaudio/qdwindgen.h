/*
 * Shapes white noise into stereo wind, buffer by buffer. windGenerate() reads the three targets
 * once, then for each filter step draws a noise value, colours it, passes it through the resonator
 * tuned by coefficients() and draws a line to the result over two output frames. Filter memory,
 * glide positions and noise state carry over between calls, so successive buffers join up.
 */
#ifndef QD_QDWINDGEN_H
#define QD_QDWINDGEN_H

#include <atomic>
#include <cmath>
#include <cstdint>

// Synthesised wind: pink noise through a resonant band-pass filter whose
// loudness, centre frequency and left-right balance glide towards targets.
// The targets are written by the main thread and read by the thread that
// generates; everything else belongs to the generating thread.
template <class MIXBUFFERFORMAT_T> class QDWindGen
{
public:
    // Members are initialised in the order of their declaration: mSubSamples before mSamplePeriod,
    // and that before mB2, which is computed from it. The rate must not be 0.
    explicit QDWindGen(std::uint32_t sample_rate)
        : mInputSamplingRate(sample_rate),
          mSamplePeriod(float(mSubSamples) / float(sample_rate)),
          mB2(std::exp(mSamplePeriod * -314.15927f))
    {
    }

    // Writes that many interleaved stereo frames (left, right).
    MIXBUFFERFORMAT_T* windGenerate(MIXBUFFERFORMAT_T* newbuffer, int samples)
    {
        MIXBUFFERFORMAT_T* cursamplep = newbuffer;
        const float target_gain = mTargetGain.load(std::memory_order_relaxed);
        const float target_freq = mTargetFreq.load(std::memory_order_relaxed);
        const float target_panning = mTargetPanGainR.load(std::memory_order_relaxed);

        float a0 = 0.f;
        float a1 = 0.f;
        // A change of at least 11.2 per cent glides, with new coefficients at each step; a smaller
        // one is taken at once and needs them once per call. From 100, a target of 111 jumps and
        // 112 glides.
        const bool interp_freq =
            std::fabs(double(target_freq) - double(mCurrentFreq)) >= double(mCurrentFreq) * 0.112;
        if (!interp_freq)
        {
            mCurrentFreq = target_freq;
            coefficients(mCurrentFreq, a0, a1);
        }

        while (samples)
        {
            const float white = nextNoise() - 0.5f;
            mbuf0 = 0.99765f * mbuf0 + 0.0990460f * white;
            mbuf1 = 0.96300f * mbuf1 + 0.2965164f * white;
            mbuf2 = 0.57000f * mbuf2 + 1.0526913f * white;
            const float pink = ((mbuf1 + mbuf0) + mbuf2) + 0.1848f * white;

            if (interp_freq)
            {
                mCurrentFreq = 0.999f * mCurrentFreq + 0.001f * target_freq;
                coefficients(mCurrentFreq, a0, a1);
            }

            const float y = a0 * pink - a1 * mY0 - mB2 * mY1;
            mY1 = mY0;
            mY0 = y;

            mCurrentGain = 0.999f * mCurrentGain + 0.001f * target_gain;
            mCurrentPanGainR = 0.999f * mCurrentPanGainR + 0.001f * target_panning;

            // An odd count can stop halfway along the line; the next call goes on from
            // mLastSample, where it stopped.
            const float step = (y * mCurrentGain - mLastSample) / float(mSubSamples);
            for (std::uint8_t i = mSubSamples; i && samples; --i, --samples)
            {
                mLastSample += step;
                const float right = mCurrentPanGainR * mLastSample;
                *cursamplep++ = MIXBUFFERFORMAT_T(mLastSample - right);
                *cursamplep++ = MIXBUFFERFORMAT_T(right);
            }
        }
        return newbuffer;
    }

    // The filter coefficients for a centre frequency.
    void coefficients(float freq, float& a0, float& a1) const
    {
        a1 = std::cos(freq * mSamplePeriod * 6.2831855f) * (-4.f * mB2) / (mB2 + 1.f);
        // The root's argument cannot fall below 0, since a1 * a1 is at most 4 * mB2 with mB2
        // between 0 and 1.
        a0 = std::sqrt(1.f + a1 * a1 / (-4.f * mB2)) * (1.f - mB2);
    }

    std::atomic<float> mTargetGain{0.f};
    std::atomic<float> mTargetFreq{100.f};
    std::atomic<float> mTargetPanGainR{0.5f};

    std::uint32_t getInputSamplingRate() const { return mInputSamplingRate; }
    float getSamplePeriod() const { return mSamplePeriod; }
    float getB2() const { return mB2; }
    float getCurrentFreq() const { return mCurrentFreq; }
    float getCurrentGain() const { return mCurrentGain; }
    float getLastSample() const { return mLastSample; }

private:
    // A generator of its own: the program's shared one is not for another
    // thread's use.
    float nextNoise()
    {
        // These three steps never turn a non-zero state into 0, and 0 would stay 0 for good, so
        // the seed must not be 0.
        mNoiseState ^= mNoiseState << 13;
        mNoiseState ^= mNoiseState >> 17;
        mNoiseState ^= mNoiseState << 5;
        // 24 bits fit a float exactly, so the result stays below 1.
        return float(mNoiseState >> 8) * (1.f / 16777216.f);
    }

    std::uint32_t mInputSamplingRate;
    const std::uint8_t mSubSamples = 2;
    float mSamplePeriod;
    const float mFilterBandWidth = 50.f;
    float mB2;
    float mbuf0 = 0.f;
    float mbuf1 = 0.f;
    float mbuf2 = 0.f;
    float mY0 = 0.f;
    float mY1 = 0.f;
    float mCurrentGain = 0.f;
    float mCurrentFreq = 100.f;
    float mCurrentPanGainR = 0.5f;
    float mLastSample = 0.f;
    std::uint32_t mNoiseState = 0x9E3779B9u;
};

#endif
