#ifndef QD_QDLEGACYBLOCK_H
#define QD_QDLEGACYBLOCK_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <istream>

// Walks the "keyword value" lines of one brace-enclosed block of the legacy
// inventory text, handing each to on_line(line, keyword, value) and stopping
// at the closing brace, at the end of the stream or at a line longer than 254
// bytes. The handler may read nested blocks from the same stream.
template <typename OnLine> void qdReadLegacyBlock(std::istream& input_stream, OnLine&& on_line)
{
    constexpr std::size_t LINE_SIZE = 255;
    char buffer[LINE_SIZE];
    char keyword[LINE_SIZE];
    char valuestr[LINE_SIZE];
    while (input_stream.good())
    {
        input_stream.getline(buffer, LINE_SIZE);
        if (input_stream.fail())
        {
            break;
        }
        keyword[0] = '\0';
        valuestr[0] = '\0';
        std::sscanf(buffer, " %254s %254s", keyword, valuestr);
        if (!std::strcmp("{", keyword))
        {
            continue;
        }
        if (!std::strcmp("}", keyword))
        {
            break;
        }
        on_line(buffer, keyword, valuestr);
    }
}

#endif
