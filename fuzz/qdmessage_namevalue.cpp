// Parses arbitrary text as name/value lines, one pair per line, as the
// object code does with the text the simulator sends, and prints each back.

#include "qderrorcontrol.h"
#include "qdnamevalue.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::unique_ptr<QDNameValue>> pairs;
    std::string line;
    while (std::getline(text, line) && pairs.size() < 64)
    {
        pairs.push_back(std::make_unique<QDNameValue>(line.c_str()));
        const QDNameValue& nv = *pairs.back();
        nv.printNameValue();
        nv.getString();
    }
    return 0;
}
