#ifndef QD_QDTRANSLATIONBRIDGE_H
#define QD_QDTRANSLATIONBRIDGE_H

#include <memory>
#include <string>

// Lets libraries below the UI ask for a localised text by key; the application
// supplies the implementation over its strings table.
class QDTranslationBridge
{
public:
    using ptr_t = std::shared_ptr<QDTranslationBridge>;

    virtual ~QDTranslationBridge() = default;
    virtual std::string getString(const std::string& key) = 0;
};

#endif
