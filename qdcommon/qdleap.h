#ifndef QD_QDLEAP_H
#define QD_QDLEAP_H

#include "qdexception.h"
#include "qdinstancetracker.h"
#include "qdprocess.h"

#include <string>
#include <vector>

// One conversation with a ZURU child: a program launched with its standard
// streams on pipes that exchanges framed QDSD events with the viewer's event
// pumps. Each frame is the body's length in decimal digits, ":" and a body
// of QDSD notation holding {"pump": name, "data": event}. The conversation
// owns itself: it ends, and deletes itself, when the child ends; the
// application deletes those still alive at shut-down.
class QDZuru : public QDInstanceTracker<QDZuru>
{
public:
    class Error : public QDException
    {
    public:
        explicit Error(const std::string& what) : QDException(what) {}
    };

    // With exc false a failure gives null instead of throwing Error.
    static QDZuru* create(const QDProcess::Params& params, bool exc = true);
    // The first word is the program, the others its arguments.
    static QDZuru* create(const std::string& desc, const std::vector<std::string>& plugin, bool exc = true);
    // The command line is split into words at unquoted white space; quotes
    // (" or ') group, a backslash makes the next character literal.
    static QDZuru* create(const std::string& desc, const std::string& plugin, bool exc = true);

    // The words of a command line as create() splits them.
    static std::vector<std::string> tokenize(const std::string& plugin);

    ~QDZuru() override;

protected:
    QDZuru();
};

#endif
