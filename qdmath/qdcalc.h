#ifndef QD_QDCALC_H
#define QD_QDCALC_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The process-wide evaluator of arithmetic expressions typed into numeric
// fields. It knows a fixed table of constants and a table of variables that
// the editing panels publish, and remembers where the last faulty expression
// went wrong. Main thread only.
class QDCalc
{
public:
    using calc_map_t = std::map<std::string, float>;

    // Variable names the editing panels publish; upper case so that the
    // upper-cased expression can refer to them.
    static inline const std::string X_POS{"PX"};
    static inline const std::string Y_POS{"PY"};
    static inline const std::string Z_POS{"PZ"};
    static inline const std::string X_SCALE{"SX"};
    static inline const std::string Y_SCALE{"SY"};
    static inline const std::string Z_SCALE{"SZ"};
    static inline const std::string X_ROT{"RX"};
    static inline const std::string Y_ROT{"RY"};
    static inline const std::string Z_ROT{"RZ"};
    static inline const std::string HOLLOW{"HLW"};
    static inline const std::string CUT_BEGIN{"CB"};
    static inline const std::string CUT_END{"CE"};
    static inline const std::string PATH_BEGIN{"PB"};
    static inline const std::string PATH_END{"PE"};
    static inline const std::string TWIST_BEGIN{"TB"};
    static inline const std::string TWIST_END{"TE"};
    static inline const std::string X_SHEAR{"SHX"};
    static inline const std::string Y_SHEAR{"SHY"};
    static inline const std::string X_TAPER{"TPX"};
    static inline const std::string Y_TAPER{"TPY"};
    static inline const std::string RADIUS_OFFSET{"ROF"};
    static inline const std::string REVOLUTIONS{"REV"};
    static inline const std::string SKEW{"SKW"};
    static inline const std::string X_HOLE{"HLX"};
    static inline const std::string Y_HOLE{"HLY"};
    static inline const std::string TEX_U_SCALE{"TSU"};
    static inline const std::string TEX_V_SCALE{"TSV"};
    static inline const std::string TEX_U_OFFSET{"TOU"};
    static inline const std::string TEX_V_OFFSET{"TOV"};
    static inline const std::string TEX_ROTATION{"TROT"};
    static inline const std::string TEX_TRANSPARENCY{"TRNS"};
    static inline const std::string TEX_GLOW{"GLOW"};

    static QDCalc* getInstance();
    static void cleanUp();

    void setVar(const std::string& name, const float& value);
    void clearVar(const std::string& name);
    void clearAllVariables();

    // True with the value in result; false with the error position recorded.
    // After a failure result is not to be used.
    bool evalString(const std::string& expression, float& result);
    std::int32_t getLastErrorPos() const { return static_cast<std::int32_t>(mLastErrorPos); }

    static QDCalc* sInstance;

private:
    QDCalc();
    ~QDCalc() = default;
    QDCalc(const QDCalc&) = delete;
    QDCalc& operator=(const QDCalc&) = delete;

    std::size_t mLastErrorPos = 0;
    calc_map_t mConstants;
    calc_map_t mVariables;
};

#endif
