#ifndef QD_TEMPHOME_H
#define QD_TEMPHOME_H

#include <gtest/gtest.h>

#include <map>
#include <sys/types.h>
#include <optional>
#include <string>

namespace qdtest
{

// Points HOME, TMPDIR and the XDG_* folders at a fresh temporary folder for the
// lifetime of the object and restores the previous values afterwards, so no
// test reads or writes the real home.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return mRoot; }
    std::string path(const std::string& relative) const { return mRoot + "/" + relative; }
    // Writes or reads a whole file below the root, in binary.
    void writeFile(const std::string& relative, const std::string& contents) const;
    std::string readFile(const std::string& relative) const;

private:
    std::string mRoot;
    std::map<std::string, std::optional<std::string>> mSaved;
    // The process that made the folder; a forked child (a death test) that
    // exits must not remove it from under its parent.
    pid_t mOwner;
};

// A fixture whose every test runs in its own TempHome.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome mHome;
};

// A TempHomeTest whose tests name their files relative to the home.
class TempHomeFileTest : public TempHomeTest
{
protected:
    std::string path(const std::string& relative) const { return mHome.path(relative); }
    void writeFile(const std::string& relative, const std::string& contents) const
    {
        mHome.writeFile(relative, contents);
    }
    std::string readFile(const std::string& relative) const { return mHome.readFile(relative); }
};

} // namespace qdtest

#endif
