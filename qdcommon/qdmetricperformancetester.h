#ifndef QD_QDMETRICPERFORMANCETESTER_H
#define QD_QDMETRICPERFORMANCETESTER_H

#include "qdsd.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// Collects named measurements of one component during a run and writes them,
// one numbered record at a time, to the metric log; at the end of a later run
// compares a baseline log with the current one in a comma-separated report.
// A tester registers itself under its name when constructed; cleanupClass
// deletes the registered testers.
class QDMetricPerformanceTesterBasic
{
public:
    explicit QDMetricPerformanceTesterBasic(std::string name);
    virtual ~QDMetricPerformanceTesterBasic();
    QDMetricPerformanceTesterBasic(const QDMetricPerformanceTesterBasic&) = delete;
    QDMetricPerformanceTesterBasic& operator=(const QDMetricPerformanceTesterBasic&) = delete;

    // Writes the comparison of this tester's records in the two analysed logs.
    virtual void analyzePerformance(std::ostream* os, QDSD* base, QDSD* current);
    virtual void compareTestResults(std::ostream* os, const std::string& metric_string, std::int32_t v_base,
                                    std::int32_t v_current);
    virtual void compareTestResults(std::ostream* os, const std::string& metric_string, float v_base,
                                    float v_current);
    // Fills the current record: sd[getCurrentLabelName()][metric] = value.
    virtual void outputTestRecord(QDSD* sd) = 0;

    static bool addTester(QDMetricPerformanceTesterBasic* tester);
    static QDMetricPerformanceTesterBasic* getTester(const std::string& name);
    // Whether the metric log is on for this tester: its name or "metric".
    static bool isMetricLogRequested(const std::string& name);

    void addMetric(const std::string& str);
    // Numbers, fills and queues the next record for the metric log.
    void outputTestResults();

    // The records of registered testers in a log of XML documents, keyed by
    // label, each holding "Name" and the tester's metrics.
    static QDSD analyzeMetricPerformanceLog(std::istream& is);
    static void doAnalysisMetrics(const std::string& baseline, const std::string& target,
                                  const std::string& output);
    // Deletes every registered tester and empties the registry.
    static void cleanupClass();

    const std::string& getTesterName() const { return mName; }
    std::int32_t getCurrentCount() const { return mCount; }
    bool isValid() const { return mValidInstance; }
    const std::vector<std::string>& getMetricStrings() const { return mMetricStrings; }
    // The label of the current record: the name, "-" and the count.
    std::string getCurrentLabelName() const;

protected:
    std::string mName;
    std::int32_t mCount = 0;
    bool mValidInstance = false;
    std::vector<std::string> mMetricStrings;
};

// A tester whose comparison works on whole test sessions built from the logs.
class QDMetricPerformanceTesterWithSession : public QDMetricPerformanceTesterBasic
{
public:
    class QDTestSession
    {
    public:
        virtual ~QDTestSession();
    };

    explicit QDMetricPerformanceTesterWithSession(std::string name);
    ~QDMetricPerformanceTesterWithSession() override;

    void analyzePerformance(std::ostream* os, QDSD* base, QDSD* current) override;

protected:
    // A session built from one analysed log, owned by the caller; null when
    // the log does not hold one.
    virtual QDTestSession* loadTestSession(QDSD* log) = 0;
    // Writes the comparison of the two loaded sessions.
    virtual void compareTestSessions(std::ostream* os) = 0;

    QDTestSession* mBaseSessionp = nullptr;
    QDTestSession* mCurrentSessionp = nullptr;
};

#endif
