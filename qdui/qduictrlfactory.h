#ifndef QD_QDUICTRLFACTORY_H
#define QD_QDUICTRLFACTORY_H

#include <string>
#include <vector>

#include "qddir.h"
#include "qderror.h"
#include "qdxmlnode.h"

// Loads layered XUI documents: the base-language file of the most specific
// skin with the current language's file laid over it.
class QDUICtrlFactory
{
    QD_LOG_CLASS(QDUICtrlFactory);

public:
    static bool getLayeredXMLNode(const std::string& filename, QDXMLNodePtr& root,
                                  QDDir::ESkinConstraint constraint = QDDir::CURRENT_SKIN);
};

#endif
