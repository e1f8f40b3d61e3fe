#ifndef QD_XMLNODEPARSE_H
#define QD_XMLNODEPARSE_H

#include "qdxmlnode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qdtest
{

// The tree of a document that must parse, layered over defaults when given.
inline QDXMLNodePtr parse(const std::string& xml, QDXMLNode* defaults = nullptr)
{
    QDXMLNodePtr root;
    EXPECT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, defaults))
        << xml;
    return root;
}

} // namespace qdtest

#endif
