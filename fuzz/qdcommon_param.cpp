// Parameter blocks read from structured values (given here in the notation
// form): a block with every kind of parameter takes any value without harm,
// and what it writes, read into a fresh block, writes the same again.

#include "qdfuzz.h"

#include "qddate.h"
#include "qdsdparam.h"
#include "qdsdserialize.h"
#include "qduri.h"
#include "qduuid.h"

#include <sstream>

namespace
{
enum EShade
{
    SHADE_LIGHT = 1,
    SHADE_DARK = 2
};
}

namespace QDInitParam
{
// This specialization ties the texts to the enum values. It has to stand before Params, whose
// shade parameter uses it.
template <>
struct TypeValues<EShade> : public TypeValuesHelper<EShade>
{
    static void declareValues()
    {
        declare("light", SHADE_LIGHT);
        declare("dark", SHADE_DARK);
    }
};
}

namespace
{
using namespace QDInitParam;

// Used in three places below: as an alternative of Shape, in the items list and as a single nested
// block.
struct Item : public Block<Item>
{
    Optional<int> x{"x"};
    // The only mandatory parameter in these blocks, so an item lacking it exercises that rule.
    Mandatory<std::string> label{"label"};
};

struct Shape : public ChoiceBlock<Shape>
{
    Alternative<int> circle{"circle", 5};
    Alternative<std::string> square{"square", "sq"};
    Alternative<Item> item{"item"};
};

struct Params : public Block<Params>
{
    Optional<std::int32_t> a{"a"};
    Optional<std::uint32_t> u{"u", 7};
    Optional<float> f{"f"};
    Optional<double> d{"d"};
    Optional<bool> on{"on"};
    Optional<std::string> name{"name", "none"};
    Optional<QDUUID> id{"id"};
    Optional<QDDate> when{"when"};
    Optional<QDURI> where{"where"};
    Optional<Flag> flag{"flag"};
    Optional<QDSD> any{"any"};
    Optional<EShade> shade{"shade"};
    Multiple<std::string> words{"words"};
    Multiple<Item, AtMost<4>> items{"items"};
    Optional<Item> one{"one"};
    Optional<Shape> shape{"shape"};
};

// Writes into a fresh value, so nothing from an earlier write can hide a difference.
QDSD written(const Params& params)
{
    QDSD out;
    QDParamSDParser parser;
    parser.writeSD(out, params);
    return out;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string text = qdfuzz::text(data, size);
    QDSD input;
    std::istringstream in(text);
    // Text that yields no value ends the run here, as there is nothing to feed the block.
    if (QDSDSerialize::fromNotation(input, in, static_cast<int64_t>(size)) <= 0)
    {
        return 0;
    }
    Params params;
    QDParamSDParser parser;
    // The result is not looked at: whatever the block took from the input, even in part, goes on
    // to be written.
    parser.readSD(input, params, true);
    (void)params.validateBlock(true);

    const QDSD first = written(params);
    Params again;
    QDParamSDParser().readSD(first, again, true);
    const QDSD second = written(again);
    // The two writes are compared with each other, not with the input, which may hold names or
    // values the block has no parameter for.
    qdfuzz::check(qdfuzz::sameValue(first, second), "a written block reads back the same",
                  qdfuzz::describe(first) + "\nwritten again as\n" + qdfuzz::describe(second));
    return 0;
}
