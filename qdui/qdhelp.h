#ifndef QD_QDHELP_H
#define QD_QDHELP_H

#include <string>

class QDUICtrl;

// Context help, implemented by the application and handed to the UI root,
// which does not own it. The toolkit itself only ever shows topics.
class QDHelp
{
public:
    virtual void showTopic(const std::string& topic) = 0;
    virtual std::string getURL(const std::string& topic) = 0;
    virtual std::string defaultTopic() = 0;
    virtual std::string preLoginTopic() = 0;
    virtual std::string f1HelpTopic() = 0;
    virtual ~QDHelp() = default;
};

// Shows the help topic of a control (its own or the nearest ancestor's)
// through the UI root's help; raises "UnableToFindHelpTopic" when there is no
// help, no control or no topic.
void qdShowHelpTopic(QDUICtrl* ctrl);

#endif
