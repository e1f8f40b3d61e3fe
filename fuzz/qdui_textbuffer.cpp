// Reads arbitrary bytes as a text editor's plain text buffer, both as the
// whole input and as a prefix of it, and writes the editor's text back.

#include "qderrorcontrol.h"
#include "qdtexteditor.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QDTextEditor* editor = []
    {
        QDTextEditor::Params p;
        p.name = "fuzz";
        p.rect = QDRect(0, 100, 200, 0);
        p.max_text_length = 4096;
        return new QDTextEditor(p);
    }();
    // Copies without a terminator, so that a read past the given size is seen.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    editor->importBuffer(exact.get(), std::int32_t(size));
    editor->importBuffer(exact.get(), std::int32_t(size / 2));
    std::string out;
    editor->exportBuffer(out);
    if (!editor->importBuffer(out.data(), std::int32_t(out.size())))
    {
        __builtin_trap();
    }
    return 0;
}
