/*
 * Records named metrics of components and later compares two logs of them. During a run
 * outputTestResults numbers a record, lets the derived class fill it and queues it for the metric
 * log. For an analysis doAnalysisMetrics reads baseline and target with
 * analyzeMetricPerformanceLog, then has each registered tester write its rows. The registry, a map
 * from name to tester guarded by one mutex, joins the two halves: a record whose "Name" matches no
 * registered tester is dropped. mCount numbers the records while writing and walks through them
 * again while comparing.
 */
#include "qdmetricperformancetester.h"

#include "qderror.h"
#include "qdfasttimer.h"
#include "qdformat.h"
#include "qdsdserialize.h"

#include <fstream>
#include <istream>
#include <mutex>
#include <ostream>
#include <utility>

namespace
{

using tester_map_t = std::map<std::string, QDMetricPerformanceTesterBasic*>;

// Components may make their testers on worker threads.
std::mutex& registry_mutex()
{
    static std::mutex sMutex;
    return sMutex;
}

tester_map_t& tester_map()
{
    static tester_map_t sTesterMap;
    return sTesterMap;
}

// Copies the pointers so that callers can run testers without holding the lock, which is not
// recursive and which getTester and the destructor take themselves. Testers come out in name
// order. The copy does not keep them alive.
std::vector<QDMetricPerformanceTesterBasic*> registered_testers()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    std::vector<QDMetricPerformanceTesterBasic*> testers;
    for (const auto& [name, tester] : tester_map())
        testers.push_back(tester);
    return testers;
}

std::string label_of(const std::string& name, std::int32_t count)
{
    return name + "-" + std::to_string(count);
}

} // namespace

// An empty or already used name leaves mValidInstance false. Such a tester is not in the registry,
// so getTester does not return it and cleanupClass does not delete it; that stays with its
// creator.
QDMetricPerformanceTesterBasic::QDMetricPerformanceTesterBasic(std::string name) : mName(std::move(name))
{
    if (mName.empty())
    {
        QD_LOG_ERROR()
            << "QDMetricPerformanceTesterBasic construction invalid : Empty name passed to constructor";
        return;
    }
    mValidInstance = addTester(this);
}

QDMetricPerformanceTesterBasic::~QDMetricPerformanceTesterBasic()
{
    // A tester deleted other than by cleanupClass leaves the registry, which
    // would otherwise hold a dangling pointer.
    std::lock_guard<std::mutex> lock(registry_mutex());
    auto found = tester_map().find(mName);
    // The pointer is compared as well because a tester refused as a duplicate shares its name with
    // the registered one, whose entry must stay.
    if (found != tester_map().end() && found->second == this)
        tester_map().erase(found);
}

bool QDMetricPerformanceTesterBasic::addTester(QDMetricPerformanceTesterBasic* tester)
{
    if (!tester)
        QD_LOG_ERROR() << "ASSERT ("
                       << "tester"
                       << ")";
    std::lock_guard<std::mutex> lock(registry_mutex());
    const std::string& name = tester->getTesterName();
    if (tester_map().count(name))
    {
        QD_LOG_ERROR() << "Tester name is already used by some other tester : " << name;
        return false;
    }
    tester_map()[name] = tester;
    return true;
}

QDMetricPerformanceTesterBasic* QDMetricPerformanceTesterBasic::getTester(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    auto found = tester_map().find(name);
    return found == tester_map().end() ? nullptr : found->second;
}

bool QDMetricPerformanceTesterBasic::isMetricLogRequested(const std::string& name)
{
    // The log name either selects one tester or, as "metric", every tester.
    return QDTrace::BlockTimer::sMetricLog &&
           (QDTrace::BlockTimer::sLogName == name || QDTrace::BlockTimer::sLogName == "metric");
}

void QDMetricPerformanceTesterBasic::addMetric(const std::string& str)
{
    mMetricStrings.push_back(str);
}

std::string QDMetricPerformanceTesterBasic::getCurrentLabelName() const
{
    return label_of(mName, mCount);
}

void QDMetricPerformanceTesterBasic::outputTestResults()
{
    // Counted up first, so the first record of a tester named "Fps" is "Fps-1", the label at which
    // analyzePerformance starts.
    ++mCount;
    QDSD sd;
    outputTestRecord(&sd);
    // The analysis finds a record through its "Name"; add it for testers that
    // write only their metric values.
    std::string label = getCurrentLabelName();
    if (sd.has(label) && sd[label].isMap() && !sd[label].has("Name"))
        sd[label]["Name"] = mName;
    QDTrace::BlockTimer::pushLog(sd);
}

QDSD QDMetricPerformanceTesterBasic::analyzeMetricPerformanceLog(std::istream& is)
{
    QDSD ret;
    while (is.good())
    {
        QDSD document;
        // A result of 0 or less ends the reading; the records gathered so far are still returned.
        if (QDSDSerialize::fromXMLEmbedded(document, is, false) <= 0)
            break;
        if (!document.isMap())
            continue;
        for (auto it = document.beginMap(); it != document.endMap(); ++it)
        {
            const std::string& label = it->first;
            const QDSD& value = it->second;
            std::string name = value["Name"].asString();
            QDMetricPerformanceTesterBasic* tester = getTester(name);
            if (!tester)
                continue;
            // Only the metrics the tester has declared with addMetric are copied, so they must be
            // added before the analysis. A label met again in a later document overwrites the
            // earlier values.
            ret[label]["Name"] = value["Name"];
            for (const std::string& metric : tester->getMetricStrings())
                ret[label][metric] = value[metric];
        }
    }
    return ret;
}

void QDMetricPerformanceTesterBasic::doAnalysisMetrics(const std::string& baseline, const std::string& target,
                                                       const std::string& output)
{
    std::vector<QDMetricPerformanceTesterBasic*> testers = registered_testers();
    if (testers.empty())
        return;

    std::ifstream base_is(baseline);
    std::ifstream target_is(target);
    if (!base_is.is_open() || !target_is.is_open())
    {
        QD_LOG_WARN() << "'-analyzeperformance' error : baseline or current target file inexistent";
        return;
    }
    QDSD base = analyzeMetricPerformanceLog(base_is);
    QDSD current = analyzeMetricPerformanceLog(target_is);
    base_is.close();
    target_is.close();

    // Opened only after both logs could be opened, because truncating it discards an earlier
    // report.
    std::ofstream os(output, std::ios::out | std::ios::trunc);
    os << "Label, Metric, Base(B), Target(T), Diff(T-B), Percentage(100*T/B)\n";
    for (QDMetricPerformanceTesterBasic* tester : testers)
        tester->analyzePerformance(&os, &base, &current);
    os.flush();
    os.close();
}

void QDMetricPerformanceTesterBasic::analyzePerformance(std::ostream* os, QDSD* base, QDSD* current)
{
    static const QDSD sNone;
    const QDSD& base_log = base ? *base : sNone;
    const QDSD& current_log = current ? *current : sNone;

    // Labels are tried from 1 upwards until neither log has the next one. With records 1 and 2 in
    // the baseline and 1 and 3 in the target, only 1 is compared, 2 and 3 are passed over and the
    // walk stops at 4. A number absent from both logs hides whatever follows it. The count used
    // for writing is lost here.
    mCount = 1;
    std::string label = getCurrentLabelName();
    while (base_log.has(label) || current_log.has(label))
    {
        if (base_log.has(label) && current_log.has(label))
        {
            *os << label << "\n";
            const QDSD& b = base_log[label];
            const QDSD& t = current_log[label];
            for (const std::string& metric : mMetricStrings)
            {
                // The target's type decides how both values are read, so the baseline value goes
                // through the same accessor even if it was logged as another type.
                switch (t[metric].type())
                {
                case QDSD::TypeInteger:
                    compareTestResults(os, metric, static_cast<std::int32_t>(b[metric].asInteger()),
                                       static_cast<std::int32_t>(t[metric].asInteger()));
                    break;
                case QDSD::TypeReal:
                    compareTestResults(os, metric, static_cast<float>(b[metric].asReal()),
                                       static_cast<float>(t[metric].asReal()));
                    break;
                default:
                    // The logs are files from earlier runs: a metric of another
                    // type is skipped, not fatal.
                    QD_LOG_WARN() << "unsupported metric " << metric
                                  << " QDSD type: " << static_cast<int>(t[metric].type());
                    break;
                }
            }
        }
        ++mCount;
        label = getCurrentLabelName();
    }
}

void QDMetricPerformanceTesterBasic::compareTestResults(std::ostream* os, const std::string& metric_string,
                                                        std::int32_t v_base, std::int32_t v_current)
{
    // Subtracts as unsigned because signed overflow is undefined: from -1 to 2147483647 the
    // difference wraps to -2147483648.
    std::int32_t diff =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(v_current) - static_cast<std::uint32_t>(v_base));
    // A base of 200 and a current value of 250 give a difference of 50 and 125.0000 percent. A
    // zero base has no ratio and is reported as 0.
    float percentage =
        v_base != 0 ? static_cast<float>(v_current) * 100.0f / static_cast<float>(v_base) : 0.0f;
    *os << qdformat(" ,%s, %d, %d, %d, %.4f\n", metric_string.c_str(), v_base, v_current, diff,
                    static_cast<double>(percentage));
}

void QDMetricPerformanceTesterBasic::compareTestResults(std::ostream* os, const std::string& metric_string,
                                                        float v_base, float v_current)
{
    // Bases within 0.0001 of zero report 0 percent, since dividing by them would give a huge or
    // infinite figure.
    float percentage = (v_base > 0.0001f || v_base < -0.0001f) ? v_current * 100.0f / v_base : 0.0f;
    *os << qdformat(" ,%s, %.4f, %.4f, %.4f, %.4f\n", metric_string.c_str(), static_cast<double>(v_base),
                    static_cast<double>(v_current), static_cast<double>(v_current - v_base),
                    static_cast<double>(percentage));
}

void QDMetricPerformanceTesterBasic::cleanupClass()
{
    tester_map_t testers;
    {
        // The registry is emptied under the lock, but the testers are deleted after it is
        // released: their destructors take the same mutex and would deadlock. They find no entry
        // of their own to erase, so the local map is not changed during the loop.
        std::lock_guard<std::mutex> lock(registry_mutex());
        testers.swap(tester_map());
    }
    for (auto& [name, tester] : testers)
        delete tester;
}

QDMetricPerformanceTesterWithSession::QDTestSession::~QDTestSession() = default;

QDMetricPerformanceTesterWithSession::QDMetricPerformanceTesterWithSession(std::string name)
    : QDMetricPerformanceTesterBasic(std::move(name))
{
}

QDMetricPerformanceTesterWithSession::~QDMetricPerformanceTesterWithSession()
{
    delete mBaseSessionp;
    delete mCurrentSessionp;
}

void QDMetricPerformanceTesterWithSession::analyzePerformance(std::ostream* os, QDSD* base, QDSD* current)
{
    // Reset before each load, so that loadTestSession can step through the labels of either log
    // from the first record.
    mCount = 1;
    mBaseSessionp = loadTestSession(base);
    mCount = 1;
    mCurrentSessionp = loadTestSession(current);

    // The sessions come from log files: one that cannot be loaded leaves this
    // tester out of the report instead of ending the program.
    if (!mBaseSessionp || !mCurrentSessionp)
        QD_LOG_WARN() << "Error loading test sessions.";
    else
        compareTestSessions(os);

    // The sessions live only for this comparison. The pointers are cleared because the destructor
    // deletes them too, and a second analysis would start from stale ones.
    delete mBaseSessionp;
    mBaseSessionp = nullptr;
    delete mCurrentSessionp;
    mCurrentSessionp = nullptr;
}
