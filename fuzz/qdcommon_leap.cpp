// The ZURU frame reader over bytes as a child would write them, fed in pieces
// whose sizes the first bytes choose: no input harms it, every frame it gives
// is a map with a String "pump" and a "data" key, it stops for good at the
// first protocol error, and the frames written for what it read read back the
// same.

#include "qdfuzz.h"

#include "qdleap.h"

#include <vector>

namespace
{
std::vector<QDSD> readAll(QDZuruFrameReader& reader, qdfuzz::Bytes& bytes, bool pieces)
{
    std::vector<QDSD> frames;
    while (bytes.left() && !reader.isBroken())
    {
        const size_t piece = pieces ? 1 + bytes.byte() % 64 : bytes.left();
        reader.append(bytes.take(piece));
        for (;;)
        {
            QDSD frame;
            std::string error;
            const QDZuruFrameReader::EStep step = reader.step(frame, error);
            if (step == QDZuruFrameReader::STEP_FRAME)
            {
                qdfuzz::check(frame.isMap() && frame["pump"].isString() && frame.has("data"),
                              "a frame has a pump and data", qdfuzz::describe(frame));
                frames.push_back(frame);
            }
            else if (step == QDZuruFrameReader::STEP_ERROR)
            {
                qdfuzz::check(reader.isBroken(), "an error stops the reader");
                break;
            }
            else if (step == QDZuruFrameReader::STEP_NONE)
            {
                break;
            }
        }
    }
    return frames;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    qdfuzz::Bytes bytes(data, size);
    const bool pieces = bytes.flag();
    QDZuruFrameReader reader;
    const std::vector<QDSD> frames = readAll(reader, bytes, pieces);
    if (reader.isBroken())
    {
        QDSD frame;
        std::string error;
        reader.append("5:{'a'}");
        qdfuzz::check(reader.step(frame, error) == QDZuruFrameReader::STEP_NONE, "a broken reader reads nothing");
    }

    std::string written;
    for (const QDSD& frame : frames)
    {
        written += QDZuruFrameReader::format(frame["pump"].asString(), frame["data"]);
    }
    QDZuruFrameReader again;
    qdfuzz::Bytes rewritten(reinterpret_cast<const uint8_t*>(written.data()), written.size());
    const std::vector<QDSD> back = readAll(again, rewritten, false);
    qdfuzz::check(!again.isBroken() && back.size() == frames.size(), "written frames read back", written);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        qdfuzz::check(back[i]["pump"].asString() == frames[i]["pump"].asString() &&
                          qdfuzz::sameValue(back[i]["data"], frames[i]["data"], 1e-5, qdfuzz::DATE_TEXT_PRECISION),
                      "a written frame keeps its event", written);
    }
    return 0;
}
