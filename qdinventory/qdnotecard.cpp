/*
 * Reads and writes a notecard as text: a version header, a block of embedded inventory items, then
 * a byte-counted body. importStream() checks the header, hands the stream to
 * importEmbeddedItemsStream() and continues exactly where that stops, so both must agree on each
 * newline consumed. The export methods mirror this layout and have to change together with the
 * import. Parsing relies on the stream's sticky failure state: several reads run unchecked, and
 * the next expect() reports a failure in any of them.
 */
#include "qdnotecard.h"

#include "qderror.h"
#include "qdstreamtools.h"

#include <istream>
#include <ostream>
#include <vector>

namespace
{

// Matches the literal one character at a time; the stream fails at the first
// character that differs.
bool expect(std::istream& str, const char* literal)
{
    str >> literal;
    return !str.fail();
}

bool skip_and_expect(std::istream& str, const char* literal)
{
    str >> std::ws;
    return expect(str, literal);
}

} // namespace

// The limit is applied to the length stated in imported text; exportStream() does not consult it.
QDNotecard::QDNotecard(std::int32_t max_text_length) : mMaxText(max_text_length)
{
}

void QDNotecard::setItems(const QDInventoryItem::item_array_t& items)
{
    mItems.clear();
    for (const auto& item : items)
    {
        // Null entries are dropped because the export dereferences each stored item without a
        // test.
        if (item.notNull())
        {
            mItems.push_back(item);
        }
    }
}

bool QDNotecard::importEmbeddedItemsStream(std::istream& str)
{
    str >> std::ws >> "QDEmbeddedItems version";
    // Reading a number skips leading white space, so the literal before it needs no trailing
    // blank.
    str >> mEmbeddedVersion;
    if (!expect(str, "\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text file header";
        return false;
    }
    if (mEmbeddedVersion != 1)
    {
        QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems version: " << mEmbeddedVersion;
        return false;
    }
    if (!skip_and_expect(str, "{\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text file format: missing {";
        return false;
    }

    std::int32_t count = 0;
    str >> std::ws >> "count ";
    str >> count;
    if (!expect(str, "\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems count";
        return false;
    }
    // A negative count would skip the loop below and could pass for an empty list.
    if (count < 0)
    {
        QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems count value: " << count;
        return false;
    }

    // The loop and the closing check match their brace without skipping white space, so it is
    // skipped here and again after each item. With a count of 0 control goes straight to the
    // closing brace.
    str >> std::ws;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // A count larger than the real list ends here, at the first missing brace; nothing is
        // allocated from the count in advance.
        if (!expect(str, "{\n"))
        {
            QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems file format: missing {";
            return false;
        }

        // Parsed to get past the line but not kept: an item's place in mItems comes from the order
        // of reading.
        std::int32_t index = 0;
        str >> std::ws >> "ext char index ";
        str >> index;
        if (!expect(str, "\n"))
        {
            QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems file format: missing ext char index";
            return false;
        }

        // This line is consumed before the item's own import starts. The export loop does not
        // write it, so for a round trip it has to come from the item's exportLegacyStream().
        if (!skip_and_expect(str, "inv_item\t0\n"))
        {
            QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems file format: missing inv_item";
            return false;
        }

        QDPointer<QDInventoryItem> item = new QDInventoryItem;
        if (!item->importLegacyStream(str))
        {
            QD_LOG_INFO("Inventory") << "notecard import failed";
            return false;
        }
        mItems.push_back(item);

        if (!skip_and_expect(str, "}\n"))
        {
            QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems file format: missing }";
            return false;
        }
        str >> std::ws;
    }

    // The newline must be consumed too, or the getline() in importStream() would return an empty
    // line instead of the text length.
    if (!expect(str, "}\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid QDEmbeddedItems file format: missing }";
        return false;
    }
    return true;
}

bool QDNotecard::importStream(std::istream& str)
{
    str >> std::ws >> "Quarve text version ";
    str >> mVersion;
    if (!expect(str, "\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text file header ";
        return false;
    }
    if (mVersion != 1 && mVersion != 2)
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text file version: " << mVersion;
        return false;
    }
    if (!skip_and_expect(str, "{\n"))
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text file format";
        return false;
    }
    if (!importEmbeddedItemsStream(str))
    {
        return false;
    }

    char line_buf[255];
    // Takes the newline with it, so the body starts at the very next byte and leading blanks in
    // the text survive. A line that does not fit the buffer sets the fail state and is refused.
    str.getline(line_buf, sizeof(line_buf));
    if (str.fail())
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text length field";
        return false;
    }
    std::int32_t text_len = 0;
    if (std::sscanf(line_buf, "Text length %d", &text_len) != 1)
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text length field";
        return false;
    }
    if (text_len < 0 || text_len > mMaxText)
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text length: " << text_len;
        return false;
    }

    // Read in chunks so that a length the input does not back allocates
    // only what actually arrives.
    std::string text;
    constexpr std::int32_t CHUNK = 4096;
    std::vector<char> chunk(CHUNK);
    std::int32_t remaining = text_len;
    while (remaining > 0)
    {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes. A short read ends the loop, and
        // the size check after it rejects the text.
        const std::int32_t want = remaining < CHUNK ? remaining : CHUNK;
        const std::int64_t got = fullread(str, chunk.data(), want);
        text.append(chunk.data(), std::size_t(got));
        if (got < want)
        {
            break;
        }
        remaining -= want;
    }
    if (std::int32_t(text.size()) != text_len)
    {
        QD_LOG_WARN("Inventory") << "Invalid Quarve text: text shorter than text length: " << text_len;
        return false;
    }
    // Done after the length check, since the stated length counts the bytes in the stream,
    // including a NUL and whatever follows it.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
    {
        text.resize(nul);
    }
    // Assigned last, so a failed import leaves the previous text in place.
    mText = text;
    return true;
}

bool QDNotecard::exportEmbeddedItemsStream(std::ostream& str) const
{
    str << "QDEmbeddedItems version 1\n";
    str << "{\n";
    str << "count " << mItems.size() << "\n";
    std::size_t index = 0;
    for (const auto& item : mItems)
    {
        str << "{\n";
        // Numbered from 0 in list order.
        str << "ext char index " << index++ << "\n";
        if (!item->exportLegacyStream(str, true))
        {
            return false;
        }
        str << "}\n";
    }
    str << "}\n";
    return true;
}

bool QDNotecard::exportStream(std::ostream& str) const
{
    // Written as version 2 whatever mVersion holds, so a version 1 notecard changes version when
    // saved.
    str << "Quarve text version 2\n";
    str << "{\n";
    if (!exportEmbeddedItemsStream(str))
    {
        return false;
    }
    // The length is in bytes and tells the reader where the body ends, so braces and newlines
    // inside the text need no escaping.
    str << "Text length " << mText.size() << "\n";
    str << mText << "}\n";
    return true;
}
