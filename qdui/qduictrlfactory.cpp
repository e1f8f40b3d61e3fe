#include "qduictrlfactory.h"

bool QDUICtrlFactory::getLayeredXMLNode(const std::string& filename, QDXMLNodePtr& root,
                                        QDDir::ESkinConstraint constraint)
{
    std::vector<std::string> paths = gDirUtilp->findSkinnedFilenames(QDDir::XUI, filename, constraint);
    if (paths.empty())
    {
        // A full path may be given directly.
        paths.push_back(filename);
    }
    return QDXMLNode::getLayeredXMLNode(root, paths);
}
