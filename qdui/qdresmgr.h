#ifndef QD_QDRESMGR_H
#define QD_QDRESMGR_H

#include <clocale>
#include <cstdint>
#include <string>

#include "qderror.h"
#include "qdsingleton.h"

// Switches the process's C locale for the lifetime of the object.
class QDLocale
{
    QD_LOG_CLASS(QDLocale);

public:
    static const std::string USER_LOCALE;
    static const std::string SYSTEM_LOCALE;

    explicit QDLocale(const std::string& locale_string);
    virtual ~QDLocale();

    QDLocale(const QDLocale&) = delete;
    QDLocale& operator=(const QDLocale&) = delete;

private:
    std::string mPrevLocaleString;
};

// Number formatting after the conventions of the current C locale.
class QDResMgr : public QDSingleton<QDResMgr>
{
    QDSINGLETON_EMPTY_CTOR(QDResMgr);

public:
    char getDecimalPoint() const;
    // Puts the digits of a non-negative value, grouped by threes, in front of output.
    void getIntegerString(std::string& output, std::int32_t value) const;
    // The amount with the user locale's monetary grouping and sign; no currency symbol.
    std::string getMonetaryString(std::int32_t amount) const;

    // The grouping, sign and placement of the given conventions; separator
    // goes between groups.
    static std::string formatMonetary(std::int32_t amount, const std::lconv& conventions, char separator);
};

#endif
