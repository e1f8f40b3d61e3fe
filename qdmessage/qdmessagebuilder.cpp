/*
 * Replays the blocks of a stored message into the builder through nextBlock and a callback for
 * each variable.
 */
#include "qdmessagebuilder.h"

#include "qdmessagetemplate.h"

#include <algorithm>

void QDMessageBuilder::copyBlocks(const QDMsgData& data,
                                  const std::function<void(const QDMsgVarData&)>& add_variable)
{
    S32 due = 0;
    const char* current = nullptr;
    for (const auto& [key, block] : data.mBlockData)
    {
        if (!block)
        {
            continue;
        }
        // A first block with mNumber 3 names itself and the next two. A count of 0 still makes a
        // run of one, and null entries use up no place.
        if (due <= 0)
        {
            due = std::max<S32>(1, block->mNumber);
            current = block->mName;
        }
        --due;
        nextBlock(current);
        for (const QDMsgVarData& field : block->mVarData)
        {
            add_variable(field);
        }
    }
}
