// The font list file: layers of families, styles, files and sizes read into
// the font registry.
#include "qdfontregistry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The registry parses by path, so each input goes through a temporary file, and every font read is
// then looked up again by its descriptor and size name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/qdrender_fontlist_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
    {
        return 0;
    }
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    // After a short write the parse is skipped, but the file is still removed below.
    if (written)
    {
        QDFontRegistry registry(false);
        registry.parseFontFile(path);
        for (const auto& [desc, font] : registry.getFonts())
        {
            registry.getClosestFontTemplate(desc);
            float points = 0.f;
            registry.nameToSize(desc.getSize(), points);
        }
    }
    unlink(path.c_str());
    return 0;
}
