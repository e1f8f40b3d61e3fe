/*
 * Checks the places log lines can go: a file, stderr, a fixed buffer and a caller's function. Most
 * tests add a recorder through the global settings, log a statement and look at the target, while
 * some call a recorder directly to see its exact output. They also check that a target is
 * replaced, added just once or removed, and which recorders obey the log type mask. The UTC time
 * format is checked at the end.
 */
#include "qderrorcontrol.h"
#include "qderrorinternal.h"
#include "qderrorrecorders.h"
#include "qdfixedbuffer.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// Returns the whole file with its line ends, or empty text if it cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings hold pointers to the base class, so the cast picks out recorders of the type asked
// for.
template <typename RECORDER> int countRecorders()
{
    auto settings = QDErrorInternal::Globals::getInstance().getSettingsConfig();
    int count = 0;
    for (const auto& recorder : settings->mRecorders)
        count += boost::dynamic_pointer_cast<RECORDER>(recorder) ? 1 : 0;
    return count;
}

class QDErrorRecordersTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override { QDError::resetSettings(); }
    void TearDown() override { QDError::resetSettings(); }
};

// The function's name appears in the logged line, and the file test looks for it there.
void writeLine(const char* text)
{
    QD_LOG_INFO("File") << text;
}
} // namespace

TEST_F(QDErrorRecordersTest, FileRecorderAppendsAndIsReplaced)
{
    const std::string first = mHome.path("first.log");
    const std::string second = mHome.path("second.log");
    // An existing line shows whether the recorder appends or truncates.
    std::ofstream(second) << "earlier\n";

    QDError::logToFile(first);
    EXPECT_EQ(QDError::logFileName(), first);
    writeLine("one\ntwo");
    QDError::logToFile(second);
    // The second file takes the place of the first. Were both kept, the next line would end up in
    // both.
    EXPECT_EQ(countRecorders<QDError::RecordToFile>(), 1);
    writeLine("three");
    QDError::logToFile("");
    EXPECT_EQ(QDError::logFileName(), "");
    writeLine("four");

    const std::string firstText = readFile(first);
    EXPECT_NE(firstText.find(" INFO #File# "), std::string::npos);
    // The newline inside the message is written as backslash and n; the real one at the end closes
    // the line.
    EXPECT_NE(firstText.find(" writeLine : one\\ntwo\n"), std::string::npos);
    EXPECT_EQ(firstText.find("three"), std::string::npos);
    const std::string secondText = readFile(second);
    EXPECT_EQ(secondText.rfind("earlier\n", 0), 0u);
    EXPECT_NE(secondText.find(" : three\n"), std::string::npos);
    EXPECT_EQ(secondText.find("four"), std::string::npos);
}

TEST_F(QDErrorRecordersTest, UnopenableLogFileIsReportedAndNotAdded)
{
    qdtest::LogCapture capture;
    // Opening a file does not create its directory, so this path cannot be opened.
    const std::string bad = mHome.path("missing-dir/x.log");
    QDError::logToFile(bad);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_INFO, "RecordToFile : Error setting log file to " + bad));
    EXPECT_EQ(QDError::logFileName(), "");
    EXPECT_EQ(countRecorders<QDError::RecordToFile>(), 0);
}

TEST_F(QDErrorRecordersTest, StderrRecorderIsAddedOnce)
{
    QDError::logToStderr();
    QDError::logToStderr();
    EXPECT_EQ(countRecorders<QDError::RecordToStderr>(), 1);
}

TEST_F(QDErrorRecordersTest, StderrLinesColouredByLevel)
{
    // The colour codes are read when the first coloured line is built, so the variables must be
    // gone before that for the default colours to show.
    unsetenv("QD_ANSI_ERROR_COLOR_CODE");
    unsetenv("QD_ANSI_WARN_COLOR_CODE");
    unsetenv("QD_ANSI_DEBUG_COLOR_CODE");
    QDError::RecordToStderr coloured(true);
    QDError::RecordToStderr plain(false);
    testing::internal::CaptureStderr();
    coloured.recordMessage(QDError::LEVEL_ERROR, "e");
    coloured.recordMessage(QDError::LEVEL_WARN, "w");
    coloured.recordMessage(QDError::LEVEL_INFO, "i");
    coloured.recordMessage(QDError::LEVEL_DEBUG, "d");
    plain.recordMessage(QDError::LEVEL_ERROR, "p");
    // The colour is switched off after the newline, at the start of the next line. INFO and DEBUG
    // share one colour, and the plain recorder writes no codes even for an error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\033[38;5;160me\n\033[0m"
                                                      "\033[38;5;33mw\n\033[0m"
                                                      "\033[38;5;177mi\n\033[0m"
                                                      "\033[38;5;177md\n\033[0m"
                                                      "p\n");
}

TEST_F(QDErrorRecordersTest, ColourCodesComeFromTheEnvironmentOfTheFirstLine)
{
    // This style executes the test binary again, so colours built by an earlier test are not
    // inherited. In the child both lines show 202: the later change to 99 has no effect, because
    // the codes are built once and kept.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that the colours are built from this environment.
    EXPECT_EXIT(
        {
            setenv("QD_ANSI_WARN_COLOR_CODE", "202", 1);
            QDError::RecordToStderr coloured(true);
            coloured.recordMessage(QDError::LEVEL_WARN, "warned");
            setenv("QD_ANSI_WARN_COLOR_CODE", "99", 1);
            coloured.recordMessage(QDError::LEVEL_WARN, "again");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[38;5;202mwarned\n.*\\[38;5;202magain");
}

TEST_F(QDErrorRecordersTest, MaskGatesStderrAndBufferRecordersOnly)
{
    QDError::RecordToStderr toStderr(false);
    QDFixedBuffer buffer(10);
    QDError::RecordToFixedBuffer toBuffer(&buffer);
    // Bit 4 gates stderr and bit 8 the buffer, so 255 enables both and 0 neither.
    const std::pair<std::uint32_t, std::pair<bool, bool>> masks[] = {
        {255, {true, true}}, {0, {false, false}}, {4, {true, false}}, {8, {false, true}}};
    for (const auto& [mask, enabled] : masks)
    {
        // The recorders were made before the mask changes, so they must consult the settings each
        // time they are asked.
        QDError::setEnabledLogTypesMask(mask);
        EXPECT_EQ(toStderr.enabled(), enabled.first) << mask;
        EXPECT_EQ(toBuffer.enabled(), enabled.second) << mask;
    }
    qdtest::LogCapture capture;
    QDError::setEnabledLogTypesMask(0);
    QD_LOG_INFO() << "still captured";
    EXPECT_TRUE(capture.contains("still captured"));
}

TEST_F(QDErrorRecordersTest, BufferRecorderKeepsMessageLinesWithoutTagsOrLocation)
{
    QDFixedBuffer buffer(10);
    QDError::logToFixedBuffer(&buffer);
    // A repeated call must not add a second recorder, or the line would be buffered twice.
    QDError::logToFixedBuffer(&buffer);
    EXPECT_EQ(countRecorders<QDError::RecordToFixedBuffer>(), 1);
    QD_LOG_WARN("Hidden") << "to buffer\nsecond line";
    // Null takes the recorder out again. It works through a pointer to the local buffer, so it
    // must not stay in use after the test returns.
    QDError::logToFixedBuffer(nullptr);
    QD_LOG_WARN() << "not buffered";
    ASSERT_EQ(buffer.mLines.size(), 1u);
    // The level and function are shown, while the hidden tags and location leave just their
    // spaces. The newline is kept, so both lines of the message form one buffer entry.
    EXPECT_EQ(buffer.mLines[0], L" WARNING   TestBody : to buffer\nsecond line");
}

TEST_F(QDErrorRecordersTest, GenericRecorderForwardsUntilRemoved)
{
    std::vector<std::pair<QDError::ELevel, std::string>> seen;
    // The returned pointer is the handle for removal. The function refers to a local vector, so it
    // has to be removed before the test ends.
    auto recorder = QDError::addGenericRecorder(
        [&seen](QDError::ELevel level, const std::string& line) { seen.emplace_back(level, line); });
    QD_LOG_WARN() << "generic";
    QDError::removeRecorder(recorder);
    QD_LOG_WARN() << "gone";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, QDError::LEVEL_WARN);
    EXPECT_NE(seen[0].second.find(" : generic"), std::string::npos);
}

TEST(QDErrorUtcTime, FormatsIsoTime)
{
    // A leap day in the afternoon, which checks the calendar, the 24-hour clock and the zero
    // padding together.
    EXPECT_EQ(QDError::utcTime(1709211909), "2024-02-29T13:05:09Z");
    EXPECT_EQ(QDError::utcTime(0), "1970-01-01T00:00:00Z");
    // Without an argument the result varies from run to run, so only its length is checked.
    EXPECT_EQ(QDError::utcTime().size(), 20u);
}
