/*
 * Singleton that gathers usage counts in memory until clear() empties them. Callers report each
 * use through the log methods, and asQDSD gives a snapshot without resetting anything.
 */
#ifndef QD_QDUIUSAGE_H
#define QD_QDUIUSAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qderror.h"
#include "qdsd.h"
#include "qdsingleton.h"

// Counts how often commands, controls, floaters and panels are used.
class QDUIUsage : public QDSingleton<QDUIUsage>
{
    QDSINGLETON_EMPTY_CTOR(QDUIUsage);
    QD_LOG_CLASS(QDUIUsage);

public:
    void logCommand(const std::string& command);
    void logControl(const std::string& control);
    void logFloater(const std::string& floater);
    void logPanel(const std::string& p);

    QDSD asQDSD() const;
    void clear();

    // Static and free of the counters, so both helpers work on whatever QDSD the caller passes.
    static void setQDSDPath(QDSD& sd, const std::string& path, std::uint32_t max_elts, const QDSD& val);
    static void setQDSDNested(QDSD& sd, const std::vector<std::string>& fields, const QDSD& val);

private:
    using counts_t = std::map<std::string, std::int32_t>;
    static std::string sanitize(const std::string& s);

    // Keys are sanitized names, so "a b" and "a.b" share one count.
    counts_t mCommandCounts;
    counts_t mControlCounts;
    counts_t mFloaterCounts;
    counts_t mPanelCounts;
};

#endif
